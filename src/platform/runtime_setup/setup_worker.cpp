// The set-up worker: channel, signature test, download and the worker's sequence of steps.
#include "platform/runtime_setup/setup_worker.h"

#include <fcntl.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_awaitable.hpp>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "base/fs.h"
#include "base/os_error.h"
#include "base/program_version.h"
#include "base/temporary_folder.h"

namespace quillet::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Fetches the WebView2 installer into a temporary folder, has its signature tested, runs it and
// then polls until the loader finds a runtime. webview2_setup_thread is the outer layer: it runs
// webview2_setup_worker and sends the worker's result as the last event. The worker's steps depend
// on their order, and a failed step returns at once, so the installer is not started unless the
// signature test succeeded. Progress travels through SetupChannel, a queue under a mutex that the
// worker's thread fills through a SetupSender and the dialog's thread empties without waiting.
constexpr std::string_view SIGNATURE_STEP = "Microsoft installer signature verification";
constexpr std::string_view INSTALLER_STEP = "WebView2 installation";

// Lines of the signature test. The signer's organisation is read from the parsed subject (the
// DER form of the name), never searched for in a formatted subject text, where a quoted common
// name could carry "O=Microsoft Corporation" as well.
constexpr std::string_view SIGNATURE_SCRIPT = R"(
$ErrorActionPreference = 'Stop'
$signature = Get-AuthenticodeSignature -LiteralPath $env:QUILLET_WEBVIEW2_INSTALLER
if ($signature.Status -ne 'Valid' -or $null -eq $signature.SignerCertificate) {
    exit 1
}
$der = $signature.SignerCertificate.SubjectName.RawData
$script:at = 0
function Read-Head([int]$tag) {
    if ($der[$script:at] -ne $tag) { throw 'unexpected name encoding' }
    $length = [int]$der[$script:at + 1]
    $script:at += 2
    if ($length -ge 0x80) {
        $count = $length - 0x80
        $length = 0
        for ($k = 0; $k -lt $count; $k++) { $length = $length * 256 + $der[$script:at]; $script:at++ }
    }
    return $length
}
$organisations = @()
$nameEnd = (Read-Head 0x30) + $script:at
while ($script:at -lt $nameEnd) {
    $setEnd = (Read-Head 0x31) + $script:at
    while ($script:at -lt $setEnd) {
        $null = Read-Head 0x30
        $oidLength = Read-Head 0x06
        $oid = [BitConverter]::ToString($der, $script:at, $oidLength)
        $script:at += $oidLength
        $tag = $der[$script:at]
        $valueLength = Read-Head $tag
        $bytes = New-Object byte[] $valueLength
        [Array]::Copy($der, $script:at, $bytes, 0, $valueLength)
        $script:at += $valueLength
        if ($oid -eq '55-04-0A') {
            if ($tag -eq 0x1E) { $organisations += [Text.Encoding]::BigEndianUnicode.GetString($bytes) }
            else { $organisations += [Text.Encoding]::UTF8.GetString($bytes) }
        }
    }
}
if ($organisations -cnotcontains 'Microsoft Corporation') {
    exit 1
}
exit 0
)";

// The temporary set-up folder in `parent` (the system's temporary folder when empty), removed
// with its contents when the worker returns.
Result<TemporaryFolder> make_setup_folder(const std::filesystem::path& parent) {
    std::filesystem::path base = parent;
    // The error_code form is used so that a missing temporary folder becomes a failure text for
    // the prompt instead of an exception.
    if (base.empty()) {
        std::error_code error;
        base = std::filesystem::temp_directory_path(error);
        if (error)
            return fail("Could not create a temporary setup folder: " + error.message());
    }
    auto folder = TemporaryFolder::create(base, SETUP_FOLDER_PREFIX);
    if (!folder)
        return fail("Could not create a temporary setup folder: " + folder.error());
    return std::move(*folder);
}

Result<void> save_body(const std::filesystem::path& destination, std::string_view body) {
    const std::string failed = "Could not save the WebView2 installer: ";
    // The mode includes the owner's execute bit because the worker later starts this very file as
    // a program.
    auto file = open_no_follow(destination.string(), O_WRONLY | O_CREAT | O_TRUNC, 0700);
    if (!file)
        return fail(failed + file.error());
    if (auto written = write_all(file->get(), body); !written)
        return fail(failed + written.error());
    // Closed by hand, since some write errors surface only at close and a destructor would lose
    // them. release() gives up ownership first, so the descriptor is not closed twice. The file
    // must be closed before it is run: Linux refuses to execute a file that is open for writing.
    if (::close(file->release()) != 0)
        return fail(failed + last_os_error_text());
    return {};
}

// Returns a value of its own, so verify_installer_signature can add variables for its child
// without changing the settings or this process.
ProcessEnvironment child_environment(const ChildSettings& settings) {
    return settings.environment ? *settings.environment : ProcessEnvironment::of_this_process();
}

}  // namespace

void SetupChannel::send(SetupEvent event) {
    std::lock_guard lock(m_mutex);
    // Events sent after the close are dropped, so nothing can follow once the receiver has been
    // told Closed.
    if (!m_closed)
        m_events.push_back(std::move(event));
}

void SetupChannel::close() {
    std::lock_guard lock(m_mutex);
    m_closed = true;
}

// Queued events go out before the closed flag is looked at. With SetupDone queued and the channel
// closed, the first call returns SetupDone and the next one Closed; the other order would lose the
// result.
std::variant<SetupEvent, SetupChannel::Waiting> SetupChannel::try_receive() {
    std::lock_guard lock(m_mutex);
    if (!m_events.empty()) {
        SetupEvent event = std::move(m_events.front());
        m_events.pop_front();
        return event;
    }
    return m_closed ? Waiting::Closed : Waiting::Nothing;
}

// Closing here covers an exception that unwinds the thread's body as well: the dialog then sees
// Closed and can end instead of polling forever. A sender built with nullptr has nothing to close.
SetupSender::~SetupSender() {
    if (m_channel)
        m_channel->close();
}

void SetupSender::send(SetupEvent event) const {
    if (m_channel)
        m_channel->send(std::move(event));
}

std::string_view signature_script() {
    return SIGNATURE_SCRIPT;
}

// Runs the script in a PowerShell child and accepts exit code 0 alone. The script tests two
// things: the signature status must be Valid, and the signer's organisation must match exactly,
// including case.
Result<void> verify_installer_signature(const std::filesystem::path& executable,
                                        const ChildSettings& settings) {
    ProcessEnvironment environment = child_environment(settings);
    std::optional<std::string> system_root = environment.get("SystemRoot");
    // Without this variable the full path of PowerShell cannot be built, and the test fails rather
    // than being skipped.
    if (!system_root)
        return fail("Windows could not locate its signature verification tools.");
    std::filesystem::path powershell =
        std::filesystem::path(*system_root) / "System32/WindowsPowerShell/v1.0/powershell.exe";
    // The path travels in a variable, not in the command text, so quotes or spaces in it are never
    // parsed as script.
    environment.set("QUILLET_WEBVIEW2_INSTALLER", executable.string());
    // Replaces the inherited module path with the folder next to powershell.exe, so the caller's
    // own value does not decide where modules are looked up.
    environment.set("PSModulePath", (powershell.parent_path() / "Modules").string());
    ProcessCommand command{
        powershell.string(),
        {"-NoLogo", "-NoProfile", "-NonInteractive", "-Command", std::string(SIGNATURE_SCRIPT)},
        *system_root,
        std::move(environment)};
    // A command that gives no exit code leaves here with the error text of run_with_timeout; one
    // that ends with a code other than 0 gets the text below.
    int code = TRY(run_with_timeout(command, settings.signature_limit, SIGNATURE_STEP));
    if (code != 0) {
        return fail(
            "Windows could not verify a valid Microsoft signature on the WebView2 installer. The "
            "installer was not run. Check your connection, system clock and administrator "
            "restrictions, then retry.");
    }
    return {};
}

// Both parameters are taken by value because a coroutine can outlive the caller's expression;
// references could dangle after the first suspension. The body is collected in memory and reaches
// the disk only after the status and content tests.
asio::awaitable<Result<void>> download_webview2_bootstrapper(std::filesystem::path destination,
                                                             DownloadSettings settings) {
    // Room for the largest body is reserved up front, so the buffer never moves (growing it would
    // briefly hold the body twice); the system backs only the pages that the body fills.
    auto body = std::make_shared<std::string>();
    body->reserve(settings.max_bytes);
    http::Options options;
    options.user_agent = "Quillet/" + std::string(program_version());
    options.connect_limit = settings.connect_limit;
    options.total_limit = settings.total_limit;
    options.redirects = http::FollowRedirects::Yes;
    options.max_redirects = settings.max_redirects;
    // Keep this equal to the reserved size: a larger limit would let the buffer grow and move.
    options.body_limit = settings.max_bytes;
    options.ca_file = settings.ca_file;
    options.proxy = settings.proxy;
    options.body_sink = [body](std::string_view chunk) { body->append(chunk); };
    // Named, not temporaries: GCC 12 destroys a temporary of a co_await expression twice.
    http::Request request{http::Method::Get, settings.url, {}, {}};
    http::Outcome outcome =
        co_await http::send(std::move(request), std::move(options), asio::use_awaitable);
    // The HTTP thread may drop its copy of the sink later; the buffer goes with this call.
    std::string content = std::move(*body);
    if (!outcome) {
        const http::Failure& failure = outcome.error();
        // There is no default branch, so a compiler can warn when a new kind is added. NoResponse
        // and Cancelled share the general text after the switch.
        switch (failure.kind) {
            case http::FailureKind::Setup:
                co_return fail("Could not prepare Microsoft's download: " + failure.detail);
            case http::FailureKind::BodyTooLarge:
                co_return fail(
                    "Microsoft's installer download exceeded the expected size. Please retry.");
            case http::FailureKind::BodyRead:
                co_return fail("The WebView2 download was interrupted: " + failure.detail);
            case http::FailureKind::NoResponse:
            case http::FailureKind::Cancelled:
                break;
        }
        co_return fail("Could not download WebView2. Check your internet connection. " +
                       failure.detail);
    }
    // Other statuses outside this range go on to the content test.
    if (outcome->status >= 400 && outcome->status <= 599) {
        co_return fail("Could not download WebView2. Check your internet connection. HTTP status " +
                       std::to_string(outcome->status) + " " +
                       std::string(http::status_reason(outcome->status)));
    }
    // Windows programs begin with these two bytes. This catches, for example, a network's login
    // page delivered with status 200, and an empty body too. It is only a quick filter with a
    // clearer message; the signature test decides.
    if (!content.starts_with("MZ")) {
        co_return fail(
            "The download did not contain a Windows installer. Check whether your network blocks "
            "Microsoft's download servers.");
    }
    co_return save_body(destination, content);
}

// The buffer holds eight digits and the closing zero. The cast makes negative codes print as their
// 32-bit pattern: 1603 gives 0x00000643 and -2147467259 gives 0x80004005.
std::string installer_exit_text(int32_t code) {
    char hexadecimal[9];
    std::snprintf(hexadecimal, sizeof hexadecimal, "%08" PRIX32, static_cast<uint32_t>(code));
    return "Microsoft's installer exited with code " + std::to_string(code) + " (0x" + hexadecimal +
           "), but WebView2 is still unavailable. Restart Windows if requested. Your "
           "administrator may need to allow WebView2 installation for this account.";
}

void report_setup_status(const SetupSender& sender) {
    sender.send(SetupStatus{STATUS_CHECKING});
}

Result<void> webview2_setup_worker(const SetupSender& sender, const SetupSettings& settings) {
    // Declared first so that it outlives every later step: the folder must exist while the
    // installer runs from it, and it stays until the final wait is over.
    TemporaryFolder folder = TRY(make_setup_folder(settings.temp_parent));
    std::filesystem::path bootstrapper = std::filesystem::path(folder.path()) / BOOTSTRAPPER_FILE;

    sender.send(SetupStatus{STATUS_DOWNLOADING});
    {
        // A private single-threaded event loop for the download, discarded afterwards.
        asio::io_context loop(1);
        std::optional<Result<void>> downloaded;
        asio::co_spawn(
            loop, download_webview2_bootstrapper(bootstrapper, settings.download),
            [&](std::exception_ptr, Result<void> result) { downloaded = std::move(result); });
        // Runs the download on this thread and returns when the loop has no work left, so the
        // handler can write to the local variable without a lock.
        loop.run();
        if (!downloaded)
            return fail("Could not prepare the download: the download did not finish");
        TRY(std::move(*downloaded));
    }

    sender.send(SetupStatus{STATUS_VERIFYING});
    TRY(verify_installer_signature(bootstrapper, settings.children));

    sender.send(SetupStatus{STATUS_INSTALLING});
    ProcessCommand installer{bootstrapper.string(),
                             {"/silent", "/install"},
                             folder.path(),
                             child_environment(settings.children)};
    if (settings.children.installer_interpreter) {
        // The program's path must be inserted before it is overwritten. The interpreter then
        // receives the installer's path, "/silent" and "/install", in that order.
        installer.arguments.insert(installer.arguments.begin(), installer.program);
        installer.program = *settings.children.installer_interpreter;
    }
    // A code other than 0 is not a failure by itself: the probe below decides, and the code only
    // serves the failure text.
    int code = TRY(run_with_timeout(installer, settings.children.installer_limit, INSTALLER_STEP));

    report_setup_status(sender);
    // The wait starts after the installer has ended, on a steady clock that changes of the system
    // time do not affect.
    Clock::time_point deadline = Clock::now() + settings.runtime_wait;
    while (true) {
        // Probing comes before the deadline test, so even a wait of zero gets one probe. The last
        // probe may fall after the deadline: with a wait of 10 s, an interval of 3 s and instant
        // probes, they run at 0, 3, 6, 9 and 12 s.
        if (settings.probe->webview2_available())
            return {};
        if (Clock::now() >= deadline)
            return fail(installer_exit_text(code));
        std::this_thread::sleep_for(settings.runtime_probe_interval);
    }
}

// Owning the sender means the channel closes when this returns, after SetupDone is queued. If the
// worker throws, no SetupDone is sent and the receiver sees only the close. The settings are
// borrowed and must outlive the call.
void webview2_setup_thread(SetupSender sender, const SetupSettings& settings) {
    Result<void> result = webview2_setup_worker(sender, settings);
    sender.send(SetupDone{std::move(result)});
}

}  // namespace quillet::platform
