// The attached sources of a chat as the request carries them: every stored attachment, in
// message order, the stored JSON texts read back as values. A chat whose attachments together
// pass 512 KiB is refused rather than trimmed, so the model never sees a partial source.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "base/json_value.h"
#include "base/result.h"
#include "base/sqlite.h"
#include "inspector/context_document.h"

namespace quillet {

inline constexpr size_t CHAT_SOURCES_BUDGET = 524288;

inline constexpr std::string_view CHAT_SOURCES_TOO_LARGE =
    "This conversation's sources exceed 512 KiB. Start a new chat or remove an older source "
    "message; source content was not truncated.";

// One entry per row of chat_message_sources whose message belongs to the chat (whatever became
// of the reply), in the order the messages were inserted: {"files": evidence, "selections":
// metadata, "userMessageId": message id}, every object's members in byte order. Fails with
// CHAT_SOURCES_TOO_LARGE once the running sum of the evidence and metadata bytes passes
// CHAT_SOURCES_BUDGET, with the JSON reader's message for a stored text that is not exactly one
// JSON value, or the engine's message. The caller holds the database lock.
Result<std::vector<json::JsonValue>> load_chat_sources(sqlite::Connection& connection,
                                                       std::string_view chat_id);

// The project labels of a chat without project in `entries` (of load_chat_sources) as
// context_label gives them with `redaction`: each file's `project`, and the label at the head of
// each selection's `path` (the longest `project` of the entry's files that the path is, or that it
// begins with before " / "). The path after that label goes through context_label as well, on its
// own, so that a credential there goes too; a path that begins with no label of its entry goes
// through context_label whole. The stored texts, which the chat shows, keep the labels as
// written; only the request is changed. Any thread.
void redact_source_labels(std::vector<json::JsonValue>& entries, SecretRedaction redaction);

}  // namespace quillet
