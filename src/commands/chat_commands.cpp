// The assistant's chat command bodies. See chat_commands.h.
#include "commands/chat_commands.h"

#include "ai/ai_target.h"
#include "ai/cli_discovery.h"
#include "assistant/source_consumption.h"
#include "chat/chat_store.h"
#include "chat/chat_turn.h"
#include "runtime/events.h"
#include "runtime/task_context.h"
#include "workspace/settings_store.h"

namespace quillet::commands {

namespace {

// Turns the front end's chat calls into store calls, narrowing the optional project to a plain
// scope string, where no value stands for the global assistant. Reads lock the database and return
// what they load. Changes run the store step first and emit "assistant-changed" after it, so a
// failed step returns through TRY with no event sent. Sending, stopping, archiving and deleting a
// chat share the running-chat registry: they hold its lock until they return, which keeps the
// stored messages and the registered replies in step.
std::optional<std::string> scope_of(const std::optional<ProjectId>& project_id) {
    if (!project_id)
        return std::nullopt;
    return project_id->value;
}

// The payload takes the project first and the chat second, the reverse of this function's
// parameters. A missing project stays missing, so listeners can tell a global chat from a
// project's.
void emit_assistant_changed(const runtime::AppHandle& app, const std::string& chat_id,
                            const std::optional<std::string>& project_id) {
    runtime::emit_event(app, runtime::ASSISTANT_CHANGED_EVENT,
                        AssistantChangedPayload{project_id, chat_id});
}

}  // namespace

Result<std::vector<ChatSummary>> list_chats(WorkspaceState& workspace,
                                            const std::optional<ProjectId>& project_id) {
    // The guard is a named local so that the lock lasts until the query has built its whole
    // result.
    auto database = TRY(lock_database(workspace));
    return query_chat_list(database.db(), scope_of(project_id));
}

Result<ChatSummary> create_chat(WorkspaceState& workspace, runtime::AppHandle app,
                                const std::optional<ProjectId>& project_id) {
    std::optional<std::string> scope = scope_of(project_id);
    ChatSummary chat = TRY(insert_chat(workspace, scope));
    emit_assistant_changed(app, chat.id, scope);
    return chat;
}

Result<ChatView> open_chat(WorkspaceState& workspace, const std::string& chat_id,
                           const std::optional<ProjectId>& project_id) {
    return select_chat(workspace, chat_id, scope_of(project_id));
}

Result<ChatView> get_chat(WorkspaceState& workspace, const std::string& chat_id,
                          const std::optional<ProjectId>& project_id) {
    auto database = TRY(lock_database(workspace));
    return load_chat_view(database.db(), chat_id, scope_of(project_id));
}

Result<ChatView> send_chat_message(
    runtime::AppState& state, runtime::AppHandle app, const std::string& chat_id,
    const std::optional<ProjectId>& project_id, const std::string& prompt, bool include_overview,
    const std::optional<std::vector<std::string>>& source_ids,
    const std::optional<std::vector<std::string>>& scope_project_ids) {
    // Runs before any lock or read, so a rejected prompt costs nothing and changes nothing.
    std::string text = TRY(check_chat_prompt(prompt));
    std::optional<std::string> scope = scope_of(project_id);
    WorkspaceState& workspace = *state.workspace;
    {
        // The inner block gives the database lock back before the settings are loaded and the
        // registry is locked. Holding it further would take the two locks in the opposite order to
        // stop_chat and delete_chat, which lock the registry before their database work, and could
        // deadlock.
        auto database = TRY(lock_database(workspace));
        ChatSummary chat = TRY(load_chat_summary(database.db(), chat_id, scope));
        if (chat.archived)
            return fail(std::string(CHAT_ARCHIVED_FOR_SEND));
    }
    // Settings and target are fixed here, before the registry lock, so a send that cannot be
    // resolved fails without making other chats wait.
    Settings settings = TRY(load_settings(workspace));
    AiTarget target = TRY(resolve_ai_target(*state.ai_store, std::move(settings),
                                            scope ? AiMode::Assistant : AiMode::GlobalAssistant,
                                            ProcessEnvironment::of_this_process()));

    // Held to the end of the send. A turn stores its outcome under this same lock and only if the
    // registry names its message, so even an instant reply has to wait until the entry below is
    // written.
    auto chats = TRY(state.running_chats->lock());
    // A chat that already has an entry passes at the limit because its entry is replaced, not
    // added: with a limit of 8 and 8 entries, a new chat is refused while one of those 8 goes on
    // and the count stays 8. The test precedes the consuming of sources, so a refused send keeps
    // them.
    if (chats->size() >= MAX_RUNNING_CHATS && !chats->contains(chat_id))
        return fail(std::string(TOO_MANY_RUNNING_CHATS));
    assistant::SourceRegistries registries{*state.source_approvals, *state.prepared_sources,
                                           state.source_clock};
    // The prompt moves into the context, so text must not be read after this line.
    assistant::SentMessageContext context{&workspace, chat_id, scope, std::move(text)};
    // Captures nothing: what the store step needs reaches it through the message argument, and the
    // evidence and metadata come from the source selections being consumed.
    auto store = [](const assistant::SentMessageContext& message,
                    std::vector<json::JsonValue> evidence,
                    std::vector<SourceMetadata> metadata) -> Result<SentMessage> {
        return store_sent_message(*message.workspace, message.chat_id, message.project_id,
                                  message.prompt, evidence, metadata);
    };
    SentMessage sent = TRY(assistant::consume_source_selections(
        registries, scope, source_ids.value_or(std::vector<std::string>{}), context, store));
    emit_assistant_changed(app, chat_id, scope);

    // The turn gets its own copies and shared pointers because it outlives this call. The resolved
    // target is moved in, so later settings changes do not reach it.
    ChatTurn turn{runtime::task_context(app),
                  chat_id,
                  scope,
                  sent.assistant_message_id,
                  include_overview ? IncludeOverview::Yes : IncludeOverview::No,
                  scope_project_ids.value_or(std::vector<std::string>{}),
                  std::move(target),
                  state.running_chats,
                  state.workspace,
                  state.chat_turn};
    // The turn and the entry must carry the same assistant message id, since the turn compares the
    // two before storing. Overwriting an older entry of this chat therefore also keeps that older
    // reply from being stored, although its task is not aborted.
    TaskHandle task = start_chat_turn(std::move(turn));
    (*chats)[chat_id] = RunningChat{sent.assistant_message_id, scope, std::move(task)};
    return std::move(sent.view);
}

Result<ChatView> stop_chat(WorkspaceState& workspace, Guarded<RunningChats>& running_chats,
                           runtime::AppHandle app, const std::string& chat_id,
                           const std::optional<ProjectId>& project_id) {
    auto chats = TRY(running_chats.lock());
    std::optional<std::string> scope = scope_of(project_id);
    // Comes before the abort: if the stop cannot be stored, the call returns here with the turn
    // still running and registered.
    ChatView view = TRY(stop_chat_response(workspace, chat_id, scope));
    if (auto entry = chats->find(chat_id); entry != chats->end()) {
        // The abort only takes effect at the turn's next suspension. Erasing the entry covers a
        // turn that is already past its request, as it will no longer find its message id in the
        // registry.
        entry->second.task.abort();
        chats->erase(entry);
    }
    emit_assistant_changed(app, chat_id, scope);
    return view;
}

Result<ChatSummary> set_chat_archived(WorkspaceState& workspace,
                                      Guarded<RunningChats>& running_chats, runtime::AppHandle app,
                                      const std::string& chat_id,
                                      const std::optional<ProjectId>& project_id, bool archived) {
    // The registry is not read here. Its lock keeps the archive change from landing between a
    // send's stored message and its registration, or in the middle of storing a finished reply.
    auto chats = TRY(running_chats.lock());
    std::optional<std::string> scope = scope_of(project_id);
    ChatSummary chat = TRY(store_chat_archived(workspace, chat_id, scope, archived));
    emit_assistant_changed(app, chat_id, scope);
    return chat;
}

Result<void> delete_chat(WorkspaceState& workspace, Guarded<RunningChats>& running_chats,
                         runtime::AppHandle app, const std::string& chat_id,
                         const std::optional<ProjectId>& project_id) {
    auto chats = TRY(running_chats.lock());
    // Taken second and, like the registry lock, held until return. Code that needs both has to
    // keep this order, or two calls could each wait for the other's lock.
    auto assistant = TRY(lock_assistant(workspace));
    std::optional<std::string> scope = scope_of(project_id);
    TRY(remove_chat(workspace, chat_id, scope));
    // The scope is compared as well as the id. If the entry belongs to project "p1" and the call
    // names no project, the two optionals differ and the running reply is left alone.
    if (auto entry = chats->find(chat_id);
        entry != chats->end() && entry->second.project_id == scope) {
        entry->second.task.abort();
        chats->erase(entry);
    }
    emit_assistant_changed(app, chat_id, scope);
    return {};
}

Result<void> delete_chat_message(WorkspaceState& workspace, runtime::AppHandle app,
                                 const std::string& chat_id,
                                 const std::optional<ProjectId>& project_id,
                                 const std::string& message_id) {
    std::optional<std::string> scope = scope_of(project_id);
    // Works without the registry lock, as it neither reads nor changes an entry.
    TRY(remove_chat_message(workspace, chat_id, scope, message_id));
    emit_assistant_changed(app, chat_id, scope);
    return {};
}

}  // namespace quillet::commands
