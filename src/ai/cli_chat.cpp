// The two conversation routes. Each owns, for its duration, the agent's lock, one work folder and
// one child; their destructors run in reverse order of creation, so the child is gone before the
// folder is removed and the folder is gone before the lock is released.
#include "ai/cli_chat.h"

#include "ai/cli_process.h"
#include "ai/codex_client.h"
#include "ai/cursor_cli.h"
#include "ai/time_limit.h"
#include "base/fs.h"
#include "base/json_codec.h"
#include "base/json_sort.h"
#include "base/text.h"

namespace quillet {

namespace {

using json::JsonValue;

constexpr std::string_view NOT_IN_APP = "This provider does not support in-app requests.";
constexpr std::string_view CURSOR_SIGN_IN = "Sign in to Cursor in Settings → AI connection.";
constexpr std::string_view CODEX_SIGN_IN = "Sign in to ChatGPT Codex in Settings → AI connection.";
constexpr std::string_view CODEX_NO_THREAD = "Codex did not start a thread.";
constexpr std::string_view CODEX_NO_TURN = "Codex did not start a response.";
constexpr std::string_view CODEX_NO_FINAL_TEXT = "Codex returned no final text.";
constexpr std::string_view CODEX_UNFINISHED =
    "Codex could not finish the response. Check your ChatGPT plan usage and selected model.";
constexpr std::string_view CODEX_BASE_INSTRUCTIONS =
    "You are the Quillet assistant. Answer using only the supplied conversation and project "
    "excerpts. Do not use tools.";

// Sorting the object keys makes the text independent of the order in which a caller filled its
// messages. The messages are copied, so the caller's list stays as it was.
std::string compact_messages(const std::vector<JsonValue>& messages) {
    return json::write_json(sort_json_object_keys(JsonValue::array(messages)));
}

// The member at a path of object keys, or nullptr.
const JsonValue* at_path(const JsonValue& value, std::initializer_list<std::string_view> keys) {
    // Each step needs an object to look into. For {"thread", "id"}, a reply whose `thread` is a
    // string ends at the second key with nullptr. The result points into `value` and must not
    // outlive it.
    const JsonValue* current = &value;
    for (std::string_view key : keys) {
        if (!current->is_object())
            return nullptr;
        current = current->find(key);
        if (!current)
            return nullptr;
    }
    return current;
}

const std::string* text_at(const JsonValue& value, std::initializer_list<std::string_view> keys) {
    const JsonValue* found = at_path(value, keys);
    return found && found->is_string() ? &found->as_string() : nullptr;
}

bool has_visible_text(const std::string& text) {
    return !trim_unicode_whitespace(text).empty();
}

// Runs one Cursor request in a fixed order: make the folders, check the sign-in, write the
// permissions, start the child. It uses two folders: the workspace under target.home, where the
// command runs, and the caller's work folder, which takes the CLI's data.
asio::awaitable<Result<std::string>> cursor_chat(CliTarget target, std::string work_folder,
                                                 std::string prompt) {
    std::string workspace = join_path(target.home, "workspace");
    std::string cursor_folder = join_path(workspace, ".cursor");
    // Creating the inner folder creates the workspace as well, which has to exist before
    // cursor_status is run with it.
    Result<void> made = create_directories(cursor_folder);
    if (!made)
        co_return fail(cli_run_error(made.error()));
    // A failed check and a negative answer are kept apart: the first passes on its own text, the
    // second asks the user to sign in.
    Result<bool> signed_in = co_await cursor_status(target, workspace);
    if (!signed_in)
        co_return fail(std::move(signed_in).error());
    if (!*signed_in)
        co_return fail(std::string(CURSOR_SIGN_IN));
    // Rewritten for each request, before the child starts, so whatever an earlier run or the user
    // left in cli.json does not apply to this one.
    Result<void> written =
        atomic_replace_file(join_path(cursor_folder, "cli.json"), CURSOR_PERMISSIONS);
    if (!written)
        co_return fail(cli_run_error(written.error()));
    ProcessCommand command = configure_cli_environment(target, workspace, CliWindow::Hidden);
    // Points the CLI's data at the work folder, which run_cli_chat removes when the request ends.
    command.environment.set("CURSOR_DATA_DIR", work_folder);
    for (const char* argument : {"--print", "--mode", "ask", "--sandbox", "disabled", "--trust",
                                 "--output-format", "json"})
        command.arguments.emplace_back(argument);
    // Name and value form one argument, so a model name starting with a dash is not taken for
    // another option. Without a chosen model this gives "--model=auto". The prompt is not an
    // argument; it is handed to run_cli_process separately.
    command.arguments.push_back("--model=" + target.model.value_or("auto"));
    Result<CliRunOutput> run = co_await run_cli_process(std::move(command), std::move(prompt));
    if (!run)
        co_return fail(std::move(run).error());
    co_return read_cursor_result(*run);
}

// X2 to X5 over a started server.
asio::awaitable<Result<std::string>> codex_turn(CodexConnection& connection,
                                                std::optional<std::string> model,
                                                std::string prompt) {
    // The connection is borrowed, so the caller must keep the server alive until this task ends;
    // codex_chat does so by awaiting it before stopping the server. The value is true for a
    // ChatGPT account, the one kind accepted here.
    Result<bool> chatgpt = co_await codex_account_type(connection);
    if (!chatgpt)
        co_return fail(std::move(chatgpt).error());
    if (!*chatgpt)
        co_return fail(std::string(CODEX_SIGN_IN));

    // The thread is ephemeral and read-only, and its approval policy is "never", as nobody is
    // there to answer an approval request. An unset model is sent as JSON null, not left out.
    JsonValue thread_params = JsonValue::object({
        {"approvalPolicy", JsonValue::string("never")},
        {"baseInstructions", JsonValue::string(std::string(CODEX_BASE_INSTRUCTIONS))},
        {"ephemeral", JsonValue::boolean(true)},
        {"model", model ? JsonValue::string(*model) : JsonValue::null()},
        {"modelProvider", JsonValue::string("openai")},
        {"sandbox", JsonValue::string("read-only")},
    });
    Result<JsonValue> thread =
        co_await codex_request(connection, "thread/start", std::move(thread_params));
    if (!thread)
        co_return fail(std::move(thread).error());
    // Points into `thread`, which stays in the frame until the id has been copied into the turn's
    // parameters.
    const std::string* thread_id = text_at(*thread, {"thread", "id"});
    if (!thread_id)
        co_return fail(std::string(CODEX_NO_THREAD));

    JsonValue input = JsonValue::object({
        {"text", JsonValue::string(std::move(prompt))},
        {"textElements", JsonValue::array()},
        {"type", JsonValue::string("text")},
    });
    JsonValue turn_params = JsonValue::object({
        {"input", JsonValue::array({std::move(input)})},
        {"threadId", JsonValue::string(*thread_id)},
    });
    Result<JsonValue> turn =
        co_await codex_request(connection, "turn/start", std::move(turn_params));
    if (!turn)
        co_return fail(std::move(turn).error());
    const std::string* turn_text = text_at(*turn, {"turn", "id"});
    if (!turn_text)
        co_return fail(std::string(CODEX_NO_TURN));
    // The loop compares each event with this id, so events of other turns cannot add to or end
    // this answer.
    std::string turn_id = *turn_text;

    std::string answer;
    // The loop has no time limit of its own. It ends when this turn completes, when reading the
    // next message fails or when the task is cancelled, as run_cli_prompt's limit does.
    for (;;) {
        Result<JsonValue> message = co_await codex_next_message(connection);
        if (!message)
            co_return fail(std::move(message).error());
        const std::string* method = text_at(*message, {"method"});
        // A message without a textual method is not an event, so it is passed over.
        if (!method)
            continue;
        if (*method == "item/completed") {
            const std::string* item_turn = text_at(*message, {"params", "turnId"});
            const JsonValue* item = at_path(*message, {"params", "item"});
            if (!item_turn || *item_turn != turn_id || !item)
                continue;
            const std::string* type = text_at(*item, {"type"});
            const JsonValue* phase = at_path(*item, {"phase"});
            // A missing or null phase counts as final, so messages that carry no phase are still
            // accepted. Any other string than "final_answer" marks text that is not the answer.
            bool final_phase = !phase || phase->is_null() ||
                               (phase->is_string() && phase->as_string() == "final_answer");
            if (!type || *type != "agentMessage" || !final_phase)
                continue;
            const std::string* text = text_at(*item, {"text"});
            // The last final message wins, and a blank one clears what came before. "Draft"
            // followed by "Done" yields "Done"; if a message of spaces follows, the answer is
            // empty and the turn ends with CODEX_NO_FINAL_TEXT.
            answer = text && has_visible_text(*text) ? *text : std::string();
        } else if (*method == "turn/completed") {
            // Here the id sits inside the turn object, params.turn.id, while item events carry it
            // as params.turnId.
            const std::string* completed = text_at(*message, {"params", "turn", "id"});
            if (!completed || *completed != turn_id)
                continue;
            // A turn that ended in another state fails even if a final message had already
            // arrived; its text is dropped.
            const std::string* status = text_at(*message, {"params", "turn", "status"});
            if (!status || *status != "completed")
                co_return fail(std::string(CODEX_UNFINISHED));
            // The test for empty is enough, because the loop stores only text with something
            // visible in it.
            if (answer.empty())
                co_return fail(std::string(CODEX_NO_FINAL_TEXT));
            co_return answer;
        }
    }
}

asio::awaitable<Result<std::string>> codex_chat(CliTarget target, std::string work_folder,
                                                std::string prompt, BlockingRunner run) {
    // The work folder itself is passed here, where cursor_chat passes its workspace under
    // target.home.
    ProcessCommand command = configure_cli_environment(target, work_folder, CliWindow::Hidden);
    Result<CodexAppServer> server = co_await start_codex_app_server(std::move(command), run);
    if (!server)
        co_return fail(std::move(server).error());
    // The result is held, not returned at once, so that the server is stopped after a failed turn
    // as well as after a good one. The stop takes the server by move, which is possible only once
    // codex_turn no longer uses its connection.
    Result<std::string> answer =
        co_await codex_turn(server->connection, target.model, std::move(prompt));
    co_await stop_codex_app_server(std::move(*server), run);
    co_return answer;
}

}  // namespace

// The CLI gets one text, not a list of messages: the preamble, an empty line, then the whole
// conversation as compact JSON.
std::string build_cli_prompt(const std::vector<JsonValue>& messages) {
    return std::string(CLI_PROMPT_PREAMBLE) + "\n\n" + compact_messages(messages);
}

// For a CLI target this is exactly the prompt that run_cli_prompt sends. For an HTTP endpoint it
// is the messages alone, without the model, token limit and other members of the request body.
std::string prompt_payload_text(const AiTarget& target, const std::vector<JsonValue>& messages) {
    if (target.cli)
        return build_cli_prompt(messages);
    return compact_messages(messages);
}

asio::awaitable<Result<std::string>> run_cli_chat(CliTarget target, std::string prompt,
                                                  BlockingRunner run) {
    // The lock comes before the work folder, so a request that is still waiting has created
    // nothing. The guard must stay a named local: a temporary would release the lock at the end of
    // this statement.
    Result<AsyncLockGuard> guard = co_await lock_provider_cli(target);
    if (!guard)
        co_return fail(std::move(guard).error());
    Result<CliWorkDir> work = create_cli_work_dir(target);
    if (!work)
        co_return fail(std::move(work).error());
    // `co_return co_await` keeps this frame, and with it the guard and the folder, alive until the
    // route has finished. A provider without a route is refused only here, and both are then
    // released on return.
    switch (target.provider) {
        case Provider::Cursor:
            co_return co_await cursor_chat(target, work->path(), std::move(prompt));
        case Provider::Codex:
            co_return co_await codex_chat(target, work->path(), std::move(prompt), std::move(run));
        default:
            co_return fail(std::string(NOT_IN_APP));
    }
}

asio::awaitable<Result<std::string>> run_cli_prompt(CliTarget target,
                                                    std::vector<JsonValue> messages,
                                                    std::chrono::steady_clock::duration limit,
                                                    BlockingRunner run) {
    std::string prompt = build_cli_prompt(messages);
    // Copied now because target is moved into the chat below, while the timeout sentence still
    // needs the provider's name.
    Provider provider = target.provider;
    auto now = std::chrono::steady_clock::now();
    // Adding such a limit to the current time would overflow the clock, so it is treated as no
    // limit. With duration::max() and a clock reading above zero, the right side is smaller than
    // the limit and the chat runs untimed.
    if (limit > std::chrono::steady_clock::time_point::max() - now)
        co_return co_await run_cli_chat(std::move(target), std::move(prompt), std::move(run));
    // An asio awaitable does not start until it is awaited, so the chat begins inside
    // within_time_limit. The wait for the provider's lock therefore counts towards the limit too.
    asio::awaitable<Result<std::string>> chat =
        run_cli_chat(std::move(target), std::move(prompt), std::move(run));
    std::optional<Result<std::string>> outcome = co_await within_time_limit(limit, std::move(chat));
    // An empty optional means that the time ran out. A chat that ended in time with a failure of
    // its own comes back as a filled optional, and its text is passed on unchanged.
    if (!outcome)
        co_return fail("The " + std::string(provider_display_name(provider)) +
                       " request timed out.");
    co_return std::move(*outcome);
}

}  // namespace quillet
