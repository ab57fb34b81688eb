// The Git view against real Git in temporary repositories: a folder outside any repository
// (also under a German locale), a sub-folder of a repository, an unborn branch, a detached HEAD,
// the 500-line status limit, the 20 newest commits, a subject holding U+001F and a non-ASCII
// file name, a repository whose own monitor and hook must not run; Git's own failures through a
// fake "git" (missing, an error excerpt, a failing status, Git gone after the first command); and
// the log record parser on its own.
#include "integrations/git_info.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "base/process.h"
#include "support/temp_folder.h"

namespace quillet {
namespace {

using testing::TempFolder;
using testing::write_bytes;

// A repository folder (not yet initialised) with a private Git configuration.
class GitFixture : public ::testing::Test {
protected:
    GitFixture() {
        std::filesystem::create_directories(home());
        std::filesystem::create_directories(repo());
        options.environment.set("HOME", home());
        options.environment.set("GIT_CONFIG_NOSYSTEM", "1");
        options.environment.set("GIT_AUTHOR_NAME", "Ada Example");
        options.environment.set("GIT_AUTHOR_EMAIL", "ada@example.invalid");
        options.environment.set("GIT_COMMITTER_NAME", "Ada Example");
        options.environment.set("GIT_COMMITTER_EMAIL", "ada@example.invalid");
    }
    std::string home() const { return (temp.path() / "home").string(); }
    std::string repo() const { return (temp.path() / "repo").string(); }

    // Runs a set-up Git command in the repository; the test fails when it does not exit 0.
    std::string git(const std::vector<std::string>& arguments) {
        auto run = run_git(repo(), arguments, options);
        EXPECT_TRUE(run.has_value() && run->exit_code == 0)
            << arguments[0] << ": " << (run ? run->stderr_bytes : run.error());
        return run ? run->stdout_bytes : std::string();
    }
    void init() { git({"init", "-q", "-b", "main"}); }
    void commit(const std::string& subject) {
        git({"commit", "-q", "--allow-empty", "-m", subject});
    }

    TempFolder temp;
    GitRunOptions options;
};

TEST_F(GitFixture, FolderOutsideAnyRepositoryAlsoUnderAGermanLocale) {
    for (std::string language : {"", "de"}) {
        GitRunOptions localized = options;
        if (!language.empty()) {
            localized.environment.set("LANG", "C.UTF-8");
            localized.environment.set("LANGUAGE", language);
        }
        // Keeps Git from finding a repository above the temporary folder.
        localized.environment.set("GIT_CEILING_DIRECTORIES", temp.path().string());
        auto info = git_info_for_folder(repo(), localized);
        ASSERT_TRUE(info.has_value()) << info.error();
        EXPECT_EQ(*info, (GitInfo{.available = true,
                                  .is_repo = false,
                                  .message = "This project is not a Git repository."}))
            << language;
    }
}

TEST_F(GitFixture, SubFolderOfARepositoryIsNotItsRoot) {
    init();
    std::filesystem::create_directories(repo() + "/sub");
    auto inside = git_info_for_folder(repo() + "/sub", options);
    ASSERT_TRUE(inside.has_value()) << inside.error();
    EXPECT_FALSE(inside->is_repo);
    EXPECT_EQ(inside->branch, "");
    EXPECT_EQ(inside->message,
              "This folder belongs to a parent Git repository; open the repository root as a "
              "project to view it.");
    // The root reached through a symbolic link is still the root.
    std::filesystem::create_directory_symlink(repo(), temp.path() / "link");
    auto root = git_info_for_folder((temp.path() / "link").string(), options);
    ASSERT_TRUE(root.has_value()) << root.error();
    EXPECT_TRUE(root->is_repo);
}

TEST_F(GitFixture, UnbornBranchListsChangesWithoutCommits) {
    init();
    write_bytes(std::filesystem::path(repo()) / "café.txt", "x");
    auto info = git_info_for_folder(repo(), options);
    ASSERT_TRUE(info.has_value()) << info.error();
    EXPECT_EQ(*info, (GitInfo{.available = true,
                              .is_repo = true,
                              .branch = "main",
                              .changes = {"?? café.txt"},
                              .message = "No commits yet. Your working tree is shown below."}));
}

TEST_F(GitFixture, DetachedHeadNamesTheCommit) {
    init();
    commit("first");
    git({"checkout", "-q", "--detach"});
    std::string hash = git({"rev-parse", "--short", "HEAD"});
    hash.pop_back();
    auto info = git_info_for_folder(repo(), options);
    ASSERT_TRUE(info.has_value()) << info.error();
    EXPECT_EQ(info->branch, "detached \u00b7 " + hash);
    EXPECT_EQ(info->message, "Working tree clean");
}

TEST_F(GitFixture, ChangeCountsAndTheDisplayLimit) {
    init();
    commit("first");
    struct Case {
        size_t files;  // added on top of the previous case
        size_t shown;
        std::string message;
    };
    size_t total = 0;
    for (const Case& step : {Case{1, 1, "1 changed paths"}, Case{498, 499, "499 changed paths"},
                             Case{1, 500, "500 changed paths (display limited)"},
                             Case{100, 500, "500 changed paths (display limited)"}}) {
        for (size_t index = 0; index < step.files; ++index, ++total)
            write_bytes(std::filesystem::path(repo()) / ("f" + std::to_string(total)), "x");
        auto info = git_info_for_folder(repo(), options);
        ASSERT_TRUE(info.has_value()) << info.error();
        EXPECT_EQ(info->changes.size(), step.shown) << total;
        EXPECT_EQ(info->message, step.message) << total;
    }
}

TEST_F(GitFixture, TwentyNewestCommitsWithUnitSeparatorInASubject) {
    init();
    for (int index = 1; index <= 25; ++index)
        commit(index == 25 ? "odd\x1fsubject" : "commit " + std::to_string(index));
    auto info = git_info_for_folder(repo(), options);
    ASSERT_TRUE(info.has_value()) << info.error();
    ASSERT_EQ(info->commits.size(), 20u);
    EXPECT_EQ(info->commits[0].subject, "odd\x1fsubject");
    EXPECT_EQ(info->commits[1].subject, "commit 24");
    EXPECT_EQ(info->commits[19].subject, "commit 6");
    EXPECT_EQ(info->commits[0].author, "Ada Example");
    EXPECT_EQ(info->commits[0].date.size(), std::string("2026-01-01T00:00:00+00:00").size());
    EXPECT_EQ(info->commits[0].hash.size(), 7u);
}

// A repository's own configuration names a file-system monitor and a hook, each of which leaves a
// marker when Git runs it. A plain "git status" runs both; the view runs neither.
TEST_F(GitFixture, RepositoryMonitorAndHooksNeverRun) {
    init();
    write_bytes(std::filesystem::path(repo()) / "tracked.txt", "one\n");
    git({"add", "tracked.txt"});
    commit("first");
    write_bytes(std::filesystem::path(repo()) / "tracked.txt", "two\n");
    const std::filesystem::path markers = temp.path() / "markers";
    std::filesystem::create_directories(markers);
    auto program = [&](const std::filesystem::path& path, const std::string& marker) {
        write_bytes(path, "#!/bin/sh\ntouch '" + (markers / marker).string() + "'\nexit 1\n");
        chmod(path.c_str(), 0755);
    };
    program(temp.path() / "monitor", "monitor");
    program(std::filesystem::path(repo()) / ".git/hooks/post-index-change", "hook");
    git({"config", "core.fsmonitor", (temp.path() / "monitor").string()});
    auto marked = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(markers))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };

    ProcessCommand plain{"git", {"-C", repo(), "status", "--porcelain"}, "/", options.environment};
    auto control = run_process(plain, std::nullopt, {});
    ASSERT_TRUE(control.has_value()) << control.error().detail;
    ASSERT_EQ(marked(), (std::vector<std::string>{"hook", "monitor"}));
    std::filesystem::remove_all(markers);
    std::filesystem::create_directories(markers);

    auto info = git_info_for_folder(repo(), options);
    ASSERT_TRUE(info.has_value()) << info.error();
    EXPECT_EQ(info->changes, (std::vector<std::string>{" M tracked.txt"}));
    EXPECT_EQ(marked(), std::vector<std::string>{});
}

// The first command's failures are answers; a later command's failures fail the view. The fake
// "git" gets the fixed options and the folder first, then the subcommand.
TEST_F(GitFixture, GitFailuresAsAnswersOrFailures) {
    const std::string unavailable =
        "Git is unavailable: No such file or directory (os error 2). Install Git and restart the "
        "app.";
    std::string long_error;
    for (int index = 0; index < 450; ++index)
        long_error += "\u00e9";
    struct Case {
        std::string subcommands;  // the case arms of the fake git; "" for no git at all
        std::string outcome;
    };
    for (const Case& test : std::vector<Case>{
             {"", "available=0 " + unavailable},
             {"rev-parse) printf '  %s \\n' \"$(printf '\u00e9%.0s' $(/usr/bin/seq 450))\" >&2; "
              "exit 128;;",
              "available=1 Git could not inspect this project: " + long_error.substr(0, 800)},
             {"rev-parse) echo \"$folder\";; symbolic-ref) echo main;;"
              " status) printf ' fatal: index file corrupt \\n' >&2; exit 128;;",
              "fails: Could not read Git status: fatal: index file corrupt"},
             {"rev-parse) echo \"$folder\"; /bin/rm \"$0\";;", "fails: " + unavailable},
         }) {
        TempFolder bin;
        if (!test.subcommands.empty()) {
            std::filesystem::path program = bin.path() / "git";
            write_bytes(program, "#!/bin/sh\nfolder=${11}; shift 11\ncase \"$1\" in " +
                                     test.subcommands + " esac\n");
            chmod(program.c_str(), 0755);
        }
        // Only the fake on PATH: once it is gone, no other Git may be found.
        GitRunOptions fake = options;
        fake.environment.set("PATH", bin.path().string());
        auto info = git_info_for_folder(repo(), fake);
        std::string outcome =
            info ? "available=" + std::to_string(info->available) + " " + info->message
                 : "fails: " + info.error();
        EXPECT_EQ(outcome, test.outcome) << test.subcommands;
    }
}

TEST(ParseGitLog, RecordsAndFields) {
    struct Case {
        std::string text;
        std::vector<GitCommit> commits;
    };
    for (const Case& test : std::vector<Case>{
             {"", {}},
             {"a\x1f"
              "b\x1f"
              "c\x1e",
              {}},
             {"\r\na\x1f"
              "b\x1f"
              "c\x1f"
              "d\r\n\x1e\n",
              {{"a", "b", "c", "d"}}},
             {"a\x1f"
              "b\x1f"
              "c\x1f"
              "d\x1f"
              "e\x1e"
              "f\x1fg\x1fh\x1f\x1e",
              {{"a", "b", "c",
                "d\x1f"
                "e"},
               {"f", "g", "h", ""}}},
         }) {
        EXPECT_EQ(parse_git_log_lines(test.text), test.commits) << test.text;
    }
    std::string many;
    for (int index = 0; index < 25; ++index)
        many += std::to_string(index) +
                "\x1f"
                "a\x1f"
                "d\x1f"
                "s\x1e";
    auto commits = parse_git_log_lines(many);
    ASSERT_EQ(commits.size(), 20u);
    EXPECT_EQ(commits.back().hash, "19");
}

}  // namespace
}  // namespace quillet
