// The web-view runtime set-up worker and its building blocks: the runtime probe interface, the
// signature test of an installer through Windows PowerShell, the bounded download of the
// bootstrapper, and the worker that downloads, tests and runs it and then waits for the runtime,
// reporting its progress as SetupEvent messages over a channel to the progress dialog. Every
// limit, the download address and the children's environment are settings, so that the whole
// flow runs against loopback servers and scripted children in tests.
#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/http.h"
#include "base/process.h"
#include "base/result.h"

namespace quillet::platform {

// Whether the web-view runtime can be used: the loader's own discovery, which honours
// WEBVIEW2_BROWSER_EXECUTABLE_FOLDER. No other effect; may be asked any number of times.
class WebRuntimeProbe {
public:
    virtual ~WebRuntimeProbe() = default;
    virtual bool webview2_available() const = 0;
};

// The worker's fixed progress texts, in the order it sends them.
inline constexpr std::string_view STATUS_DOWNLOADING =
    "Downloading the WebView2 installer from Microsoft…";
inline constexpr std::string_view STATUS_VERIFYING = "Verifying Microsoft's digital signature…";
inline constexpr std::string_view STATUS_INSTALLING =
    "Downloading and installing WebView2 Runtime. This can take a few minutes…";
inline constexpr std::string_view STATUS_CHECKING =
    "Checking that WebView2 is available for your Windows account…";

// A progress text for the dialog's content line.
struct SetupStatus {
    std::string_view text;
};
// The worker's final result.
struct SetupDone {
    Result<void> result;
};
using SetupEvent = std::variant<SetupStatus, SetupDone>;

// An unbounded single-consumer channel from the worker thread to the dialog. The channel closes
// when its sender is destroyed.
class SetupChannel {
public:
    void send(SetupEvent event);
    void close();
    // What try_receive found.
    enum class Waiting { Nothing, Closed };
    // The next event without waiting, or why there is none: Nothing while the sender lives,
    // Closed once it is gone and every event has been taken.
    std::variant<SetupEvent, Waiting> try_receive();

private:
    std::mutex m_mutex;
    std::deque<SetupEvent> m_events;  // guarded
    bool m_closed = false;            // guarded
};

// The sending side: sends never block; dropping it closes the channel.
class SetupSender {
public:
    explicit SetupSender(std::shared_ptr<SetupChannel> channel) : m_channel(std::move(channel)) {}
    SetupSender(SetupSender&&) noexcept = default;
    SetupSender& operator=(SetupSender&&) noexcept = default;
    SetupSender(const SetupSender&) = delete;
    SetupSender& operator=(const SetupSender&) = delete;
    ~SetupSender();

    void send(SetupEvent event) const;

private:
    std::shared_ptr<SetupChannel> m_channel;
};

// The permanent link to the bootstrapper.
inline constexpr std::string_view BOOTSTRAPPER_URL =
    "https://go.microsoft.com/fwlink/p/?LinkId=2124703";
// The bootstrapper's name inside the temporary set-up folder.
inline constexpr std::string_view BOOTSTRAPPER_FILE = "MicrosoftEdgeWebview2Setup.exe";
// The start of the temporary set-up folder's name; 6 random characters follow.
inline constexpr std::string_view SETUP_FOLDER_PREFIX = "quillet-webview2-";

struct DownloadSettings {
    std::string url = std::string(BOOTSTRAPPER_URL);
    std::string ca_file = std::string(http::SYSTEM_CA_FILE);
    http::ProxyUse proxy = http::ProxyUse::FromEnvironment;
    std::chrono::milliseconds connect_limit{std::chrono::seconds(20)};
    std::chrono::milliseconds total_limit{std::chrono::seconds(120)};
    long max_redirects = 10;
    // Largest bootstrapper accepted; exactly this size is.
    size_t max_bytes = 10'485'760;
};

struct ChildSettings {
    // The children's environment; none: the program's own, read when the child starts.
    std::optional<ProcessEnvironment> environment;
    std::chrono::milliseconds signature_limit{std::chrono::seconds(60)};
    std::chrono::milliseconds installer_limit{std::chrono::seconds(600)};
    // When set, the installer runs as `<interpreter> <bootstrapper> /silent /install` (scripted
    // installers in tests); otherwise the bootstrapper itself is started.
    std::optional<std::string> installer_interpreter;
};

struct SetupSettings {
    DownloadSettings download;
    ChildSettings children;
    // Where the temporary set-up folder is made; empty: the system's temporary folder.
    std::filesystem::path temp_parent;
    std::chrono::milliseconds runtime_wait{std::chrono::seconds(15)};
    std::chrono::milliseconds runtime_probe_interval{500};
    const WebRuntimeProbe* probe = nullptr;  // required; outlives the worker
};

// The Authenticode test of an executable: Windows PowerShell from
// "<SystemRoot>/System32/WindowsPowerShell/v1.0/powershell.exe", started in the SystemRoot folder
// with only PowerShell's own modules and the path under test in QUILLET_WEBVIEW2_INSTALLER (both
// set on the child's environment only). Passes when the script exits with 0. Fails with "Windows
// could not locate its signature verification tools." when SystemRoot is not set (no child is
// started), run_with_timeout's texts for the step "Microsoft installer signature verification",
// or the sentence that no valid Microsoft signature was found. Blocking.
Result<void> verify_installer_signature(const std::filesystem::path& executable,
                                        const ChildSettings& settings);

// The PowerShell script of the signature test.
std::string_view signature_script();

// Downloads the bootstrapper and writes it to `destination` (replaced) only once the whole body
// has arrived, stayed within the size limit and begins with "MZ". The body is held in memory as
// one buffer whose pages fill as the body arrives (at most the limit). User agent
// "Quillet/<version>". Failure texts as the worker's. Any executor.
asio::awaitable<Result<void>> download_webview2_bootstrapper(std::filesystem::path destination,
                                                             DownloadSettings settings);

// "Microsoft's installer exited with code <signed decimal> (0x<8 upper-case hex digits>), but
// WebView2 is still unavailable. …".
std::string installer_exit_text(int32_t code);

// The whole set-up: a fresh temporary folder, the download, the signature test, the installer
// (/silent /install) and the wait for the runtime, sending the four status texts in order as it
// reaches each step. The folder is removed on every path. Blocking; runs its own single-threaded
// event loop for the download.
Result<void> webview2_setup_worker(const SetupSender& sender, const SetupSettings& settings);

// Sends the status text of the last step (STATUS_CHECKING).
void report_setup_status(const SetupSender& sender);

// The body of the thread "webview2-setup": runs the worker, sends Done with its result and then
// drops the sender, which closes the channel.
void webview2_setup_thread(SetupSender sender, const SetupSettings& settings);

}  // namespace quillet::platform
