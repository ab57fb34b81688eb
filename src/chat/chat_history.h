// The conversation history of one chat turn: the finished messages stored before the turn's
// pending reply, newest first, within 50 rows and 32,000 bytes of stored content. An assistant
// message that proposed file writes carries receipts of what became of them, under one 65,536-byte
// budget per request that goes to the newest actions first. Whole messages and receipts are left
// out, never cut.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/sqlite.h"
#include "records/chat.h"

namespace quillet {

inline constexpr size_t HISTORY_MESSAGE_LIMIT = 50;
inline constexpr size_t HISTORY_CONTENT_BUDGET = 32000;
inline constexpr size_t RECEIPT_BUDGET = 65536;

inline constexpr std::string_view REQUEST_NO_LONGER_PENDING = "This request is no longer pending.";

// One message as the request carries it: the stored role and the content (with receipts).
struct HistoryMessage {
    std::string role;
    std::string content;

    bool operator==(const HistoryMessage&) const = default;
};

// Appends the receipts of `actions` (one assistant message's, in their stored order) to
// `content` as the receipts header and a compact JSON array, and adds the length of each receipt
// taken to `receipt_sum`. A receipt whose content would pass RECEIPT_BUDGET loses it for the
// omission note; one that still does not fit ends the list with the omission marker, which is
// not counted. With no actions, `content` is unchanged. Any thread.
void append_receipts(std::string& content, const std::vector<FileAction>& actions,
                     size_t& receipt_sum);

// The history of the turn whose pending assistant message is `pending_message_id`, newest first:
// "complete" messages of the chat inserted before it, at most HISTORY_MESSAGE_LIMIT rows, reading
// stopped at the first message that takes the stored contents over HISTORY_CONTENT_BUDGET.
// Assistant messages carry their receipts. Empty when the message is not pending any more (or no
// message fits). Fails with the engine's message or the file-action reader's. The caller holds
// the database lock.
Result<std::vector<HistoryMessage>> load_chat_history(sqlite::Connection& connection,
                                                      std::string_view chat_id,
                                                      std::string_view pending_message_id);

}  // namespace quillet
