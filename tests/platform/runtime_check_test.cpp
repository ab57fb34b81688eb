/*
 * Tests how an installed WebView2 runtime is found, tried and, after a prompt, set up, using real
 * folders but a scripted environment, probe, dialog and worker. Flow ties the scripted parts
 * together: a test fills in answers and folders, calls run(), then reads what the parts recorded.
 * The probe reads the same environment table that the check writes, so pointing the variable at a
 * folder can turn its answer to true. ScriptedPrompts is both the prompt and the dialog's
 * controls, and it drives the dialog state in a plain loop, without a window or a real timer.
 */
#include "platform/runtime_setup/runtime_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace quillet::platform {
namespace {

using testing::TempFolder;

// A version is exactly four dot-separated runs of digits, each fitting 32 unsigned bits:
// 4294967295 passes and 4294967296 does not. Leading zeros are accepted and do not count, so
// "0120" equals 120, while a sign or an empty part gives nullopt.
TEST(RuntimeVersion, FourUnsignedParts) {
    // The 20-digit case is beyond 64 bits as well, so reading into a wider integer and comparing
    // afterwards is not enough; overflow of the wider type must be refused too.
    const std::pair<const char*, std::optional<RuntimeVersion>> cases[] = {
        {"120.0.2210.91", RuntimeVersion{120, 0, 2210, 91}},
        {"0120.0.0.0", RuntimeVersion{120, 0, 0, 0}},
        {"4294967295.0.0.1", RuntimeVersion{4294967295u, 0, 0, 1}},
        {"120.0.2210", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"120.0.2210.x", std::nullopt},
        {"+1.0.0.0", std::nullopt},
        {"1..2.3", std::nullopt},
        {"1.2.3.", std::nullopt},
        {"4294967296.0.0.0", std::nullopt},
        {"99999999999999999999.0.0.0", std::nullopt},
    };
    for (const auto& [name, version] : cases)
        EXPECT_EQ(parse_runtime_version(name), version) << name;
}

// A private environment table.
class TableEnvironment final : public EnvironmentAccess {
public:
    // Unset (nullopt) and set to an empty string are different answers; the cases that restore the
    // variable's previous value depend on that.
    std::optional<std::string> get(std::string_view name) const override {
        auto found = values.find(std::string(name));
        if (found == values.end())
            return std::nullopt;
        return found->second;
    }
    void set(std::string_view name, std::string_view value) override {
        values[std::string(name)] = std::string(value);
        changes.push_back(std::string(name) + "=" + std::string(value));
    }
    // The removal is logged even when the name was not in the table, so `changes` lists the calls
    // made, not their effects.
    void remove(std::string_view name) override {
        values.erase(std::string(name));
        changes.push_back("-" + std::string(name));
    }
    // Tests fill this map directly, past set(), so starting values leave no entry in `changes`.
    std::map<std::string, std::string> values;
    std::vector<std::string> changes;
};

void make_runtime(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    std::ofstream(folder / RUNTIME_PROGRAM) << "MZ";
}

TEST(RuntimeCandidates, RootsOrderAndIgnoredFolders) {
    TempFolder disk;
    auto root = [&](const char* name) {
        return disk.path() / name / "Microsoft/EdgeWebView/Application";
    };
    TableEnvironment environment;
    // LOCALAPPDATA holds a relative path here, and such a value must yield no root at all.
    environment.values = {{"ProgramFiles(x86)", (disk.path() / "x86").string()},
                          {"ProgramFiles", (disk.path() / "pf").string()},
                          {"LOCALAPPDATA", "relative/local"}};
    make_runtime(root("x86") / "99.9.9.9");
    make_runtime(root("x86") / "120.0.2210.91");
    make_runtime(root("pf") / "120.0.2210.91");
    // The leading zero counts for nothing in the ordering, but the candidate keeps the folder's
    // own spelling, since the path has to exist on disk.
    make_runtime(root("pf") / "0121.0.0.0");
    // Each of these holds a program, so only the name can be the reason for leaving it out.
    for (const char* bad :
         {"120.0.2210", "1.2.3.4.5", "120.0.2210.x", "+1.0.0.0", "1..2.3", "4294967296.0.0.0"})
        make_runtime(root("pf") / bad);
    std::filesystem::create_directories(root("pf") / "200.0.0.0");  // no program inside
    make_runtime(disk.path() / "elsewhere");
    // By its name this would be the newest candidate, and the program can be reached through the
    // link, yet a version folder that is itself a link is skipped. Only the program file may be a
    // link.
    std::filesystem::create_directory_symlink(disk.path() / "elsewhere", root("pf") / "300.0.0.0");
    std::filesystem::create_directories(root("x86") / "130.0.0.0");  // program is a link: kept
    std::filesystem::create_symlink(disk.path() / "elsewhere" / RUNTIME_PROGRAM,
                                    root("x86") / "130.0.0.0" / RUNTIME_PROGRAM);
    // A complete runtime does exist under the relative root, so its absence from the results
    // cannot be put down to a missing folder.
    make_runtime(std::filesystem::path("relative/local/Microsoft/EdgeWebView/Application/1.0.0.0"));

    std::vector<std::filesystem::path> roots = runtime_roots(environment);
    EXPECT_EQ(roots, (std::vector<std::filesystem::path>{root("x86"), root("pf")}));
    std::vector<std::filesystem::path> found;
    for (const RuntimeCandidate& candidate : find_runtime_candidates(roots))
        found.push_back(candidate.folder);
    EXPECT_EQ(found, (std::vector<std::filesystem::path>{
                         root("x86") / "130.0.0.0", root("pf") / "0121.0.0.0",
                         root("x86") / "120.0.2210.91", root("pf") / "120.0.2210.91",
                         root("x86") / "99.9.9.9"}));
    // This tree was made below the current directory, outside `disk`, so it has to be removed by
    // hand.
    std::filesystem::remove_all("relative");
}

// Answers true when the variable names one of the working folders, or once `installed` is set.
class ScriptedProbe final : public WebRuntimeProbe {
public:
    explicit ScriptedProbe(const EnvironmentAccess& environment) : m_environment(environment) {}
    bool webview2_available() const override {
        ++asked;
        auto folder = m_environment.get(RUNTIME_FOLDER_VARIABLE);
        // With `installed` unset, an unset variable means false. The folder is compared as text,
        // so `working` must hold the same spelling that the check writes into the variable.
        return installed || (folder && working.contains(*folder));
    }
    std::set<std::string> working;
    bool installed = false;
    mutable int asked = 0;

private:
    // Not owned: the table must outlive the probe, and changes made to it later are seen by the
    // next call.
    const EnvironmentAccess& m_environment;
};

// Prompts that answer from a script and a dialog that drives the state until it may close,
// pressing Close on every tick to show that it is refused while the worker runs.
class ScriptedPrompts final : public SetupPrompts, public SetupDialogControls {
public:
    // Records the question, then hands out the next scripted answer. When the script runs out the
    // answer is No, so a retry loop that asks more often than expected ends instead of running
    // forever.
    PromptAnswer ask(std::string_view text, PromptIcon icon) override {
        asked.emplace_back(std::string(text), icon);
        if (answers.empty())
            return PromptAnswer::No;
        PromptAnswer answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
    // Plays the dialog from creation to closing. A non-zero `display_failure` returns before
    // on_created(), so in that case the state is never driven and no control is touched.
    int32_t show_progress(SetupDialogState& state) override {
        if (display_failure != 0)
            return display_failure;
        // Assigned, not appended: `contents` shows the last attempt only, while `close_enabled`
        // keeps growing over all attempts.
        contents = {std::string(DIALOG_FIRST_CONTENT)};
        state.on_created(*this);
        // The only way out is post_close_click(), called by the state, so a state that never
        // reaches an outcome would keep this loop spinning.
        while (!close_clicked) {
            // The flag can only go from true to false: one Close accepted without an outcome
            // spoils it for the rest of the test.
            if (state.on_button() == SetupDialogState::ButtonAnswer::Close)
                refused_until_outcome = refused_until_outcome && state.outcome().has_value();
            state.on_timer(*this);
        }
        // Reset for the next attempt, whose loop would otherwise be skipped without a single tick.
        close_clicked = false;
        return 0;
    }
    void set_content(std::string_view text) override { contents.emplace_back(text); }
    void enable_close(bool enabled) override { close_enabled.push_back(enabled); }
    void start_marquee(std::chrono::milliseconds interval) override { marquee = interval; }
    void post_close_click() override { close_clicked = true; }

    std::vector<PromptAnswer> answers;
    std::vector<std::pair<std::string, PromptIcon>> asked;
    std::vector<std::string> contents;
    std::vector<bool> close_enabled;
    std::chrono::milliseconds marquee{0};
    bool close_clicked = false;
    bool refused_until_outcome = true;
    int32_t display_failure = 0;
};

// The fixture for one check. `probe` refers to this Flow's own `environment`, so both must stay
// together.
struct Flow {
    TableEnvironment environment;
    ScriptedProbe probe{environment};
    ScriptedPrompts prompts;
    std::vector<std::filesystem::path> verified;
    std::set<std::filesystem::path> signed_ok;
    int workers = 0;
    std::function<void(SetupSender&, ScriptedProbe&)> worker =
        [](SetupSender& sender, ScriptedProbe&) { sender.send(SetupDone{fail("boom")}); };

    // The worker runs inside the start callback on the calling thread, so whatever it sends is
    // already in the channel when the callback returns, and the tests need no waiting. The
    // callbacks capture `this`, which is fine because the check lives only as long as this call.
    bool run() {
        RuntimeCheck check{probe, prompts, environment,
                           [this](const std::filesystem::path& program) -> Result<void> {
                               // Recorded before the decision, so rejected programs are counted
                               // too.
                               verified.push_back(program);
                               if (signed_ok.contains(program))
                                   return {};
                               return fail("unsigned");
                           },
                           [this](SetupSender sender) {
                               ++workers;
                               worker(sender, probe);
                           }};
        return ensure_webview2_runtime(check);
    }
};

TEST(RuntimeCheck, StandardFolderCopiesAndTheVariable) {
    TempFolder disk;
    std::filesystem::path root = disk.path() / "Microsoft/EdgeWebView/Application";
    for (const char* version : {"3.0.0.0", "2.0.0.0", "1.0.0.0"})
        make_runtime(root / version);
    // previous: the variable's value before the check (none: unset).
    struct Case {
        std::optional<std::string> previous;
        bool third_works;
        std::optional<std::string> after;
        // How many programs reach the signature check.
        size_t verified;
    };
    const Case cases[] = {
        // 3.0 fails the signature, 2.0 passes but the loader still finds nothing, 1.0 works.
        {std::nullopt, true, (root / "1.0.0.0").string(), 3},
        {"", true, (root / "1.0.0.0").string(), 3},
        {std::nullopt, false, std::nullopt, 3},
        {"", false, "", 3},
        // A folder named by the user is never searched nor changed.
        {"/chosen", true, "/chosen", 0},
    };
    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.previous.value_or("<unset>"));
        Flow flow;
        flow.environment.values["ProgramFiles"] = disk.path().string();
        if (test_case.previous)
            flow.environment.values[std::string(RUNTIME_FOLDER_VARIABLE)] = *test_case.previous;
        flow.signed_ok = {root / "2.0.0.0" / RUNTIME_PROGRAM, root / "1.0.0.0" / RUNTIME_PROGRAM};
        if (test_case.third_works)
            flow.probe.working = {(root / "1.0.0.0").string()};
        bool result = flow.run();
        EXPECT_EQ(result,
                  test_case.after.has_value() && *test_case.after == (root / "1.0.0.0").string());
        EXPECT_EQ(flow.verified.size(), test_case.verified);
        EXPECT_EQ(flow.environment.get(RUNTIME_FOLDER_VARIABLE), test_case.after);
        // No answers are scripted, so a prompt gets No and even the failing cases start no worker.
        EXPECT_EQ(flow.workers, 0);
        // Stronger than comparing the final value: a change that was later undone would show up
        // here.
        if (test_case.previous == "/chosen") {
            EXPECT_TRUE(flow.environment.changes.empty());
        }
    }
}

// Yes, Yes, No means two attempts and three prompts. The first prompt is the plain offer; the
// other two carry the reason of the attempt before them.
TEST(RuntimeCheck, PromptLoopRetriesWithTheReasonUntilNo) {
    Flow flow;
    flow.prompts.answers = {PromptAnswer::Yes, PromptAnswer::Yes, PromptAnswer::No};
    flow.worker = [](SetupSender& sender, ScriptedProbe&) {
        sender.send(SetupStatus{STATUS_DOWNLOADING});
        sender.send(
            SetupDone{fail("Could not download WebView2. Check your internet connection. x")});
    };
    EXPECT_FALSE(flow.run());
    EXPECT_EQ(flow.workers, 2);
    ASSERT_EQ(flow.prompts.asked.size(), 3u);
    EXPECT_EQ(flow.prompts.asked[0], std::pair(std::string(FIRST_PROMPT), PromptIcon::Information));
    std::string retry =
        "WebView2 setup could not complete.\n\nCould not download WebView2. Check your internet "
        "connection. x\n\nCheck your internet connection and any installation restrictions, then "
        "select Yes to retry. Select No to close Quillet.";
    EXPECT_EQ(flow.prompts.asked[1], std::pair(retry, PromptIcon::Error));
    EXPECT_EQ(flow.prompts.asked[2], flow.prompts.asked[1]);
    // Every attempt starts from "Preparing setup…"; Close is off until the outcome.
    EXPECT_EQ(flow.prompts.contents, (std::vector<std::string>{std::string(DIALOG_FIRST_CONTENT),
                                                               std::string(STATUS_DOWNLOADING)}));
    EXPECT_EQ(flow.prompts.close_enabled, (std::vector<bool>{false, true, false, true}));
    EXPECT_EQ(flow.prompts.marquee, MARQUEE_INTERVAL);
    EXPECT_TRUE(flow.prompts.refused_until_outcome);
}

TEST(RuntimeCheck, OutcomesOfAnAttempt) {
    const std::string still_missing =
        "Setup finished, but WebView2 is still unavailable for this Windows account. Restart "
        "Windows if requested, or ask your administrator whether runtime installation is blocked.";
    struct Case {
        const char* name;
        std::function<void(SetupSender&, ScriptedProbe&)> worker;
        // Returned by show_progress() as it is. The message prints it as unsigned 32-bit
        // hexadecimal, so -2147467259 becomes 0x80004005.
        int32_t display_failure;
        std::optional<std::string> retry_reason;  // none: the check returns true
    };
    // A successful Done is not enough: the probe has the last word, which is why "success without
    // runtime" still ends in a retry prompt while "installed" returns true.
    const Case cases[] = {
        {"installed",
         [](SetupSender& sender, ScriptedProbe& probe) {
             probe.installed = true;
             sender.send(SetupDone{{}});
         },
         0, std::nullopt},
        {"success without runtime",
         [](SetupSender& sender, ScriptedProbe&) { sender.send(SetupDone{{}}); }, 0, still_missing},
        {"closed without Done", [](SetupSender&, ScriptedProbe&) {}, 0,
         "The setup worker stopped unexpectedly. Please retry."},
        {"display failure", [](SetupSender& sender, ScriptedProbe&) { sender.send(SetupDone{{}}); },
         -2147467259, "Windows could not display setup progress (0x80004005). Please retry."},
        // A worker that ends by a fault, not by returning, never sends Done.
        {"worker fault", [](SetupSender&, ScriptedProbe&) { throw std::runtime_error("fault"); }, 0,
         "The setup worker stopped unexpectedly."},
    };
    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        Flow flow;
        flow.worker = test_case.worker;
        flow.prompts.display_failure = test_case.display_failure;
        flow.prompts.answers = {PromptAnswer::Yes, PromptAnswer::No};
        EXPECT_EQ(flow.run(), !test_case.retry_reason.has_value());
        // The "installed" case needs no second prompt, so its scripted No stays unused.
        if (test_case.retry_reason) {
            ASSERT_EQ(flow.prompts.asked.size(), 2u);
            EXPECT_EQ(flow.prompts.asked[1].first, retry_prompt(*test_case.retry_reason));
        }
    }
}

TEST(RuntimeCheck, NoOrALateRuntimeStartsNoWorker) {
    Flow declined;
    EXPECT_FALSE(declined.run());
    EXPECT_EQ(declined.workers, 0);

    // The runtime arrived while the first prompt was open.
    Flow arrived;
    arrived.prompts.answers = {PromptAnswer::Yes};
    // Answers false until a prompt has been recorded. The first look therefore fails, the user
    // says Yes, and the look taken after that answer succeeds before any worker is started.
    struct LateProbe final : WebRuntimeProbe {
        const ScriptedPrompts& prompts;
        explicit LateProbe(const ScriptedPrompts& p) : prompts(p) {}
        bool webview2_available() const override { return !prompts.asked.empty(); }
    } late(arrived.prompts);
    RuntimeCheck check{late, arrived.prompts, arrived.environment,
                       [](const std::filesystem::path&) -> Result<void> { return {}; },
                       [&](SetupSender) { ++arrived.workers; }};
    EXPECT_TRUE(ensure_webview2_runtime(check));
    EXPECT_EQ(arrived.workers, 0);
}

// Drives the state by hand, without on_created(), so `close_enabled` has no leading false as it
// does in the full flow.
TEST(SetupDialogState, CloseIsRefusedUntilTheOutcomeAndLateMessagesAreIgnored) {
    auto channel = std::make_shared<SetupChannel>();
    SetupDialogState state(channel);
    ScriptedPrompts controls;
    {
        // The sender dies at the end of this block and closes the channel. The tick after it must
        // keep "late failure" and not replace it with the message for a worker that stopped
        // without Done.
        SetupSender sender(channel);
        state.on_timer(controls);  // nothing yet
        EXPECT_EQ(state.on_button(), SetupDialogState::ButtonAnswer::KeepOpen);
        sender.send(SetupStatus{STATUS_VERIFYING});
        sender.send(SetupDone{fail("late failure")});
        sender.send(SetupStatus{STATUS_CHECKING});
        // One tick takes in both the status and the outcome. The status sent after Done is never
        // shown, so `contents` ends with STATUS_VERIFYING alone.
        state.on_timer(controls);
    }
    EXPECT_EQ(state.on_button(), SetupDialogState::ButtonAnswer::Close);
    ASSERT_FALSE(state.outcome()->has_value());
    EXPECT_EQ(state.outcome()->error(), "late failure");
    state.on_timer(controls);  // the outcome is kept; the rest is ignored
    EXPECT_EQ(controls.contents, std::vector<std::string>{std::string(STATUS_VERIFYING)});
    EXPECT_EQ(controls.close_enabled, std::vector<bool>{true});
    EXPECT_TRUE(controls.close_clicked);
}

}  // namespace
}  // namespace quillet::platform
