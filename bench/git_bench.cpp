// The Git view benchmark: a repository of 100,000 committed files, 25 commits and 600 changed
// paths (300 modified, 300 untracked); git_info's work on it beside the same four Git commands
// run plainly (no status polling) and beside plain `git status` and `git log -20`. The runner
// polls the exit status every 30 ms, so it should cost about one poll per Git command over the
// plain runs. Not a test: the figures depend on the machine; compare the differences.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/process.h"
#include "bench_support.h"
#include "bench_workspace.h"
#include "integrations/git_info.h"

namespace quillet::bench {
namespace {

namespace fs = std::filesystem;

// run builds one repository in a scratch folder, then times git_info_for_folder and plain_git on
// it, one after the other. All of them share the environment from git_environment, so that the
// user's own Git settings do not tilt the comparison. The repository is finished before the first
// timing and is not changed by the bench afterwards, so each repeat meets the same state. The
// differences between the best times are the result; the exit status does not judge them.
struct Options {
    size_t files = 100'000;
    size_t changes = 600;
    int repeats = 5;
};

ProcessEnvironment git_environment(const fs::path& home) {
    // Starting from this process's environment keeps PATH, through which git is found.
    ProcessEnvironment environment = ProcessEnvironment::of_this_process();
    // HOME is an empty folder and the system file is skipped, so no personal or machine-wide
    // settings apply.
    environment.set("HOME", home.string());
    environment.set("GIT_CONFIG_NOSYSTEM", "1");
    // Without any configuration Git has no identity to commit with, so author and committer are
    // given here.
    environment.set("GIT_AUTHOR_NAME", "Bench");
    environment.set("GIT_AUTHOR_EMAIL", "bench@example.invalid");
    environment.set("GIT_COMMITTER_NAME", "Bench");
    environment.set("GIT_COMMITTER_EMAIL", "bench@example.invalid");
    // Git fails instead of waiting for an answer at the terminal, and LC_ALL keeps its messages
    // untranslated.
    environment.set("GIT_TERMINAL_PROMPT", "0");
    environment.set("LC_ALL", "C");
    return environment;
}

// Runs git plainly, to completion, and returns its standard output.
std::string plain_git(const fs::path& repo, const ProcessEnvironment& environment,
                      std::vector<std::string> arguments) {
    // These are options of git itself, so they go before the subcommand. Without optional locks,
    // status does not write its refreshed index back, which would make later repeats cheaper; with
    // fsmonitor off it checks the files itself; and no hooks run. -C needs the folder to exist,
    // even for init.
    std::vector<std::string> all = {"--no-optional-locks",  "-c", "core.quotepath=false",     "-c",
                                    "core.fsmonitor=false", "-c", "core.hooksPath=/dev/null", "-C",
                                    repo.string()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    RunLimits limits;
    limits.stdout_limit = 64 * 1024 * 1024;
    auto run = run_process({"git", all, "", environment}, std::nullopt, limits);
    // Failing to start and exiting with an error are reported apart. Both messages use
    // arguments[0], so a caller must pass at least the subcommand.
    if (!run)
        fail_with("git " + arguments[0] + " could not run: " + run.error().detail);
    if (run->exit_code != 0)
        fail_with("git " + arguments[0] + " failed: " + run->stderr_bytes);
    return run->stdout_bytes;
}

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

void build_repository(const fs::path& repo, const ProcessEnvironment& environment,
                      const Options& options) {
    std::printf("writing %zu files…\n", options.files);
    for (size_t index = 0; index < options.files; ++index) {
        // A hundred files share a folder, ten folders a parent: file 12345 goes to
        // d12/e3/f12345.txt. The folder is made when its first file comes up, at each multiple of
        // 100.
        fs::path folder =
            repo / ("d" + std::to_string(index / 1000)) / ("e" + std::to_string(index / 100 % 10));
        if (index % 100 == 0)
            fs::create_directories(folder);
        write_file(folder / ("f" + std::to_string(index) + ".txt"),
                   "file " + std::to_string(index) + "\n");
    }
    plain_git(repo, environment, {"init", "-q", "-b", "main"});
    std::printf("committing…\n");
    plain_git(repo, environment, {"add", "-A"});
    plain_git(repo, environment, {"commit", "-q", "-m", "Initial files"});
    // Empty commits lengthen the history cheaply; with 25 in all, log -20 has its full count to
    // print.
    for (int commit = 2; commit <= 25; ++commit)
        plain_git(repo, environment,
                  {"commit", "-q", "--allow-empty", "-m", "Commit " + std::to_string(commit)});
    // The changes come after the last commit and are never staged, so status has to find them in
    // the working tree.
    for (size_t index = 0; index < options.changes; ++index) {
        if (index % 2 == 0) {
            // Steps of 97 spread the modified files over many folders: change 2 rewrites file 194,
            // in d0/e1. The default sizes never wrap, as 598 * 97 = 58,006, so all 300 files
            // differ; with a small --files the same file can come up again. The path must be built
            // as in the loop above.
            size_t file = index * 97 % options.files;
            fs::path path = repo / ("d" + std::to_string(file / 1000)) /
                            ("e" + std::to_string(file / 100 % 10)) /
                            ("f" + std::to_string(file) + ".txt");
            write_file(path, "changed\n");
        } else {
            // Untracked files lie in the root, next to tracked folders, so status lists each one;
            // in a new folder of their own they would collapse into a single line.
            write_file(repo / ("new-" + std::to_string(index) + ".txt"), "new\n");
        }
    }
}

int run(int argc, char** argv) {
    Options options;
    for (int index = 1; index + 1 < argc; index += 2) {
        std::string name = argv[index];
        long value = std::atol(argv[index + 1]);
        if (name == "--files")
            options.files = static_cast<size_t>(value);
        else if (name == "--changes")
            options.changes = static_cast<size_t>(value);
        else if (name == "--repeats")
            options.repeats = static_cast<int>(value);
        else
            fail_with("unknown option " + name);
    }
    ScratchFolder root("git");
    fs::create_directories(root.path() / "home");
    fs::path repo = root.path() / "repo";
    fs::create_directories(repo);
    ProcessEnvironment environment = git_environment(root.path() / "home");
    build_repository(repo, environment, options);

    GitRunOptions run_options;
    // git_info gets the same environment as the plain runs, so the difference does not come from
    // configuration.
    run_options.environment = environment;
    GitInfo info;
    // `info` keeps the result of the last repeat, whose counts are printed below to show that the
    // work was really done.
    double git_info_ms = best_ms(
        options.repeats, [&] { info = must(git_info_for_folder(repo.string(), run_options)); });
    // These must stay the commands git_info runs, or the difference no longer measures the runner.
    // symbolic-ref succeeds because init put HEAD on the branch main.
    double four_plain_ms = best_ms(options.repeats, [&] {
        plain_git(repo, environment, {"rev-parse", "--show-toplevel"});
        plain_git(repo, environment, {"symbolic-ref", "--quiet", "--short", "HEAD"});
        plain_git(repo, environment, {"status", "--porcelain=v1", "--untracked-files=normal"});
        plain_git(repo, environment, {"log", "-20", "--format=%h%x1f%an%x1f%aI%x1f%s%x1e"});
    });
    double status_ms = best_ms(options.repeats, [&] { plain_git(repo, environment, {"status"}); });
    double log_ms = best_ms(options.repeats, [&] { plain_git(repo, environment, {"log", "-20"}); });

    std::printf(
        "repository: %zu files, %zu changes; git_info: %zu status lines, %zu commits, "
        "\"%s\"\n",
        options.files, options.changes, info.changes.size(), info.commits.size(),
        info.message.c_str());
    std::printf("git_info (4 Git commands, polled)   %9.1f ms\n", git_info_ms);
    std::printf("the same 4 commands, plain          %9.1f ms\n", four_plain_ms);
    // The extra time is spread over the four commands: 320 ms against 200 ms gives 30 ms each,
    // about one poll.
    std::printf("  runner overhead per command       %9.1f ms (one status poll is 30 ms)\n",
                (git_info_ms - four_plain_ms) / 4);
    std::printf("plain git status                    %9.1f ms\n", status_ms);
    std::printf("plain git log -20                   %9.1f ms\n", log_ms);
    // Near 1, the whole view costs no more than typing the two everyday commands.
    std::printf("git_info / (status + log -20)       %9.2f\n", git_info_ms / (status_ms + log_ms));
    return 0;
}

}  // namespace
}  // namespace quillet::bench

int main(int argc, char** argv) {
    return quillet::bench::run(argc, argv);
}
