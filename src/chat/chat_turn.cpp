// The background reply of a chat. See chat_turn.h. Written under the coroutine rules of
// runtime.h: no TRY in a coroutine, every step and every awaited argument a named variable.
#include "chat/chat_turn.h"

#include <asio/this_coro.hpp>

#include "ai/ai_http.h"
#include "ai/chat_completion.h"
#include "ai/cli_chat.h"
#include "ai/endpoint_url.h"
#include "ai/time_limit.h"
#include "chat/chat_exchange.h"
#include "chat/chat_request.h"
#include "chat/finish_response.h"
#include "chat/project_actions.h"
#include "records/chat.h"

namespace quillet {

namespace {

// The client's own limit on each request of the exchange; the turn's limit covers the whole.
constexpr auto ENDPOINT_REQUEST_LIMIT = std::chrono::seconds(90);

// True once the turn was aborted: it then does nothing more of its own.
asio::awaitable<bool> turn_aborted() {
    // Any requested cancellation type counts, not just a terminal one. run_chat_turn asks right
    // after each of its awaited steps, before it uses the result.
    asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    co_return state.cancelled() != asio::cancellation_type::none;
}

// Takes its arguments by value because the coroutine frame must own them across the suspension.
// The limit goes to run_cli_prompt itself, unlike ask_endpoint, which wraps its exchange from
// outside.
asio::awaitable<TurnOutcome> ask_agent(BlockingRunner run, CliTarget target,
                                       std::vector<json::JsonValue> messages,
                                       FileActions file_actions,
                                       std::chrono::steady_clock::duration limit) {
    auto asking = run_cli_prompt(std::move(target), std::move(messages), limit, std::move(run));
    Result<std::string> answer = co_await std::move(asking);
    if (!answer)
        co_return fail(std::move(answer).error());
    // An agent answers in text alone, so the list of native writes is empty and writes can come
    // just from a block in the answer.
    co_return parse_project_actions(*answer, {}, file_actions);
}

// Resolves the address, the key and the client before sending, so a failure in one of them ends
// the turn without a request. These steps run outside the time limit, which starts with the
// exchange.
asio::awaitable<TurnOutcome> ask_endpoint(BlockingRunner run, Settings settings,
                                          std::vector<json::JsonValue> messages,
                                          FileActions file_actions,
                                          std::chrono::steady_clock::duration limit) {
    Result<Url> url = chat_completions_url(settings);
    if (!url)
        co_return fail(std::move(url).error());
    auto reading = read_keyring_key(std::move(run), settings.ai_provider);
    // Two layers: a failed read ends the turn, while a missing key is no failure here and is
    // passed on as an empty optional.
    Result<std::optional<std::string>> key = co_await std::move(reading);
    if (!key)
        co_return fail(std::move(key).error());
    Result<AiHttpClient> client = create_ai_http_client(ENDPOINT_REQUEST_LIMIT);
    if (!client)
        co_return fail(std::move(client).error());
    // Must come before the next statement, which moves messages away.
    json::JsonValue body = build_chat_body(settings.ai_model, messages, file_actions);
    auto exchange = send_chat_request(std::move(*client), std::move(*url), std::move(*key),
                                      std::move(body), std::move(messages), file_actions);
    auto limited = within_time_limit(limit, std::move(exchange));
    // The outer optional is empty when the time ran out; the inner Result is the exchange's own
    // success or failure and is returned as it is.
    std::optional<Result<ParsedReply>> reply = co_await std::move(limited);
    if (!reply)
        co_return fail(std::string(ENDPOINT_TIMED_OUT));
    co_return std::move(*reply);
}

}  // namespace

asio::awaitable<void> run_chat_turn(ChatTurn turn) {
    // In a global chat a project-actions block is then refused by the parser, before anything
    // reaches the finishing step.
    FileActions file_actions = turn.project_id ? FileActions::Allowed : FileActions::Disabled;

    // The job runs on another thread, so it captures copies and a shared pointer to the workspace
    // instead of references into this coroutine's frame.
    auto assemble = [workspace = turn.workspace, chat_id = turn.chat_id,
                     message_id = turn.message_id, project_id = turn.project_id,
                     overview = turn.include_overview,
                     scope = turn.scope_project_ids]() -> Result<std::vector<json::JsonValue>> {
        return build_chat_request(*workspace, chat_id, message_id, project_id, overview, scope);
    };
    Result<std::vector<json::JsonValue>> request =
        co_await run_blocking(turn.tasks.run_blocking, assemble);
    if (co_await turn_aborted())
        co_return;

    // Only a starting value, as the type needs one; each of the three branches below replaces it.
    TurnOutcome outcome = fail(std::string());
    // A request that could not be built does not end the turn. It becomes the outcome, so the
    // message is stored as failed instead of staying pending.
    if (!request) {
        outcome = fail(std::move(request).error());
    } else if (turn.target.cli) {
        auto asking = ask_agent(turn.tasks.run_blocking, std::move(*turn.target.cli),
                                std::move(*request), file_actions, turn.options.provider_limit);
        outcome = co_await std::move(asking);
    } else {
        auto asking = ask_endpoint(turn.tasks.run_blocking, std::move(turn.target.settings),
                                   std::move(*request), file_actions, turn.options.provider_limit);
        outcome = co_await std::move(asking);
    }
    // An abort while the provider was answering drops the outcome here, before the finishing step
    // can store it or touch a file.
    if (co_await turn_aborted())
        co_return;

    // Mutable because the captured outcome is moved on to finish_assistant_response, so the
    // closure can deliver it once.
    auto finish = [workspace = turn.workspace, running = turn.running_chats, chat_id = turn.chat_id,
                   message_id = turn.message_id, project_id = turn.project_id,
                   outcome = std::move(outcome), before = turn.options.before_finish,
                   after = turn.options.after_finish]() mutable -> Result<FinishResult> {
        if (before)
            before();
        // The inner lambda bounds the lock: the guard is released when it returns, before after()
        // is called. A TRY that fails inside leaves just this lambda, so after() still runs.
        Result<FinishResult> finished = [&]() -> Result<FinishResult> {
            // Held until finish_assistant_response returns, file writes included. Whoever else
            // wants the registry either came first, and the check below sees it, or waits until
            // the reply is stored.
            auto chats = TRY(running->lock());
            // Example: this turn answers m1, but the entry of the chat now names m2. The reply to
            // m1 is then dropped and the entry is left alone.
            auto entry = chats->find(chat_id);
            if (entry == chats->end() || entry->second.pending_message_id != message_id)
                return FinishResult::NotPending;
            return finish_assistant_response(*workspace, chat_id, message_id, project_id,
                                             std::move(outcome));
        }();
        if (after)
            after();
        return finished;
    };
    Result<FinishResult> finished = co_await run_blocking(turn.tasks.run_blocking, finish);
    if (co_await turn_aborted())
        co_return;

    // Leaving the registry: an entry that a later send put there for its own message stays. The
    // lock is held only for the lookup; a poisoned one skips the removal.
    if (auto chats = turn.running_chats->lock()) {
        auto entry = (*chats)->find(turn.chat_id);
        if (entry != (*chats)->end() && entry->second.pending_message_id == turn.message_id)
            (*chats)->erase(entry);
    }

    // A registry lock that could not be taken in the finishing step arrives here too, not just a
    // database failure.
    if (!finished)
        emit_event(turn.tasks, MAINTENANCE_ERROR_EVENT,
                   std::string(SAVE_FAILED_PREFIX) + finished.error());
    // The test of finished comes first because dereferencing a failed Result is not allowed.
    // NotPending emits nothing, since this turn changed nothing.
    if (!finished || *finished == FinishResult::Stored)
        emit_event(turn.tasks, ASSISTANT_CHANGED_EVENT,
                   AssistantChangedPayload{turn.project_id, turn.chat_id});
}

TaskHandle start_chat_turn(ChatTurn turn) {
    // Copied out first: moving turn into the coroutine also moves turn.tasks, and the spawn
    // function would be gone before it is called.
    std::function<TaskHandle(asio::awaitable<void>)> spawn = turn.tasks.spawn;
    return spawn(run_chat_turn(std::move(turn)));
}

}  // namespace quillet
