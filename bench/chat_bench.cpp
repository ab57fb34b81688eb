// The chat view while replies wait: p50/p95 of `get_chat` through the command table while 8
// chat turns (as many as the running-chat registry admits) wait on replies that the loopback
// endpoint holds until the timed calls are done, beside the same calls once the replies are
// stored and the program is idle. A waiting turn holds no lock and no blocking-pool thread (its
// exchange runs on the HTTP thread), so the view should not notice them. One figure per line.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "ai/ai_store.h"
#include "ai/keyring.h"
#include "ai/memory_keyring.h"
#include "bench_support.h"
#include "chat/chat_store.h"
#include "commands/command_bodies.h"
#include "commands/command_call.h"
#include "commands/dispatch.h"
#include "fake_openai/fake_openai.h"
#include "runtime/runtime.h"
#include "support/app_state.h"
#include "support/endpoint_settings.h"
#include "support/eventually.h"

namespace quillet::bench {
namespace {

using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;
namespace fs = std::filesystem;

// The most chats the registry lets answer at once.
constexpr int TURNS = 8;
constexpr std::string_view HELD_ANSWER = "held reply";

Json value(const commands::CommandEnvironment& environment, const std::string& command,
           const Json& arguments) {
    commands::CommandReply reply =
        commands::testing::call(commands::command_table(), environment, command, arguments.dump());
    if (!reply.ok())
        fail_with(command + ": " + reply.text);
    return Json::parse(reply.text);
}

void send(const commands::CommandEnvironment& environment, const std::string& chat,
          const std::string& project) {
    value(environment, "send_chat_message",
          {{"chatId", chat},
           {"projectId", project},
           {"prompt", "Summarise the project."},
           {"includeOverview", false},
           {"sourceIds", Json::array()},
           {"scopeProjectIds", Json::array()}});
}

// A blank prompt of 20 MB (spaces, tabs, line feeds and ideographic spaces) refused by
// send_chat_message, best of three: the check alone, and the whole call through the table (the
// arguments read from their JSON text included). The trim reads only the white space it removes,
// so the check costs one pass over the prompt.
struct BlankPromptTimes {
    double check_ms;
    double call_ms;
};

BlankPromptTimes time_blank_prompt(const commands::CommandEnvironment& environment,
                                   const std::string& chat, const std::string& project) {
    constexpr size_t PROMPT_BYTES = 20'000'000;
    const std::string_view unit = " \t\n\u3000";
    std::string blank;
    blank.reserve(PROMPT_BYTES);
    while (blank.size() + unit.size() <= PROMPT_BYTES)
        blank += unit;
    blank.append(PROMPT_BYTES - blank.size(), ' ');
    std::string arguments = Json{
        {"chatId", chat},
        {"projectId", project},
        {"prompt", blank},
        {"includeOverview",
         false}}.dump();
    BlankPromptTimes times{};
    times.check_ms = best_ms(3, [&] {
        Result<std::string> checked = check_chat_prompt(blank);
        if (checked || checked.error() != WRITE_A_MESSAGE_FIRST)
            fail_with("the blank prompt was not refused as blank");
    });
    times.call_ms = best_ms(3, [&] {
        commands::CommandReply reply = commands::testing::call(
            commands::command_table(), environment, "send_chat_message", arguments);
        if (reply.ok() || reply.text != WRITE_A_MESSAGE_FIRST)
            fail_with("send_chat_message: " + reply.text);
    });
    return times;
}

// Waits until every turn has left the registry; a turn leaves it only after storing its reply.
void wait_for_turns(const runtime::AppState& state) {
    bool finished = testing::eventually([&] {
        auto chats = state.running_chats->lock();
        return chats && (*chats)->empty();
    });
    if (!finished)
        fail_with("the chat turns did not finish");
}

size_t running_turns(const runtime::AppState& state) {
    return must(state.running_chats->lock())->size();
}

// `samples` timed views through the table, the chats in turn, in milliseconds.
std::vector<double> time_views(const commands::CommandEnvironment& environment,
                               const std::vector<std::string>& chats, const std::string& project,
                               int samples) {
    std::vector<double> times;
    times.reserve(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i) {
        std::string arguments = Json{
            {"chatId", chats[static_cast<size_t>(i) % chats.size()]},
            {"projectId", project}}.dump();
        auto begin = Clock::now();
        commands::CommandReply reply =
            commands::testing::call(commands::command_table(), environment, "get_chat", arguments);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
        if (!reply.ok())
            fail_with("get_chat: " + reply.text);
    }
    return times;
}

int run(int samples) {
    fs::path root = fs::temp_directory_path() / ("quillet-chat-bench-" + std::to_string(getpid()));
    fs::create_directories(root / "library" / "Alpha");
    std::ofstream(root / "library" / "Alpha" / "README.md") << "# Alpha\n";
    fs::create_directories(root / "data" / "ai");
    std::shared_ptr<WorkspaceState> workspace = must(open_workspace(root / "data"));
    set_app_keyring(std::make_shared<MemoryKeyring>());
    auto state = testing::app_state_over(*workspace);
    state->ai_store = std::make_shared<AiStore>((root / "data" / "ai").string());
    // The held replies wait for the timed calls, however long a loaded machine takes for them.
    state->chat_turn.provider_limit = std::chrono::hours(1);
    commands::CommandEnvironment environment{state, runtime::AppHandle()};

    testing::FakeOpenAi endpoint;
    if (!endpoint.listening())
        fail_with("the fake endpoint does not listen");
    Json snapshot = value(environment, "add_source", {{"path", (root / "library").string()}});
    testing::wait_until_reconciled(*state);
    if (snapshot["projects"].size() != 1)
        fail_with("the library does not hold one project");
    std::string project = snapshot["projects"][0]["id"];
    value(environment, "save_settings",
          {{"settings",
            testing::with_local_endpoint(snapshot["settings"], endpoint.origin() + "/v1")}});

    // Each chat gets one finished exchange first, a history for the views to read.
    std::vector<std::string> chats;
    for (int i = 0; i < TURNS; ++i) {
        chats.push_back(value(environment, "create_chat", {{"projectId", project}})["id"]);
        send(environment, chats.back(), project);
    }
    wait_for_turns(*state);
    BlankPromptTimes blank = time_blank_prompt(environment, chats[0], project);

    endpoint.reset();
    std::vector<testing::FakeReply> held(
        TURNS,
        {{"held", true}, {"json", {{"choices", {{{"message", {{"content", HELD_ANSWER}}}}}}}}});
    endpoint.queue(held);
    for (const std::string& chat : chats)
        send(environment, chat, project);
    if (!testing::eventually([&] { return endpoint.requests().size() == TURNS; }))
        fail_with("the endpoint did not receive every request");
    size_t busy = runtime::Runtime::shared().busy_blocking_threads();
    std::vector<double> loaded = time_views(environment, chats, project, samples);
    size_t still_waiting = running_turns(*state);
    endpoint.release_held();
    wait_for_turns(*state);
    if (still_waiting != TURNS)
        fail_with("a held reply was answered before its release");
    for (const std::string& chat : chats) {
        Json view = value(environment, "get_chat", {{"chatId", chat}, {"projectId", project}});
        const Json& last = view["messages"].back();
        if (last["status"] != "complete" || last["content"] != HELD_ANSWER)
            fail_with("a released reply was not stored: " + last.dump());
    }
    // Timed after the replies were stored, so that both runs read the same rows.
    std::vector<double> idle = time_views(environment, chats, project, samples);

    double idle_p95 = percentile(idle, 0.95), loaded_p95 = percentile(loaded, 0.95);
    std::printf("get_chat idle: p50 %.3f ms, p95 %.3f ms (%d calls)\n", percentile(idle, 0.5),
                idle_p95, samples);
    std::printf(
        "get_chat while %d turns wait on held replies: p50 %.3f ms, p95 %.3f ms (%d calls)\n",
        TURNS, percentile(loaded, 0.5), loaded_p95, samples);
    std::printf("blocking threads busy while the turns waited: %zu\n", busy);
    std::printf("p95 ratio, loaded / idle: %.2fx\n", loaded_p95 / idle_p95);
    std::printf(
        "20 MB blank prompt refused: check %.1f ms (target < 100 ms: %s), whole call "
        "through the table %.1f ms\n",
        blank.check_ms, blank.check_ms < 100 ? "PASS" : "FAIL", blank.call_ms);
    set_app_keyring(nullptr);
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return 0;
}

}  // namespace
}  // namespace quillet::bench

int main(int argc, char** argv) {
    int samples = 1000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string_view(argv[i]) == "--samples")
            samples = std::max(1, std::atoi(argv[i + 1]));
    }
    return quillet::bench::run(samples);
}
