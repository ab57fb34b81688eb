// Chat and assistant records as the front end receives them: chats, their messages, proposed
// file writes, a project's assistant access mode and the payloads of the assistant's events. The
// chat tables keep one column per field; these records are built from rows and only written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/json_codec.h"
#include "records/enums.h"
#include "records/source_metadata.h"

namespace quillet {

// One chat. `project_id` is absent for a chat of the global assistant (the whole library).
struct ChatSummary {
    std::string id;
    std::optional<std::string> project_id;
    std::string title;
    int64_t updated_at = 0;  // milliseconds since the epoch
    bool pending = false;    // an assistant message of the chat is "pending"
    bool archived = false;
    bool active = false;  // the selected chat of its scope

    bool operator==(const ChatSummary&) const = default;
};

// One proposed file write and its state. `status` is "pending", "applying", "applied",
// "declined" or "failed"; `before_content` and `expected_revision` are absent when the target
// did not exist when the write was proposed; `error` is set only with "failed".
struct FileAction {
    std::string id;
    std::string project_id;
    std::string chat_id;
    std::string message_id;
    std::string path;
    std::string status;
    std::string content;
    std::optional<std::string> before_content;
    std::optional<std::string> expected_revision;
    std::string reason;
    std::optional<std::string> error;
    int64_t created_at = 0;

    bool operator==(const FileAction&) const = default;
};

// One message. `role` is "user" or "assistant"; `status` is "complete", "pending", "stopped" or
// "failed". The keys `sources` and `actions` are left out of the JSON when their list is empty.
struct ChatMessage {
    std::string id;
    std::string role;
    std::string content;
    std::string status;
    int64_t created_at = 0;
    std::vector<SourceMetadata> sources;
    std::vector<FileAction> actions;

    bool operator==(const ChatMessage&) const = default;
};

// A chat with all its messages, oldest first.
struct ChatView {
    ChatSummary chat;
    std::vector<ChatMessage> messages;

    bool operator==(const ChatView&) const = default;
};

// A project's assistant access mode, as returned by the access commands.
struct AssistantAccess {
    AccessMode mode = AccessMode::ReadOnly;

    bool operator==(const AssistantAccess&) const = default;
};

// The payload of "assistant-changed": the scope whose chats changed (no project for the global
// assistant) and the chat.
struct AssistantChangedPayload {
    std::optional<std::string> project_id;
    std::string chat_id;

    bool operator==(const AssistantChangedPayload&) const = default;
};

// The payload of "assistant-files-changed": the project whose files an approved file action
// wrote, and the project-relative paths written (one per action).
struct FilesChangedPayload {
    std::string project_id;
    std::vector<std::string> paths;

    bool operator==(const FilesChangedPayload&) const = default;
};

}  // namespace quillet

namespace quillet::json {

template <>
struct RecordTraits<ChatSummary> {
    static constexpr std::string_view NAME = "ChatSummary";
    static constexpr auto FIELDS = std::make_tuple(
        required("id", &ChatSummary::id), optional("projectId", &ChatSummary::project_id),
        required("title", &ChatSummary::title), required("updatedAt", &ChatSummary::updated_at),
        required("pending", &ChatSummary::pending), required("archived", &ChatSummary::archived),
        required("active", &ChatSummary::active));
};

template <>
struct RecordTraits<FileAction> {
    static constexpr std::string_view NAME = "FileAction";
    static constexpr auto FIELDS = std::make_tuple(
        required("id", &FileAction::id), required("projectId", &FileAction::project_id),
        required("chatId", &FileAction::chat_id), required("messageId", &FileAction::message_id),
        required("path", &FileAction::path), required("status", &FileAction::status),
        required("content", &FileAction::content),
        optional("beforeContent", &FileAction::before_content),
        optional("expectedRevision", &FileAction::expected_revision),
        required("reason", &FileAction::reason), optional("error", &FileAction::error),
        required("createdAt", &FileAction::created_at));
};

template <>
struct RecordTraits<ChatMessage> {
    static constexpr std::string_view NAME = "ChatMessage";
    static constexpr auto FIELDS = std::make_tuple(
        required("id", &ChatMessage::id), required("role", &ChatMessage::role),
        required("content", &ChatMessage::content), required("status", &ChatMessage::status),
        required("createdAt", &ChatMessage::created_at),
        omitted_when_empty("sources", &ChatMessage::sources),
        omitted_when_empty("actions", &ChatMessage::actions));
};

template <>
struct RecordTraits<ChatView> {
    static constexpr std::string_view NAME = "ChatView";
    static constexpr auto FIELDS = std::make_tuple(required("chat", &ChatView::chat),
                                                   required("messages", &ChatView::messages));
};

template <>
struct RecordTraits<AssistantAccess> {
    static constexpr std::string_view NAME = "AssistantAccess";
    static constexpr auto FIELDS = std::make_tuple(required("mode", &AssistantAccess::mode));
};

template <>
struct RecordTraits<AssistantChangedPayload> {
    static constexpr std::string_view NAME = "AssistantChangedPayload";
    static constexpr auto FIELDS =
        std::make_tuple(optional("projectId", &AssistantChangedPayload::project_id),
                        required("chatId", &AssistantChangedPayload::chat_id));
};

template <>
struct RecordTraits<FilesChangedPayload> {
    static constexpr std::string_view NAME = "FilesChangedPayload";
    static constexpr auto FIELDS =
        std::make_tuple(required("projectId", &FilesChangedPayload::project_id),
                        required("paths", &FilesChangedPayload::paths));
};

}  // namespace quillet::json
