// Consuming prepared sources at send: the named sources are taken from the registry, checked
// against the chat, combined into one message's metadata and evidence lists within fixed limits,
// handed with the message to the store step, and removed only once the message is stored. The
// registry lock is held from the first lookup to the last removal, across the store, so two
// sends naming one source are serialised and the second finds it gone.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assistant/source_registries.h"
#include "base/json_value.h"
#include "base/result.h"
#include "records/source_metadata.h"
#include "workspace/workspace_state.h"

namespace quillet::assistant {

inline constexpr size_t MAX_SOURCES_PER_MESSAGE = 64;
inline constexpr size_t MAX_FILES_PER_MESSAGE = 500;
inline constexpr size_t MAX_MESSAGE_SOURCE_BYTES = 524'288;

// What the send stores, handed through unchanged.
struct SentMessageContext {
    WorkspaceState* workspace = nullptr;
    std::string chat_id;
    std::optional<std::string> project_id;  // none in a chat of the global assistant
    std::string prompt;
};

// A message's attachments: one metadata entry per distinct source and the evidence objects of
// the distinct files, members of every object in byte order.
struct CombinedSources {
    std::vector<SourceMetadata> metadata;
    std::vector<json::JsonValue> evidence;
};

// Combines the sources named by `source_ids` (each id once, in order of first appearance). A
// file key is an evidence object's `path` ("" when missing or not a string); in a chat without
// project it is the source's project id, ":" and that path, each metadata path is the label,
// " / " and the source path (the label alone for an empty path), and each evidence object gains
// `project` and `projectId`. Fails with "Include at most 64 source selections per request.",
// "A source has expired or was already sent. Attach it again.", "A source belongs to another
// project or has expired. Attach it again." (another project in a project chat, or 1,800 s old),
// "The combined attachments exceed 500 files or 512 KiB of extracted context. Select fewer
// files; nothing has been sent." or "The attachments and their coverage warnings exceed 512
// KiB. Select fewer files or smaller subfolders; nothing has been sent.". Changes nothing. The
// caller holds the prepared-sources lock.
Result<CombinedSources> combine_source_selections(const PreparedSources& prepared,
                                                  MonotonicInstant now,
                                                  const std::optional<std::string>& chat_project,
                                                  const std::vector<std::string>& source_ids);

// Consumes the sources of one send. `store` is called as store(context, evidence, metadata)
// and returns a Result; with no ids it is called with empty lists and the registry is not
// touched. The sources are removed only when the store succeeded; any failure, of the
// combination or of the store, leaves the registry as it was. Fails also with the poisoned-lock
// sentence. Takes the prepared-sources lock and holds it across the store (whose database lock
// comes after it in the lock order). Blocking.
template <typename Store>
auto consume_source_selections(SourceRegistries& registries,
                               const std::optional<std::string>& chat_project,
                               const std::vector<std::string>& source_ids,
                               const SentMessageContext& context, Store&& store)
    -> decltype(store(context, std::vector<json::JsonValue>{}, std::vector<SourceMetadata>{})) {
    if (source_ids.empty())
        return store(context, std::vector<json::JsonValue>{}, std::vector<SourceMetadata>{});
    if (source_ids.size() > MAX_SOURCES_PER_MESSAGE)
        return fail(std::string("Include at most 64 source selections per request."));
    auto prepared = TRY(registries.prepared.lock());
    CombinedSources combined =
        TRY(combine_source_selections(*prepared, registries.clock(), chat_project, source_ids));
    auto stored = store(context, std::move(combined.evidence), std::move(combined.metadata));
    if (stored) {
        for (const auto& id : source_ids)
            prepared->erase(id);
    }
    return stored;
}

}  // namespace quillet::assistant
