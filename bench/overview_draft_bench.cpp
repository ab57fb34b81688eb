// The library snapshot while PROJECT.md drafts wait: p50/p95 of `bootstrap` through the command
// table on an idle program, then while four drafts wait on a loopback endpoint that answers only
// after a long delay. A waiting draft holds no blocking-pool thread (its exchange runs on the
// HTTP thread), so the snapshot should not notice them. Prints one figure per line.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ai/keyring.h"
#include "ai/memory_keyring.h"
#include "base/json_codec.h"
#include "bench_support.h"
#include "bench_workspace.h"
#include "commands/dispatch.h"
#include "fake_openai/fake_openai.h"
#include "records/library.h"
#include "runtime/runtime.h"
#include "support/app_state.h"

namespace quillet::bench {
namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
// Sets the number of delayed replies queued, contexts stored, commands started and requests
// awaited in `run`, so the four stay equal.
constexpr int DRAFTS = 4;

// Sends one command through the table and returns at once with a future; the reply callback
// fulfils it. `bootstrap` callers block on it directly, while the drafts keep theirs open during
// the timed calls.
std::future<commands::CommandReply> start(const commands::CommandEnvironment& environment,
                                          std::string command, const std::string& arguments) {
    // Shared with the callback, so the promise outlives this function when the reply arrives after
    // it has returned.
    auto promise = std::make_shared<std::promise<commands::CommandReply>>();
    auto future = promise->get_future();
    commands::Invocation invocation{
        std::move(command), must(json::parse_json(arguments)), nullptr,
        [promise](commands::CommandReply reply) { promise->set_value(std::move(reply)); }};
    if (!commands::invoke_handler(commands::command_table(), environment, std::move(invocation)))
        fail_with("the command table has no " + command);
    return future;
}

// `samples` timed snapshots through the table, in milliseconds.
std::vector<double> time_bootstraps(const commands::CommandEnvironment& environment, int samples) {
    // The calls run one after another, each waiting for its reply before the next starts, so a
    // sample is the latency of a single call and not of a queue.
    std::vector<double> times;
    for (int i = 0; i < samples; ++i) {
        auto begin = Clock::now();
        commands::CommandReply reply = start(environment, "bootstrap", "{}").get();
        // The sample is taken before the reply is checked. It covers parsing the arguments, the
        // table lookup and the wait for the reply.
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
        if (!reply.ok())
            fail_with("bootstrap: " + reply.text);
    }
    return times;
}

// Stores the context that a later draft command names by `id`, with its target set to the endpoint
// at `origin`. It must run before that command starts.
void store_context(runtime::AppState& state, const std::string& id, const std::string& origin) {
    PreparedInspectorContext context;
    context.id = id;
    context.project_id = "p1";
    context.messages = {json::JsonValue::object(
        {{"content", json::JsonValue::string("x")}, {"role", json::JsonValue::string("user")}})};
    context.output_tokens = 100;
    context.timeout_minutes = 1;
    context.target.settings = default_settings();
    context.target.settings.ai_base_url = origin + "/v1";
    context.target.settings.ai_model = "m";
    context.created = Clock::now();
    // Copied out first because `context` is moved from in the call below, where the order of
    // evaluating arguments is not fixed.
    MonotonicInstant now = context.created;
    must(store_inspector_context(*state.inspector_contexts, std::move(context), now));
}

int run(int samples, int delay_ms) {
    ScratchFolder root("overview");
    std::shared_ptr<WorkspaceState> workspace =
        open_library_workspace(root.path() / "data", root.path() / "library");
    set_app_keyring(std::make_shared<MemoryKeyring>());
    auto state = testing::app_state_over(*workspace);
    commands::CommandEnvironment environment{state, runtime::AppHandle()};

    testing::FakeOpenAi endpoint;
    if (!endpoint.listening())
        fail_with("the fake endpoint does not listen");
    // Timed before any draft exists, so these samples are the baseline for the loaded ones.
    std::vector<double> idle = time_bootstraps(environment, samples);

    std::vector<testing::FakeReply> slow;
    for (int i = 0; i < DRAFTS; ++i)
        slow.push_back({{"delayMs", delay_ms},
                        {"json", {{"choices", {{{"message", {{"content", "# Draft"}}}}}}}}});
    // Queued before the first draft starts, so every draft request finds a delayed reply ready.
    endpoint.queue(slow);
    std::vector<std::future<commands::CommandReply>> drafts;
    for (int i = 0; i < DRAFTS; ++i) {
        std::string id = "ctx-" + std::to_string(i);
        store_context(*state, id, endpoint.origin());
        drafts.push_back(start(environment, "draft_project_overview",
                               R"({"projectId":"p1","contextId":")" + id + R"("})"));
    }
    // A started command may not have reached the endpoint yet. Timing begins only once all four
    // requests have arrived, or early samples would count as loaded while nothing waited.
    while (endpoint.requests().size() < DRAFTS)
        std::this_thread::yield();
    // Read before the loaded snapshots start, so their own work is not counted.
    size_t busy = runtime::Runtime::shared().busy_blocking_threads();
    std::vector<double> loaded = time_bootstraps(environment, samples);
    // Polls without blocking. A count below four means some loaded samples ran beside fewer
    // drafts: with the default 10,000 ms delay, 1,000 calls of 5 ms end in time, but at 12 ms they
    // take 12 s and outlast it.
    size_t unanswered = 0;
    for (auto& draft : drafts)
        unanswered += draft.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
    // Blocks until the delayed replies arrive, and confirms that the drafts really succeeded
    // before any figure is printed.
    for (auto& draft : drafts) {
        commands::CommandReply reply = draft.get();
        if (!reply.ok() || reply.text.find("\"content\"") == std::string::npos)
            fail_with("draft: " + reply.text);
    }

    double idle_p95 = percentile(idle, 0.95), loaded_p95 = percentile(loaded, 0.95);
    std::printf("bootstrap idle: p50 %.3f ms, p95 %.3f ms (%d calls)\n", percentile(idle, 0.5),
                idle_p95, samples);
    std::printf("bootstrap while %d drafts wait %d ms: p50 %.3f ms, p95 %.3f ms (%d calls)\n",
                DRAFTS, delay_ms, percentile(loaded, 0.5), loaded_p95, samples);
    std::printf("drafts still waiting after the timed calls: %zu of %d\n", unanswered, DRAFTS);
    std::printf("blocking threads busy while the drafts waited: %zu\n", busy);
    std::printf("p95 ratio, loaded / idle: %.2fx\n", loaded_p95 / idle_p95);
    set_app_keyring(nullptr);
    return 0;
}

}  // namespace
}  // namespace quillet::bench

int main(int argc, char** argv) {
    int samples = 1000;
    int delay_ms = 10'000;
    // Reads flags in pairs, so a last flag without a value is ignored and its default stays. Text
    // that is not a number reads as 0, which becomes one sample or no delay.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string_view(argv[i]) == "--samples")
            samples = std::max(1, std::atoi(argv[i + 1]));
        else if (std::string_view(argv[i]) == "--delay-ms")
            delay_ms = std::max(0, std::atoi(argv[i + 1]));
    }
    return quillet::bench::run(samples, delay_ms);
}
