// choose_directory through the production table, with a scripted folder picker.
#include <gtest/gtest.h>

#include <deque>
#include <mutex>

#include "base/text.h"
#include "commands/choose_directory.h"
#include "commands/command_call.h"

namespace quillet::commands {
namespace {

class QueuedPicker : public runtime::Dialogs, public runtime::ShellApp {
public:
    std::deque<std::optional<std::string>> answers;
    std::vector<std::string> titles;
    std::mutex mutex;

    std::optional<std::string> choose_directory(const std::string& title) override {
        std::lock_guard lock(mutex);
        titles.push_back(title);
        if (answers.empty())
            return std::nullopt;
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::optional<std::string> choose_file(const std::string&,
                                           const runtime::FileTypeFilter&) override {
        return std::nullopt;
    }
    runtime::ConfirmAnswer confirm(const std::string&, const std::string&,
                                   runtime::ConfirmButtons) override {
        return runtime::ConfirmAnswer::Cancel;
    }
    void emit(std::string_view, std::string) override {}
    runtime::WindowHandle window(std::string_view) override { return nullptr; }
    runtime::Dialogs& dialogs() override { return *this; }
};

TEST(ChooseDirectory, ReturnsTheChosenFolderOrNull) {
    auto picker = std::make_shared<QueuedPicker>();
    picker->answers = {"/home/ana/Projects", std::nullopt, std::string("/tmp/caf\xC3\xA9\xFF")};
    CommandEnvironment environment{nullptr, runtime::AppHandle(picker)};
    auto choose = [&] {
        return testing::call(command_table(), environment, "choose_directory", R"({"x":1})");
    };
    EXPECT_EQ(choose().text, "\"/home/ana/Projects\"");
    EXPECT_EQ(choose().text, "null");
    // A name that is not UTF-8 crosses the boundary lossily.
    EXPECT_EQ(choose().text, "\"/tmp/caf\xC3\xA9\xEF\xBF\xBD\"");
    EXPECT_EQ(picker->titles, std::vector<std::string>(3, "Choose a project source directory"));
}

TEST(Utf8Lossy, ReplacesEachInvalidByte) {
    EXPECT_EQ(utf8_lossy("plain"), "plain");
    EXPECT_EQ(utf8_lossy("\xE2\x82\xAC"), "\xE2\x82\xAC");
    EXPECT_EQ(utf8_lossy("a\x80z"), "a\xEF\xBF\xBDz");
    EXPECT_EQ(utf8_lossy("\xE2\x82"), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(utf8_lossy("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace quillet::commands
