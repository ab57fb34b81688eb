/*
 * Tests the WebView2 set-up step by step and then as a whole: download, signature check,
 * installation and the final look for the runtime. A loopback server supplies the downloads, and
 * shell scripts act as PowerShell and as the installer, leaving files that show what was run and
 * how. FakeSystemRoot produces the child settings that lead the signature check to its script. The
 * tests of hanging children combine a tiny limit with a hold that lets the limit act only after
 * the script has reached a known point, so they do not depend on the speed of the machine.
 */
#include "platform/runtime_setup/setup_worker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/program_version.h"
#include "support/eventually.h"
#include "support/limit_hold.h"
#include "support/loopback_server.h"
#include "support/temp_folder.h"

namespace quillet::platform {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackReply;
using testing::LoopbackRequest;
using testing::LoopbackServer;
using testing::read_bytes;
using testing::TempFolder;

// Small enough to serve a body of exactly the limit and one a byte longer.
constexpr size_t CAP = 100'000;
const std::string NOT_INSTALLER =
    "The download did not contain a Windows installer. Check whether your network blocks "
    "Microsoft's download servers.";
const std::string TOO_LARGE =
    "Microsoft's installer download exceeded the expected size. Please retry.";
const std::string SIGNATURE_FAILED =
    "Windows could not verify a valid Microsoft signature on the WebView2 installer. The "
    "installer was not run. Check your connection, system clock and administrator restrictions, "
    "then retry.";

DownloadSettings download_from(const std::string& url) {
    DownloadSettings settings;
    settings.url = url;
    // Keeps a proxy configured on the test machine out of the way of loopback requests.
    settings.proxy = http::ProxyUse::Never;
    settings.max_bytes = CAP;
    return settings;
}

// Turns the coroutine into a blocking call. run() returns once the loop has no work left, so the
// completion handler has filled `result` before it is read, and `destination` and `result` both
// outlive the coroutine that uses them.
Result<void> download(const std::filesystem::path& destination, DownloadSettings settings) {
    asio::io_context loop(1);
    std::optional<Result<void>> result;
    asio::co_spawn(loop, download_webview2_bootstrapper(destination, std::move(settings)),
                   [&](std::exception_ptr, Result<void> done) { result = std::move(done); });
    loop.run();
    return std::move(*result);
}

// Serves "/size/<n>" as "MZ" padded to n bytes, "/body/<text>", "/status/<code>", "/hop/<n>"
// (a chain of n redirects ending at a valid installer), "/endless" and "/trickle".
void serve(const LoopbackRequest& request, LoopbackReply& reply) {
    std::string path = request.path();
    auto tail = [&](std::string_view prefix) { return path.substr(prefix.size()); };
    if (path.starts_with("/size/")) {
        // n counts the two bytes of "MZ", so "/size/100000" sends them plus 99,998 fillers. It
        // must be at least 2, because the subtraction is unsigned and would wrap around.
        std::string body = "MZ" + std::string(std::stoul(tail("/size/")) - 2, 'x');
        reply.answer(200, "", body);
    } else if (path.starts_with("/body/")) {
        // With nothing after the prefix this is an empty body under status 200.
        reply.answer(200, "", tail("/body/"));
    } else if (path.starts_with("/status/")) {
        // The body begins like a valid installer, so only the status can be the reason for
        // refusing it.
        reply.answer(std::stoi(tail("/status/")), "", "MZ error page");
    } else if (path.starts_with("/hop/")) {
        // "/hop/2" leads to "/hop/1", then "/hop/0", which answers 200: the number is the count of
        // redirects the client has to follow.
        int left = std::stoi(tail("/hop/"));
        if (left == 0)
            reply.answer(200, "", "MZ");
        else
            reply.answer(302, "Location: /hop/" + std::to_string(left - 1) + "\r\n", "");
    } else if (path == "/endless") {
        // No Content-Length is sent, so the client cannot refuse by the header and has to count
        // the bytes as they arrive.
        reply.write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nMZ");
        // Ends when a write fails, which is how the server notices that the client has gone.
        while (reply.write(std::string(16'384, 'x'))) {
        }
    } else if (path == "/trickle") {
        reply.write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nMZ");
        // One byte every 50 ms, about 20 a second: the transfer is never idle for long and stays
        // far below CAP, so only a limit on the total time can end it.
        while (reply.write("x"))
            std::this_thread::sleep_for(50ms);
    }
}

TEST(BootstrapperDownload, SizeContentAndStatusDecideWhatIsSaved) {
    LoopbackServer server(serve);
    TempFolder folder;
    struct Case {
        std::string path;
        std::string failure;  // empty: saved
    };
    // Both limits are inclusive: CAP bytes are saved and CAP + 1 refused, 10 redirects are
    // followed and 11 are not. "MZ" must stand at the very start, so the page that holds it
    // further in is refused like the empty and one-byte bodies.
    const Case cases[] = {
        {"/size/" + std::to_string(CAP), ""},
        {"/size/" + std::to_string(CAP + 1), TOO_LARGE},
        {"/body/", NOT_INSTALLER},
        {"/body/M", NOT_INSTALLER},
        {"/body/<html>MZ</html>", NOT_INSTALLER},
        {"/status/404",
         "Could not download WebView2. Check your internet connection. HTTP status 404 Not Found"},
        {"/status/503",
         "Could not download WebView2. Check your internet connection. HTTP status 503 Service "
         "Unavailable"},
        {"/hop/10", ""},
        {"/hop/11",
         "Could not download WebView2. Check your internet connection. Maximum (10) redirects "
         "followed"},
        {"/endless", TOO_LARGE},
    };
    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.path);
        std::filesystem::path destination = folder.path() / "setup.exe";
        // All cases share one destination, so a file saved by an earlier case would otherwise be
        // taken for the result of this one.
        std::filesystem::remove(destination);
        Result<void> result =
            download(destination, download_from(server.origin() + test_case.path));
        if (test_case.failure.empty()) {
            ASSERT_TRUE(result.has_value()) << result.error();
            std::string saved = read_bytes(destination);
            EXPECT_TRUE(saved.starts_with("MZ"));
            // The only other saved case is the redirect chain, whose last answer is just "MZ".
            EXPECT_EQ(saved.size(), test_case.path.starts_with("/size/") ? CAP : 2u);
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), test_case.failure);
            // A failure leaves no partial file, even for "/endless", where the limit is passed
            // only after much of the body has arrived.
            EXPECT_FALSE(std::filesystem::exists(destination));
        }
    }
    // The line breaks on both sides pin the whole header line, so extra text after the version
    // would fail the test.
    std::string user_agent = "\r\nUser-Agent: Quillet/" + std::string(program_version()) + "\r\n";
    EXPECT_NE(server.requests().at(0).head.find(user_agent), std::string::npos);
}

TEST(BootstrapperDownload, ATrickleEndsAtTheTimeLimit) {
    LoopbackServer server(serve);
    TempFolder folder;
    DownloadSettings settings = download_from(server.origin() + "/trickle");
    // Limits the whole transfer, not the pause between bytes; at this pace only some 20 bytes
    // arrive before it ends.
    settings.total_limit = 1s;
    Result<void> result = download(folder.path() / "setup.exe", settings);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(
        result.error().starts_with("The WebView2 download was interrupted: Operation timed out"))
        << result.error();
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "setup.exe"));
}

// The temporary stream is closed at the end of its statement, so the script is complete before it
// is made executable. Owner execute permission is needed because the file is started directly, by
// way of its "#!" line.
void write_program(const std::filesystem::path& path, const std::string& script) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n" << script;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// A Windows folder whose PowerShell records its folder, arguments and the two child-only
// variables in <root>/record, then runs `behaviour`.
struct FakeSystemRoot {
    TempFolder root;
    // The record is written before `behaviour` runs, so it exists even when the script then fails
    // or hangs. Each argument is followed by a "--" line, which keeps the boundaries visible
    // although the signature script may itself span lines.
    explicit FakeSystemRoot(const std::string& behaviour) {
        write_program(powershell(),
                      "{ pwd; for a in \"$@\"; do printf '%s\\n--\\n' \"$a\"; done\n"
                      "  echo \"$QUILLET_WEBVIEW2_INSTALLER\"; echo \"$PSModulePath\"; } > \"" +
                          (root.path() / "record").string() + "\"\n" + behaviour + "\n");
    }
    // The place below SystemRoot where the signature check looks for PowerShell.
    std::filesystem::path powershell() const {
        return root.path() / "System32/WindowsPowerShell/v1.0/powershell.exe";
    }
    // Starts from a copy of this process's environment, so the script still finds its usual tools
    // through PATH, and changes SystemRoot only in the copy.
    ChildSettings settings() const {
        ChildSettings settings;
        settings.environment = ProcessEnvironment::of_this_process();
        settings.environment->set("SystemRoot", root.path().string());
        return settings;
    }
};

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

TEST(InstallerSignature, TheScriptedPowerShellDecides) {
    // Taken before any child starts, to show at the end that this process's own value was left as
    // it was.
    std::optional<std::string> module_path = variable("PSModulePath");
    for (const auto& [behaviour, passes] :
         {std::pair<std::string, bool>{"exit 0", true}, {"exit 1", false}}) {
        FakeSystemRoot windows(behaviour);
        Result<void> result = verify_installer_signature("/tmp/setup.exe", windows.settings());
        EXPECT_EQ(result.has_value(), passes) << behaviour;
        if (!passes) {
            EXPECT_EQ(result.error(), SIGNATURE_FAILED);
        }
        // In order: the child's working folder, which is SystemRoot itself, the five arguments,
        // and the two variables. The installer's path arrives through its variable and not as an
        // argument, so it needs no quoting inside the command text.
        std::string expected = windows.root.path().string() + "\n-NoLogo\n--\n-NoProfile\n--\n" +
                               "-NonInteractive\n--\n-Command\n--\n" +
                               std::string(signature_script()) + "\n--\n/tmp/setup.exe\n" +
                               windows.powershell().parent_path().string() + "/Modules\n";
        EXPECT_EQ(read_bytes(windows.root.path() / "record"), expected);
    }
    // The variables were the child's alone.
    EXPECT_EQ(std::getenv("QUILLET_WEBVIEW2_INSTALLER"), nullptr);
    EXPECT_EQ(variable("PSModulePath"), module_path);
}

// The script would have passed the installer, so a failure here can only come from the missing
// variable; the absent record shows that PowerShell was not started.
TEST(InstallerSignature, WithoutSystemRootNoChildStarts) {
    FakeSystemRoot windows("exit 0");
    ChildSettings settings = windows.settings();
    settings.environment->remove("SystemRoot");
    Result<void> result = verify_installer_signature("/tmp/setup.exe", settings);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Windows could not locate its signature verification tools.");
    EXPECT_FALSE(std::filesystem::exists(windows.root.path() / "record"));
}

TEST(InstallerSignature, AHungCheckIsKilledWithItsGroupAtTheLimit) {
    TempFolder scratch;
    // The script writes the number to "pid.part" and renames it, so `pid_file` never exists
    // half-written and can be parsed as soon as it is there.
    std::filesystem::path pid_file = scratch.path() / "pid";
    // The grandchild's pid is published once it runs, so that its end proves the group was killed.
    FakeSystemRoot windows("sleep 600 & echo $! > \"" + pid_file.string() + ".part\"; mv \"" +
                           pid_file.string() + ".part\" \"" + pid_file.string() + "\"; wait");
    ChildSettings settings = windows.settings();
    // The limit passes almost at once but acts only once the grandchild runs.
    settings.signature_limit = 1ms;
    // Must stay alive across the call below; without it the 1 ms limit could strike before the
    // grandchild exists, and the test would prove nothing about the group.
    ScopedProcessLimitHold hold(
        testing::process_hold_until([&] { return std::filesystem::exists(pid_file); }));
    Result<void> result = verify_installer_signature("/tmp/setup.exe", settings);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(),
              "Microsoft installer signature verification took too long. Check your connection "
              "and installation restrictions, then retry.");
    ASSERT_TRUE(std::filesystem::exists(pid_file));
    pid_t sleeper = std::stoi(read_bytes(pid_file));
    // Signal 0 only asks whether the process exists. The question is repeated because a killed
    // orphan keeps its pid until its new parent has reaped it.
    EXPECT_TRUE(testing::eventually([&] { return ::kill(sleeper, 0) != 0; }));
}

// The code is shown as a signed number and as the same 32 bits in hexadecimal, padded to eight
// digits: -2147024894 is 4294967296 - 2147024894 = 2147942402, or 0x80070002.
TEST(InstallerExitText, SignedDecimalAndUnsignedHexadecimal) {
    EXPECT_EQ(installer_exit_text(0),
              "Microsoft's installer exited with code 0 (0x00000000), but WebView2 is still "
              "unavailable. Restart Windows if requested. Your administrator may need to allow "
              "WebView2 installation for this account.");
    EXPECT_TRUE(installer_exit_text(-2147024894)
                    .starts_with("Microsoft's installer exited with code -2147024894 "
                                 "(0x80070002), but"));
}

// Answers true once a marker file exists (the scripted installer creates it).
class MarkerProbe final : public WebRuntimeProbe {
public:
    explicit MarkerProbe(std::filesystem::path marker) : m_marker(std::move(marker)) {}
    // Looks at the disk on every call, because the marker is made by another process while the
    // worker is waiting.
    bool webview2_available() const override { return std::filesystem::exists(m_marker); }

private:
    std::filesystem::path m_marker;
};

struct WorkerRun {
    std::vector<std::string> statuses;
    // Stays empty when the channel held no SetupDone, which differs from a Done that carries a
    // failure.
    std::optional<Result<void>> done;
    bool closed = false;
};

// Empties the channel without waiting: it stops at the first moment nothing is queued, whether the
// sender is gone or merely quiet, and `closed` tells which. Call it after the worker has returned,
// or later messages are missed.
WorkerRun drain(SetupChannel& channel) {
    WorkerRun run;
    while (true) {
        auto received = channel.try_receive();
        if (std::holds_alternative<SetupChannel::Waiting>(received)) {
            run.closed = std::get<SetupChannel::Waiting>(received) == SetupChannel::Waiting::Closed;
            return run;
        }
        // Refers into `received`, so the result is moved out before the next turn of the loop
        // replaces it.
        SetupEvent& event = std::get<SetupEvent>(received);
        if (auto* status = std::get_if<SetupStatus>(&event))
            run.statuses.emplace_back(status->text);
        else
            run.done = std::move(std::get<SetupDone>(event).result);
    }
}

// Runs the whole worker once per case and checks three things: the messages it sent, whether the
// installer was started, and that its temporary folder is gone.
TEST(SetupWorker, StepsStatusesAndOutcomes) {
    TempFolder scratch;
    std::filesystem::path marker = scratch.path() / "installed";
    std::filesystem::path ran = scratch.path() / "installer-ran";
    std::filesystem::path ran_in = scratch.path() / "installer-folder";
    // Whether the installer has written the whole line of a record.
    auto recorded = [](const std::filesystem::path& record) {
        return read_bytes(record).ends_with('\n');
    };
    // The served installer is a shell script that begins with "MZ"; it records its arguments and
    // the name of the folder it was saved in.
    auto installer = [&](const std::string& then) {
        // "MZ=1" is an ordinary shell assignment, so the same file passes the download's check for
        // "MZ" and runs as a script. The folder record is written after the arguments, so once it
        // is complete both are.
        return "MZ=1\necho \"$@\" > \"" + ran.string() + "\"\nbasename \"$(dirname \"$0\")\" > \"" +
               ran_in.string() + "\"\n" + then + "\n";
    };
    // Exits with 0 but leaves no runtime behind, which must count as a failure.
    std::string install_fails = installer("exit 0");
    // Exits with 3 but creates the marker, which must count as success: the probe decides, not the
    // exit code.
    std::string install_works = installer("touch \"" + marker.string() + "\"; exit 3");
    std::string install_hangs = installer("sleep 600");
    LoopbackServer server([&](const LoopbackRequest& request, LoopbackReply& reply) {
        std::string path = request.path();
        if (path == "/fails")
            reply.answer(200, "", install_fails);
        else if (path == "/works")
            reply.answer(200, "", install_works);
        else if (path == "/hangs")
            reply.answer(200, "", install_hangs);
        else
            reply.answer(404, "", "");
    });
    // The statuses in the order of the steps; each case expects the first few of them.
    const std::vector<std::string> all = {
        std::string(STATUS_DOWNLOADING), std::string(STATUS_VERIFYING),
        std::string(STATUS_INSTALLING), std::string(STATUS_CHECKING)};
    struct Case {
        std::string path;
        std::string signature;
        size_t statuses;
        std::string failure;  // empty: success
        bool installer_ran;
    };
    // The status count shows where the worker stopped: a failed download after 1, a refused
    // signature after 2, an installer that hangs after 3. Only a run that gets as far as looking
    // for the runtime reports all 4.
    const Case cases[] = {
        {"/works", "exit 0", 4, "", true},
        {"/fails", "exit 0", 4, installer_exit_text(0), true},
        {"/fails", "exit 1", 2, SIGNATURE_FAILED, false},
        {"/hangs", "exit 0", 3,
         "WebView2 installation took too long. Check your connection and installation "
         "restrictions, then retry.",
         true},
        {"/missing", "exit 0", 1,
         "Could not download WebView2. Check your internet connection. HTTP status 404 Not Found",
         false},
    };
    MarkerProbe probe(marker);
    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.path + " " + test_case.signature);
        // Traces of the previous case would otherwise pass for this one's: a leftover marker makes
        // the probe answer true at once.
        std::filesystem::remove(marker);
        std::filesystem::remove(ran);
        std::filesystem::remove(ran_in);
        FakeSystemRoot windows(test_case.signature);
        TempFolder temp_parent;
        SetupSettings settings;
        settings.download = download_from(server.origin() + test_case.path);
        settings.children = windows.settings();
        settings.children.installer_interpreter = "/bin/sh";
        // An installer that ends by itself gets a minute, ample for a shell to start on a
        // loaded machine. The one meant to hang runs under a limit that passes almost at once
        // but acts only once the installer has recorded its arguments and folder.
        settings.children.installer_limit = test_case.path == "/hangs" ? 1ms : 60s;
        // Declared inside the loop so that a hold made for the hanging installer ends with its
        // case and cannot affect the limits of the next one.
        std::optional<ScopedProcessLimitHold> hold;
        if (test_case.path == "/hangs")
            hold.emplace(testing::process_hold_until([&] { return recorded(ran_in); }));
        settings.temp_parent = temp_parent.path();
        // How long to look for the runtime after the installer has ended. "/fails" uses up the
        // whole 300 ms, at one look every 50 ms, so a short wait keeps the test quick.
        settings.runtime_wait = 300ms;
        settings.runtime_probe_interval = 50ms;
        settings.probe = &probe;
        auto channel = std::make_shared<SetupChannel>();
        // Called directly, not on a thread of its own, so it has finished when the channel is
        // drained. The temporary sender is gone by then too, which is why `closed` must be true.
        webview2_setup_thread(SetupSender(channel), settings);
        WorkerRun run = drain(*channel);
        EXPECT_TRUE(run.closed);
        EXPECT_EQ(run.statuses,
                  std::vector<std::string>(all.begin(), all.begin() + test_case.statuses));
        ASSERT_TRUE(run.done.has_value());
        if (test_case.failure.empty()) {
            EXPECT_TRUE(run.done->has_value()) << run.done->error();
        } else {
            ASSERT_FALSE(run.done->has_value());
            EXPECT_EQ(run.done->error(), test_case.failure);
        }
        // For the refused signature this is the main point: the file was downloaded but must not
        // have been run.
        EXPECT_EQ(std::filesystem::exists(ran), test_case.installer_ran);
        if (test_case.installer_ran) {
            EXPECT_EQ(read_bytes(ran), "/silent /install\n");
            // The temporary set-up folder: "quillet-webview2-" and 6 random characters.
            EXPECT_THAT(read_bytes(ran_in),
                        ::testing::MatchesRegex("quillet-webview2-[A-Za-z0-9]{6}\n"));
        }
        // The temporary set-up folder is gone on every path.
        EXPECT_TRUE(std::filesystem::is_empty(temp_parent.path()));
    }
}

}  // namespace
}  // namespace quillet::platform
