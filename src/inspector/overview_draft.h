// The draft of PROJECT.md: one request to the reviewed context's target with exactly the
// messages the user saw, and the answer turned into a document. The answer is checked strictly;
// a provider failure with a reply to show becomes a failure the user can inspect, anything that
// cannot become a document is a plain failure. Nothing is written to the project here.
#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "ai/chat_completion.h"
#include "ai/codex_app_server.h"
#include "base/json_codec.h"
#include "base/result.h"
#include "inspector/inspector_context.h"
#include "records/inspector.h"

namespace quillet {

// The draft command's result: a draft, or a failure the user may inspect. Written as the record
// it holds; read back by the presence of the key `error`.
struct OverviewDraftReply {
    std::variant<OverviewDraft, DraftFailureReply> value;

    bool operator==(const OverviewDraftReply&) const = default;
};

inline constexpr std::string_view UNUSABLE_DRAFT =
    "The AI endpoint did not return a usable Markdown draft.";

// Largest accepted draft in bytes, after the fence is stripped and before the closing line feed
// is added: the saved file then stays within 128 KiB.
inline constexpr size_t MAX_DRAFT_BYTES = 131'071;

// `text` without surrounding white space and, when it is wrapped in one fence opened by "```",
// "```md" or "```markdown" (any ASCII case) with a body of more than 3 bytes after the first
// line feed and closed by a last line of "```", without that fence (the body trimmed again).
// Any other fence, a language named, is kept. A view into `text`. Any thread.
std::string_view strip_markdown_fence(std::string_view text);

// The document made of a provider's answer: every occurrence of `key` redacted (before anything
// is measured, so an echoed key never reaches the draft), the fence stripped, then 1 to 131,071
// bytes without a NUL byte, followed by one line feed. Fails with "The AI endpoint did not
// return a usable Markdown draft.". Any thread.
Result<std::string> overview_draft_content(std::string_view answer,
                                           const std::optional<std::string>& key);

// What a draft request needs from outside: the endpoint's key reader and trusted roots, and the
// runner of an agent's blocking steps.
struct DraftServices {
    CompletionServices completion;
    BlockingRunner run;
};

// Sends the context's two messages to its target within `time_limit` (the whole exchange, lock
// wait of an agent and reply body included) and returns the draft with the context's PROJECT.md
// revision and write-blocked sentence. An agent's failure, a failure before an endpoint replied
// and the endpoint reply's own refusals (with their diagnostics) come back as DraftFailureReply;
// only an unusable answer fails plainly (overview_draft_content). An endpoint request sends
// `max_tokens` = the context's output tokens. Holds no lock but an agent's own and no
// blocking-pool thread while it waits. Await from a strand.
asio::awaitable<Result<OverviewDraftReply>> request_overview_draft(
    PreparedInspectorContext context, std::chrono::steady_clock::duration time_limit,
    DraftServices services);

}  // namespace quillet

namespace quillet::json {

template <>
struct ValueTraits<OverviewDraftReply> {
    static Result<OverviewDraftReply> read(const JsonValue& value) {
        if (member(&value, "error") != nullptr)
            return OverviewDraftReply{TRY(read_json_value<DraftFailureReply>(value))};
        return OverviewDraftReply{TRY(read_json_value<OverviewDraft>(value))};
    }
    static void write(JsonWriter& writer, const OverviewDraftReply& reply) {
        std::visit([&](const auto& held) { detail::write_kind(writer, held); }, reply.value);
    }
};

}  // namespace quillet::json
