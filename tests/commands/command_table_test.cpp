// The command machinery through a table of sample commands declared here: name matching,
// argument kinds and their errors, injected parameters, blocking steps and concurrency.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <stdexcept>
#include <thread>

#include "commands/command_bodies.h"
#include "commands/command_call.h"
#include "commands/dispatch.h"

namespace quillet::commands {
namespace {

using testing::call;
using testing::start_call;

enum class Mode { ReadOnly, Full };

struct Patch {
    std::string title;
    std::optional<std::string> note;
};

// What the `kinds` command read, echoed back.
struct Echo {
    std::string text;
    std::optional<std::string> note;
    bool flag = false;
    uint64_t count = 0;
    std::vector<std::string> list;
    std::optional<std::vector<std::string>> maybe_list;
    Mode mode = Mode::ReadOnly;
    Patch patch;
};

}  // namespace
}  // namespace quillet::commands

template <>
struct quillet::json::EnumTraits<quillet::commands::Mode> {
    static constexpr std::string_view NAME = "Mode";
    static constexpr std::array NAMES = {
        std::pair{quillet::commands::Mode::ReadOnly, std::string_view("readOnly")},
        std::pair{quillet::commands::Mode::Full, std::string_view("full")}};
};

template <>
struct quillet::json::RecordTraits<quillet::commands::Patch> {
    using Patch = quillet::commands::Patch;
    static constexpr std::string_view NAME = "Patch";
    static constexpr auto FIELDS =
        std::make_tuple(required("title", &Patch::title), optional("note", &Patch::note));
};

template <>
struct quillet::json::RecordTraits<quillet::commands::Echo> {
    using Echo = quillet::commands::Echo;
    static constexpr std::string_view NAME = "Echo";
    static constexpr auto FIELDS =
        std::make_tuple(required("text", &Echo::text), optional("note", &Echo::note),
                        required("flag", &Echo::flag), required("count", &Echo::count),
                        required("list", &Echo::list), optional("maybeList", &Echo::maybe_list),
                        required("mode", &Echo::mode), required("patch", &Echo::patch));
};

namespace quillet::commands {
namespace {

asio::awaitable<Result<Echo>> kinds(std::string text, std::optional<std::string> note, bool flag,
                                    uint64_t count, std::vector<std::string> list,
                                    std::optional<std::vector<std::string>> maybe_list, Mode mode,
                                    Patch patch) {
    co_return Echo{std::move(text), std::move(note),       flag, count,
                   std::move(list), std::move(maybe_list), mode, std::move(patch)};
}

// Reads a flag of the injected state and the argument "full", in that declared order.
asio::awaitable<Result<bool>> state_flag(runtime::AppState& state, bool full) {
    co_return full ? state.reconcile_full->load() : state.reconcile_running->load();
}

Result<std::string> inline_echo(std::string text) {
    return "inline " + text;
}

Result<void> inline_nothing() {
    return {};
}

asio::awaitable<Result<std::string>> throwing_step() {
    auto step = []() -> Result<std::string> { throw std::runtime_error("disk on fire"); };
    co_return co_await runtime::run_blocking(step);
}

asio::awaitable<Result<std::string>> failing_step() {
    auto step = []() -> Result<std::string> {
        return fail("Project not found. Refresh your library.");
    };
    co_return co_await runtime::run_blocking(step);
}

std::atomic<int> g_counter{0};

// Two blocking steps in sequence, each bumping a shared counter.
asio::awaitable<Result<uint64_t>> count_twice(uint64_t step) {
    auto first_step = [step]() -> Result<uint64_t> {
        return static_cast<uint64_t>(g_counter.fetch_add(1)) + step;
    };
    Result<uint64_t> first = co_await runtime::run_blocking(first_step);
    if (!first)
        co_return fail(std::move(first).error());
    auto second_step = [value = *first]() -> Result<uint64_t> {
        g_counter++;
        return value;
    };
    co_return co_await runtime::run_blocking(second_step);
}

// Holds a blocking-pool thread until the test opens the gate.
std::latch* g_gate = nullptr;
std::atomic<int> g_held{0};

asio::awaitable<Result<void>> hold_blocking_thread() {
    auto step = []() -> Result<void> {
        g_held++;
        g_gate->wait();
        return {};
    };
    co_return co_await runtime::run_blocking(step);
}

constexpr std::array<CommandEntry, 9> SAMPLE_TABLE{
    run_command<&count_twice, "step">("count_twice"),
    run_command<&failing_step>("failing_step"),
    run_command<&hold_blocking_thread>("hold_blocking_thread"),
    run_command<&inline_echo, "text">("inline_echo"),
    run_command<&inline_nothing>("inline_nothing"),
    run_command<&kinds, "text", "note", "flag", "count", "list", "maybeList", "mode", "patch">(
        "kinds"),
    run_command<&state_flag, "full">("state_flag"),
    run_command<&throwing_step>("throwing_step"),
    run_command<&inline_echo, "text">("zz_inline_echo_again"),
};
static_assert(is_sorted_table(SAMPLE_TABLE));

CommandEnvironment environment_with_state() {
    auto state = std::make_shared<runtime::AppState>(nullptr, nullptr, "");
    state->reconcile_full = std::make_shared<std::atomic<bool>>(true);
    return CommandEnvironment{state, runtime::AppHandle()};
}

CommandReply sample(const std::string& name, const std::string& arguments) {
    return call(SAMPLE_TABLE, environment_with_state(), name, arguments);
}

void expect_failure(const CommandReply& reply, const std::string& sentence) {
    EXPECT_FALSE(reply.ok()) << reply.text;
    EXPECT_EQ(reply.text, sentence);
}

constexpr const char* FULL_KINDS =
    R"({"text":"t","note":"n","flag":true,"count":18446744073709551615,"list":["a","b"],)"
    R"("maybeList":["c"],"mode":"full","patch":{"title":"T"},"extra":{"ignored":1}})";

TEST(CommandTable, ReadsEveryArgumentKindAndIgnoresExtraKeys) {
    CommandReply reply = sample("kinds", FULL_KINDS);
    ASSERT_TRUE(reply.ok()) << reply.text;
    // Texts longer than the short-string buffer, so that every copy and move is a real one.
    const std::string long_text(300, 'x');
    CommandReply long_reply =
        sample("kinds", R"({"text":")" + long_text + R"(","note":")" + long_text +
                            R"(","flag":true,"count":1,"list":[")" + long_text +
                            R"("],"mode":"full","patch":{"title":")" + long_text + R"("}})");
    ASSERT_TRUE(long_reply.ok()) << long_reply.text;
    EXPECT_EQ(long_reply.text, R"({"text":")" + long_text + R"(","note":")" + long_text +
                                   R"(","flag":true,"count":1,"list":[")" + long_text +
                                   R"("],"maybeList":null,"mode":"full","patch":{"title":")" +
                                   long_text + R"(","note":null}})");
    EXPECT_EQ(
        reply.text,
        R"({"text":"t","note":"n","flag":true,"count":18446744073709551615,)"
        R"("list":["a","b"],"maybeList":["c"],"mode":"full","patch":{"title":"T","note":null}})");

    // Optional kinds accept a missing key and null alike; records accept the array form.
    reply = sample("kinds", R"({"text":"t","note":null,"flag":false,"count":0,"list":[],)"
                            R"("mode":"readOnly","patch":["T","x"]})");
    ASSERT_TRUE(reply.ok()) << reply.text;
    EXPECT_EQ(reply.text,
              R"({"text":"t","note":null,"flag":false,"count":0,"list":[],)"
              R"("maybeList":null,"mode":"readOnly","patch":{"title":"T","note":"x"}})");
}

TEST(CommandTable, RefusesEachKindWithTheReadersDescription) {
    struct Case {
        const char* key;
        const char* value;
        const char* description;
    };
    const Case cases[] = {
        {"text", "5", "invalid type: integer `5`, expected a string"},
        {"text", "null", "invalid type: null, expected a string"},
        {"note", "true", "invalid type: boolean `true`, expected a string"},
        {"flag", "\"yes\"", "invalid type: string \"yes\", expected a boolean"},
        {"count", "2.5", "invalid type: floating point `2.5`, expected u64"},
        {"count", "1e3", "invalid type: floating point `1e3`, expected u64"},
        {"count", "-1", "invalid value: integer `-1`, expected u64"},
        {"count", "18446744073709551616",
         "invalid type: floating point `18446744073709551616`, expected u64"},
        {"list", "[\"a\",1]", "invalid type: integer `1`, expected a string"},
        {"maybeList", "\"a\"", "invalid type: string \"a\", expected a sequence"},
        {"mode", "\"Full\"", "unknown variant `Full`, expected one of `readOnly`, `full`"},
        {"patch", "{\"note\":\"x\"}", "missing field `title`"},
    };
    for (const Case& c : cases) {
        // The last occurrence of a key wins, so the case's value is appended to valid arguments.
        std::string arguments(FULL_KINDS);
        arguments.pop_back();
        arguments += std::string(",\"") + c.key + "\":" + c.value + "}";
        CommandReply reply = call(SAMPLE_TABLE, environment_with_state(), "kinds", arguments);
        expect_failure(reply, std::string("Invalid argument \"") + c.key +
                                  "\" for command kinds: " + c.description);
    }
}

TEST(CommandTable, MissingRequiredKeysNameCommandAndKey) {
    for (const char* key : {"text", "flag", "count", "list", "mode", "patch"}) {
        json::JsonValue arguments = json::parse_json(FULL_KINDS).value();
        json::JsonValue without = json::JsonValue::object();
        for (const auto& [name, value] : arguments.members())
            if (name != key)
                without.set(name, value);
        expect_failure(
            call(SAMPLE_TABLE, environment_with_state(), "kinds", json::write_json(without)),
            std::string("Missing argument \"") + key + "\" for command kinds.");
    }
    // Arguments that are not an object fail at the first key read.
    expect_failure(sample("inline_echo", "[\"text\"]"),
                   "Invalid argument \"text\" for command inline_echo: the arguments are not a "
                   "JSON object");
}

TEST(CommandTable, UnknownNamesAreNotHandled) {
    for (const char* name : {"Kinds", "kind", "kinds2", "kindz", "KINDS", "", " kinds"}) {
        auto future = start_call(SAMPLE_TABLE, environment_with_state(), name, "{}");
        EXPECT_FALSE(future.has_value()) << name;
    }
    EXPECT_EQ(command_not_found_error("read_fil"), "Command not found: read_fil");
}

TEST(CommandTable, InjectsStateAndNeverReadsItFromArguments) {
    // A "state" key in the arguments is ignored; the injected state is used.
    CommandReply reply = sample("state_flag", R"({"state":{"reconcileFull":false},"full":true})");
    ASSERT_TRUE(reply.ok()) << reply.text;
    EXPECT_EQ(reply.text, "true");
    expect_failure(call(SAMPLE_TABLE, CommandEnvironment{}, "state_flag", R"({"full":true})"),
                   "Command state_flag needs the application state, which is not registered yet.");
}

TEST(CommandTable, InlineCommandsAnswerBeforeReturning) {
    EXPECT_EQ(SAMPLE_TABLE[3].mode, CommandMode::Inline);
    EXPECT_EQ(SAMPLE_TABLE[5].mode, CommandMode::Task);
    auto future = start_call(SAMPLE_TABLE, {}, "inline_echo", R"({"text":"hi"})");
    ASSERT_TRUE(future);
    ASSERT_EQ(future->wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(future->get().text, "\"inline hi\"");
    CommandReply nothing = call(SAMPLE_TABLE, {}, "inline_nothing", "{}");
    EXPECT_TRUE(nothing.ok());
    EXPECT_EQ(nothing.text, "null");
}

TEST(CommandTable, AThrowingStepFailsOnlyItsOwnCall) {
    expect_failure(sample("throwing_step", "{}"),
                   "The background task could not complete: the task panicked: disk on fire");
    // The step's own failure passes unchanged, and the next command works normally.
    expect_failure(sample("failing_step", "{}"), "Project not found. Refresh your library.");
    CommandReply after = sample("count_twice", R"({"step":1})");
    EXPECT_TRUE(after.ok()) << after.text;
}

TEST(CommandTable, ManyConcurrentCallsOfOneCommandAllAnswer) {
    constexpr int CALLS = 200;
    int before = g_counter.load();
    std::vector<std::future<CommandReply>> futures;
    CommandEnvironment environment = environment_with_state();
    for (int i = 0; i < CALLS; ++i)
        futures.push_back(*start_call(SAMPLE_TABLE, environment, "count_twice",
                                      "{\"step\":" + std::to_string(i) + "}"));
    for (auto& future : futures) {
        ASSERT_EQ(future.wait_for(std::chrono::seconds(120)), std::future_status::ready);
        CommandReply reply = future.get();
        EXPECT_TRUE(reply.ok()) << reply.text;
    }
    EXPECT_EQ(g_counter.load() - before, 2 * CALLS);
}

TEST(CommandTable, InlineCommandsAnswerWhileTheBlockingPoolIsSaturated) {
    constexpr int HOLDERS = 40;  // more than the blocking pool's threads
    std::latch gate(1);
    g_gate = &gate;
    g_held = 0;
    std::vector<std::future<CommandReply>> held;
    for (int i = 0; i < HOLDERS; ++i)
        held.push_back(*start_call(SAMPLE_TABLE, {}, "hold_blocking_thread", "{}"));
    while (g_held.load() < 32)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    auto inline_reply = start_call(SAMPLE_TABLE, {}, "inline_echo", R"({"text":"still here"})");
    ASSERT_TRUE(inline_reply);
    ASSERT_EQ(inline_reply->wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(inline_reply->get().text, "\"inline still here\"");
    // Argument errors of task commands need no blocking thread either.
    EXPECT_EQ(call(SAMPLE_TABLE, {}, "count_twice", "{}").text,
              "Missing argument \"step\" for command count_twice.");

    gate.count_down();
    for (auto& future : held) {
        ASSERT_EQ(future.wait_for(std::chrono::seconds(120)), std::future_status::ready);
        EXPECT_TRUE(future.get().ok());
    }
    g_gate = nullptr;
}

TEST(CommandTable, ProductionTableIsSortedAndItsNamesAreExposed) {
    EXPECT_TRUE(is_sorted_table(command_table()));
    std::vector<std::string_view> names = command_names();
    ASSERT_EQ(names.size(), command_table().size());
    for (const CommandEntry& entry : command_table())
        EXPECT_EQ(find_command(command_table(), entry.name), &entry);
}

TEST(CommandTable, OnlyThreeCommandsAnswerOnTheDispatchingThread) {
    // They touch memory alone; every other command is a task, so that no lock, file or database
    // wait ever holds the window's thread.
    std::vector<std::string_view> inline_names;
    for (const CommandEntry& entry : command_table())
        if (entry.mode == CommandMode::Inline)
            inline_names.push_back(entry.name);
    EXPECT_EQ(inline_names,
              (std::vector<std::string_view>{"discard_inspector_context", "index_defaults",
                                             "integration_catalog"}));
}

}  // namespace
}  // namespace quillet::commands
