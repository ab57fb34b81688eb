// The one-shot question about a project: a system message, optionally the project's PROJECT.md
// as reference material, and the trimmed prompt, answered by one chat completion at the endpoint
// of the settings' aiProvider. No history, no tools, nothing stored.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_value.h"
#include "base/result.h"
#include "records/settings.h"
#include "workspace/workspace_state.h"

namespace quillet {

// Longest prompt, in bytes before trimming, and longest PROJECT.md sent whole.
inline constexpr size_t MAX_ASK_AI_PROMPT_BYTES = 20'000;
inline constexpr size_t MAX_OVERVIEW_BYTES = 32'000;

// A root document of a project as the AI-access rules let it be read: its text up to the limit,
// whether the file was longer, and the project's label as it may be sent with it.
struct RootDocumentText {
    std::string text;
    bool truncated = false;
    std::string label;
};

// Reads a root document of the project (project id, file name, byte limit) under the rules of AI
// access, as it may be sent (credentials already replaced where the project's access mode asks
// for it, and the limit measured on that text), and passes the project's label (its alias or
// name, the last argument) through the same rule; none when the document is missing, excluded,
// private, empty or holds a private key. Blocking.
using OverviewReader = std::function<Result<std::optional<RootDocumentText>>(
    std::string_view project_id, std::string_view name, size_t limit, std::string_view label)>;

struct AskAiRequest {
    Settings settings;  // the active endpoint: the first aiProviders entry of aiProvider
    std::vector<json::JsonValue> messages;
};

// Checks and builds the request, in this order: "Write a message first." (blank prompt), "Keep
// your message under 20,000 bytes." (more than 20,000 bytes untrimmed), the settings load, the
// endpoint of the settings' aiProvider (URL and model from its first aiProviders entry after
// normalisation, enabled or not; the sentences of chat_completions_url), load_project's
// sentence, then with the overview the reader's failure, "Could not include PROJECT.md. Turn off
// overview context to send your message alone." (no document) and "PROJECT.md is too large for
// overview context (32,000 byte maximum). Turn off overview context or shorten the file.".
// Blocking: run on the blocking pool.
Result<AskAiRequest> build_ask_ai_request(WorkspaceState& workspace, std::string_view project_id,
                                          std::string_view prompt, bool include_overview,
                                          const OverviewReader& read_overview);

}  // namespace quillet
