// Commands called through the table on a real workspace with one connected source "s1" holding
// one project "p1" in a real project folder, the program's state over that workspace, an
// in-memory keyring, and a shell whose confirmations the test scripts.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ai/ai_store.h"
#include "ai/keyring.h"
#include "ai/memory_keyring.h"
#include "base/json_codec.h"
#include "commands/command_bodies.h"
#include "commands/command_call.h"
#include "commands/dispatch.h"
#include "records/settings.h"
#include "runtime/shell.h"
#include "support/app_state.h"
#include "support/workspace_fixture.h"
#include "workspace/project_fixture.h"

namespace quillet::testing {

// Answers confirmations from a queue (Cancel when empty), records each question as
// "title|text|3" (Yes, No and Cancel) or "title|text|2", and runs `while_asking` once while the
// next question is open, with no lock of its own held. Thread-safe.
class ConfirmShell : public runtime::ShellApp, public runtime::Dialogs {
public:
    void emit(std::string_view, std::string) override {}
    runtime::WindowHandle window(std::string_view) override { return nullptr; }
    runtime::Dialogs& dialogs() override { return *this; }
    std::optional<std::string> choose_directory(const std::string&) override {
        return std::nullopt;
    }
    std::optional<std::string> choose_file(const std::string&,
                                           const runtime::FileTypeFilter&) override {
        return std::nullopt;
    }
    runtime::ConfirmAnswer confirm(const std::string& title, const std::string& text,
                                   runtime::ConfirmButtons buttons) override {
        std::function<void()> hook;
        runtime::ConfirmAnswer answer = runtime::ConfirmAnswer::Cancel;
        {
            std::lock_guard lock(mutex);
            asked.push_back(title + "|" + text +
                            (buttons == runtime::ConfirmButtons::YesNoCancel ? "|3" : "|2"));
            if (!answers.empty()) {
                answer = answers.front();
                answers.pop_front();
            }
            hook = std::exchange(while_asking, nullptr);
        }
        if (hook)
            hook();
        return answer;
    }

    std::mutex mutex;
    std::vector<std::string> asked;              // Guarded by mutex.
    std::deque<runtime::ConfirmAnswer> answers;  // Guarded by mutex.
    std::function<void()> while_asking;          // Guarded by mutex.
};

// The caller's window of a command called from the main window.
class MainWindow : public runtime::ShellWindow {
public:
    std::string label() const override { return "main"; }
    void show() override {}
    void unminimize() override {}
    void set_focus() override {}
};

class ProjectCommandFixture : public WorkspaceFixture {
protected:
    void SetUp() override {
        WorkspaceFixture::SetUp();
        m_state = app_state_over(workspace());
        Source source = add_source("s1", m_project.base().string());
        add_project("p1", source, "project");
        m_keyring = std::make_shared<MemoryKeyring>();
        set_app_keyring(m_keyring);
    }
    void TearDown() override { set_app_keyring(nullptr); }

    // Gives the state an AI store in the data folder's "ai" folder.
    void use_ai_store() {
        std::filesystem::create_directories(data_folder() / "ai");
        m_state->ai_store = std::make_shared<AiStore>((data_folder() / "ai").string());
    }

    // Stores `settings` as the saved settings, as the settings command would.
    void save_settings(const Settings& settings) {
        std::string quoted;
        for (char c : json::write_json(settings))
            quoted += c == '\'' ? std::string("''") : std::string(1, c);
        exec("INSERT OR REPLACE INTO kv(key,value) VALUES('settings','" + quoted + "')");
    }

    // Calls `name` through the table from `window` (none: no calling window) with the scripted
    // shell, and waits (up to two minutes) for its reply.
    commands::CommandReply call_from(runtime::WindowHandle window, const std::string& name,
                                     const std::string& arguments) {
        commands::CommandEnvironment environment{m_state, runtime::AppHandle(m_shell)};
        commands::testing::PendingCall pending;
        auto future = pending.future();
        commands::Invocation invocation{name, json::parse_json(arguments).value(),
                                        std::move(window), pending.channel()};
        if (!commands::invoke_handler(commands::command_table(), environment,
                                      std::move(invocation)))
            return commands::CommandReply::failure(commands::command_not_found_error(name));
        if (future.wait_for(std::chrono::minutes(2)) != std::future_status::ready)
            return commands::CommandReply::failure("test: no reply within two minutes");
        return future.get();
    }

    // As call_from, with no calling window.
    commands::CommandReply call(const std::string& name, const std::string& arguments) {
        return call_from(nullptr, name, arguments);
    }

    ProjectFolder m_project;
    std::shared_ptr<ConfirmShell> m_shell = std::make_shared<ConfirmShell>();
    std::shared_ptr<runtime::AppState> m_state;
    std::shared_ptr<MemoryKeyring> m_keyring;
};

}  // namespace quillet::testing
