// The runtime check that runs first at start-up: the loader's own discovery, then a tested runtime
// copy from the standard installation folders, then, with the user's consent, the set-up worker
// on the thread "webview2-setup" with a progress dialog, repeated for as long as the user asks.
// The prompts and the dialog are an interface (SetupPrompts), and the dialog's callback logic is
// SetupDialogState, so that the whole flow runs without a display in tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/runtime_setup/runtime_candidates.h"
#include "platform/runtime_setup/setup_worker.h"

namespace quillet::platform {

inline constexpr std::string_view PROMPT_TITLE = "Quillet — WebView2 setup";
inline constexpr std::string_view FIRST_PROMPT =
    "Quillet needs Microsoft Edge WebView2 Runtime to display its interface. This is a separate "
    "component from the Edge browser.\n\nDownload and install it automatically now? An internet "
    "connection is required. Quillet will open when setup finishes.";
inline constexpr std::string_view DIALOG_TITLE = "Quillet setup";
inline constexpr std::string_view DIALOG_INSTRUCTION = "Installing Microsoft Edge WebView2 Runtime";
inline constexpr std::string_view DIALOG_FIRST_CONTENT = "Preparing setup…";
inline constexpr std::string_view DIALOG_FOOTER =
    "Setup can take a few minutes. Quillet will open automatically.";
// The progress bar's pulse interval.
inline constexpr std::chrono::milliseconds MARQUEE_INTERVAL{30};

// The retry prompt built around a failure text.
std::string retry_prompt(std::string_view failure);

// What the progress dialog's callback can do to the dialog.
class SetupDialogControls {
public:
    virtual ~SetupDialogControls() = default;
    virtual void set_content(std::string_view text) = 0;
    virtual void enable_close(bool enabled) = 0;
    virtual void start_marquee(std::chrono::milliseconds interval) = 0;
    // Asks the dialog to press its Close button later, from its own loop (not from inside this
    // call).
    virtual void post_close_click() = 0;
};

// The progress dialog's callback logic for one set-up attempt: the receiving side of the channel
// and the outcome, set once. Used on the dialog's thread only.
class SetupDialogState {
public:
    enum class ButtonAnswer { KeepOpen, Close };

    explicit SetupDialogState(std::shared_ptr<SetupChannel> channel)
        : m_channel(std::move(channel)) {}

    // The dialog exists: Close off, the marquee on.
    void on_created(SetupDialogControls& controls);
    // Drains the channel without waiting: each status replaces the content line; Done, or the
    // channel closed without one, sets the outcome, enables Close and posts a click on it. Once
    // the outcome is known, nothing more is taken.
    void on_timer(SetupDialogControls& controls);
    // The Close button or the window's close request: refused while the outcome is none.
    ButtonAnswer on_button() const;
    // None yet, success, or the failure text.
    const std::optional<Result<void>>& outcome() const { return m_outcome; }

private:
    std::shared_ptr<SetupChannel> m_channel;
    std::optional<Result<void>> m_outcome;
};

enum class PromptIcon { Information, Error };
enum class PromptAnswer { Yes, No };

// The prompts and the progress dialog of the check, on the thread that runs it.
class SetupPrompts {
public:
    virtual ~SetupPrompts() = default;
    // A Yes/No question with the prompt title, Yes the default. Anything but Yes is No.
    virtual PromptAnswer ask(std::string_view text, PromptIcon icon) = 0;
    // Shows the progress dialog driven by `state` until it closes. Returns 0, or a negative result
    // code when the dialog could not be shown.
    virtual int32_t show_progress(SetupDialogState& state) = 0;
};

struct RuntimeCheck {
    const WebRuntimeProbe& probe;
    SetupPrompts& prompts;
    EnvironmentAccess& environment;
    // The signature test of a runtime copy on disk (verify_installer_signature in the program).
    std::function<Result<void>(const std::filesystem::path&)> verify_runtime;
    // The body of the "webview2-setup" thread (webview2_setup_thread in the program).
    std::function<void(SetupSender)> setup_thread;
};

// True: start-up goes on; false: the user declined and the program ends without a window. Changes
// the environment (WEBVIEW2_BROWSER_EXECUTABLE_FOLDER) only before it starts any thread. Blocks
// the calling thread for the prompts, the dialog and the tests.
bool ensure_webview2_runtime(const RuntimeCheck& check);

}  // namespace quillet::platform
