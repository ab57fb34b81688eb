// The runtime check's stages, the prompt loop and the progress dialog's callback logic.
#include "platform/runtime_setup/runtime_check.h"

#include <pthread.h>

#include <cinttypes>
#include <cstdio>
#include <memory>

#include "base/os_error.h"

namespace quillet::platform {
namespace {

constexpr std::string_view WORKER_STOPPED = "The setup worker stopped unexpectedly.";

// A started "webview2-setup" thread and what it left behind.
struct SetupThread {
    std::function<void(SetupSender)> body;
    SetupSender sender;
    bool faulted = false;
};

void* run_setup_thread(void* argument) {
    auto* thread = static_cast<SetupThread*>(argument);
    ::pthread_setname_np(::pthread_self(), "webview2-setup");
    try {
        thread->body(std::move(thread->sender));
    } catch (...) {
        thread->faulted = true;
    }
    // The sender is dropped by now in every case, which closes the channel.
    thread->sender = SetupSender(nullptr);
    return nullptr;
}

// One set-up attempt: the worker thread and the dialog. Returns the failure text for the retry
// prompt, or success when the worker reported success.
Result<void> run_setup_attempt(const RuntimeCheck& check) {
    auto channel = std::make_shared<SetupChannel>();
    SetupDialogState state(channel);
    SetupThread thread{check.setup_thread, SetupSender(channel)};
    pthread_t handle{};
    int started = ::pthread_create(&handle, nullptr, run_setup_thread, &thread);
    if (started != 0)
        return fail("Could not start setup: " + os_error_text(started));
    int32_t shown = check.prompts.show_progress(state);
    ::pthread_join(handle, nullptr);
    if (thread.faulted)
        return fail(std::string(WORKER_STOPPED));
    if (shown < 0) {
        char code[9];
        std::snprintf(code, sizeof code, "%08" PRIX32, static_cast<uint32_t>(shown));
        return fail("Windows could not display setup progress (0x" + std::string(code) +
                    "). Please retry.");
    }
    if (!state.outcome())
        return fail("Setup closed before it completed. Please retry.");
    return *state.outcome();
}

// Tests the candidates from the standard folders in order and keeps the variable pointing at the
// first one that passes the signature test and satisfies the loader.
bool adopt_installed_copy(const RuntimeCheck& check) {
    std::optional<std::string> previous = check.environment.get(RUNTIME_FOLDER_VARIABLE);
    for (const RuntimeCandidate& candidate :
         find_runtime_candidates(runtime_roots(check.environment))) {
        if (!check.verify_runtime(candidate.folder / RUNTIME_PROGRAM))
            continue;
        check.environment.set(RUNTIME_FOLDER_VARIABLE, candidate.folder.string());
        if (check.probe.webview2_available())
            return true;
        if (previous)
            check.environment.set(RUNTIME_FOLDER_VARIABLE, *previous);
        else
            check.environment.remove(RUNTIME_FOLDER_VARIABLE);
    }
    return false;
}

}  // namespace

std::string retry_prompt(std::string_view failure) {
    return "WebView2 setup could not complete.\n\n" + std::string(failure) +
           "\n\nCheck your internet connection and any installation restrictions, then select Yes "
           "to retry. Select No to close Quillet.";
}

void SetupDialogState::on_created(SetupDialogControls& controls) {
    controls.enable_close(false);
    controls.start_marquee(MARQUEE_INTERVAL);
}

void SetupDialogState::on_timer(SetupDialogControls& controls) {
    if (m_outcome)
        return;
    while (!m_outcome) {
        auto received = m_channel->try_receive();
        if (auto* waiting = std::get_if<SetupChannel::Waiting>(&received)) {
            if (*waiting == SetupChannel::Waiting::Nothing)
                return;
            m_outcome = fail("The setup worker stopped unexpectedly. Please retry.");
            break;
        }
        SetupEvent& event = std::get<SetupEvent>(received);
        if (auto* status = std::get_if<SetupStatus>(&event))
            controls.set_content(status->text);
        else
            m_outcome = std::move(std::get<SetupDone>(event).result);
    }
    controls.enable_close(true);
    controls.post_close_click();
}

SetupDialogState::ButtonAnswer SetupDialogState::on_button() const {
    return m_outcome ? ButtonAnswer::Close : ButtonAnswer::KeepOpen;
}

bool ensure_webview2_runtime(const RuntimeCheck& check) {
    if (check.probe.webview2_available())
        return true;
    std::optional<std::string> named = check.environment.get(RUNTIME_FOLDER_VARIABLE);
    // A folder named by the user is the loader's business; the search never changes it.
    if ((!named || named->empty()) && adopt_installed_copy(check))
        return true;
    if (check.probe.webview2_available())
        return true;
    std::optional<std::string> failure;
    while (true) {
        PromptAnswer answer = failure ? check.prompts.ask(retry_prompt(*failure), PromptIcon::Error)
                                      : check.prompts.ask(FIRST_PROMPT, PromptIcon::Information);
        if (answer != PromptAnswer::Yes)
            return false;
        if (check.probe.webview2_available())
            return true;
        Result<void> attempt = run_setup_attempt(check);
        if (attempt) {
            if (check.probe.webview2_available())
                return true;
            failure =
                "Setup finished, but WebView2 is still unavailable for this Windows account. "
                "Restart Windows if requested, or ask your administrator whether runtime "
                "installation is blocked.";
        } else {
            failure = attempt.error();
        }
    }
}

}  // namespace quillet::platform
