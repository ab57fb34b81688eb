// Differential test of the ignore engine against real git: random trees with nested .gitignore
// files are written to scratch repositories, every entry is asked of `git check-ignore
// --no-index`, and the verdicts must agree. Git runs with no user or system configuration.
//
// Deliberate differences, kept out of the generator and pinned in their own test below:
// - an unclosed "[" is an ordinary character here; git aborts the pattern (it never matches);
// - "?", "*" and classes step over whole Unicode characters here, over single bytes in git
//   (the generator uses ASCII names only);
// - with letter case ignored, git never matches an upper-case letter given alone inside
//   brackets ("[A]x" matches neither Ax nor ax); here it matches both, as letter case is
//   ignored for every part of a pattern.
#include "indexing/ignore_rules.h"
#include "indexing/ignore_stack.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

extern char** environ;

namespace quillet {
namespace {

namespace fs = std::filesystem;

// An exit code of -1 means that git did not start or was ended by a signal. It can't be confused
// with the 0 and 1 that check-ignore returns for a normal answer.
struct GitRun {
    int exit_code = -1;
    std::string output;
};

// Runs git with the arguments, `input` on standard input, without a shell.
GitRun run_git(const fs::path& scratch, const std::vector<std::string>& arguments,
               const std::string& input) {
    // Files instead of pipes: neither side can block on a full pipe, so a single wait for the
    // child is enough. Both names are reused by later runs in the same scratch folder.
    fs::path input_file = scratch / "git-stdin";
    fs::path output_file = scratch / "git-stdout";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before git opens it.
    std::ofstream(input_file, std::ios::binary) << input;
    std::vector<std::string> argv_text = {"git"};
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    // The pointers lead into the strings of argv_text, so that vector must be complete before this
    // loop and must not change until the spawn; growing it could move the strings.
    std::vector<char*> argv;
    for (auto& argument : argv_text)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::string home = "HOME=" + scratch.string();
    // The child gets these entries and nothing from the test's own environment, so a GIT_DIR or
    // similar variable set by the caller can't redirect it.
    std::vector<std::string> env_text = {home, "PATH=/usr/bin:/bin", "GIT_CONFIG_NOSYSTEM=1",
                                         "GIT_CONFIG_GLOBAL=/dev/null", "LC_ALL=C"};
    std::vector<char*> envp;
    for (auto& entry : env_text)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input_file.c_str(), O_RDONLY, 0);
    // Truncation matters because the file remains from the previous run; a shorter answer would
    // otherwise end in old paths.
    posix_spawn_file_actions_addopen(&actions, 1, output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = 0;
    GitRun run;
    // posix_spawnp returns an error number, with 0 for success. When it fails there is no child to
    // wait for, and exit_code keeps its -1.
    if (posix_spawnp(&pid, "git", &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // Read after waitpid, when the child has finished writing. Standard error is not redirected,
    // so git's own complaints appear in the test output.
    std::ifstream stream(output_file, std::ios::binary);
    run.output.assign(std::istreambuf_iterator<char>(stream), {});
    return run;
}

// The root folder has the key "". Entries list a folder before its contents, and git_verdicts
// relies on that order when it creates them on disk.
struct Scenario {
    std::map<std::string, std::vector<std::string>> ignore_files;  // folder -> lines
    std::vector<std::pair<std::string, EntryKind>> entries;
};

// Draws come from one random engine whose state carries on from scenario to scenario, so adding or
// removing a single draw changes everything after it. A seed repeats its trees with the same
// standard library; another library's distribution may turn the same numbers into different picks.
class Generator {
public:
    explicit Generator(uint32_t seed) : m_random(seed) {}

    Scenario next() {
        Scenario scenario;
        // Starts with the root, which add_children does not add itself. The loop below skips it,
        // because the root is given an ignore file in any case, while other folders get one with a
        // chance of one in three.
        std::vector<std::string> folders = {""};
        add_children("", 0, scenario, folders);
        scenario.ignore_files[""] = lines();
        for (const auto& folder : folders) {
            if (!folder.empty() && pick(3) == 0)
                scenario.ignore_files[folder] = lines();
        }
        return scenario;
    }

private:
    // Returns 0 to count - 1. The count must be at least 1, since 0 would wrap round to the
    // largest size_t.
    size_t pick(size_t count) {
        return std::uniform_int_distribution<size_t>(0, count - 1)(m_random);
    }

    // Records each child and goes down into folders at once, which puts parents ahead of their
    // contents. Folders are created at depths 0 to 2, so the recursion ends at depth 3 with files
    // alone, and a path has at most four parts.
    void add_children(const std::string& folder, int depth, Scenario& scenario,
                      std::vector<std::string>& folders) {
        // The names are chosen to meet the pattern pieces: letter-case pairs, a space, a leading
        // "#" and literal brackets, each of which exercises quoting or folding. They stay ASCII
        // because "?" counts bytes in git.
        static const std::vector<std::string> names = {"a",     "b",     "ab",    "ba",    "A",
                                                       "x.log", "build", "Build", "c.txt", "deep",
                                                       "a b",   "k.LOG", "[ab]",  "a-b",   "#x"};
        std::set<std::string> used;
        size_t count = 1 + pick(depth == 0 ? 5 : 3);
        for (size_t index = 0; index < count; ++index) {
            const std::string& name = names[pick(names.size())];
            // A repeated name is dropped rather than drawn again, so the count is an upper bound.
            // The set belongs to one folder; the same name may well appear in another.
            if (!used.insert(name).second)
                continue;
            std::string path = folder.empty() ? name : folder + "/" + name;
            bool is_folder = depth < 3 && pick(2) == 0;
            scenario.entries.emplace_back(path, is_folder ? EntryKind::Folder : EntryKind::File);
            if (is_folder) {
                folders.push_back(path);
                add_children(path, depth + 1, scenario, folders);
            }
        }
    }

    // Pieces must avoid the deliberate differences, so a new one may not leave a bracket open or
    // put a lone upper-case letter in brackets. Some are odd but closed: "[[]ab]" is a class
    // holding "[" followed by the text "ab]", and "[!]a-]b" is any character but "]", "a" and "-",
    // followed by "b".
    std::string segment() {
        static const std::vector<std::string> pieces = {
            "a",       "b",    "ab",    "A",     "*",      "**",          "?",
            "*.log",   "x.*",  "[ab]",  "[!a]",  "[a-c]*", "build",       "Build",
            "b*",      "*b",   "deep",  "*.LOG", "a?",     "[[:upper:]]", "\\a",
            "c.txt",   "a b",  "a\\ b", "[]a]",  "x.log",  "\\[ab\\]",    "[[]ab]",
            "[a\\-c]", "\\#x", "#x",    "*-*",   "[!]a-]b"};
        return pieces[pick(pieces.size())];
    }

    std::string line() {
        std::string text;
        if (pick(5) == 0)
            text += "!";
        if (pick(4) == 0)
            text += "/";
        // Half the time the inner pick gives 1, which forces a single segment; otherwise there are
        // one to three. About two lines in three thus have one segment, the form that can match at
        // any depth.
        size_t segments = 1 + pick(pick(2) == 0 ? 1 : 3);
        for (size_t index = 0; index < segments; ++index) {
            if (index > 0)
                text += "/";
            text += segment();
        }
        if (pick(4) == 0)
            text += "/";
        // Unescaped trailing spaces have to be dropped by both sides.
        if (pick(8) == 0)
            text += "  ";
        // The "#" goes in front of the finished text, even before a "!", and turns the whole line
        // into a comment.
        if (pick(15) == 0)
            text = "#" + text;
        return text;
    }

    std::vector<std::string> lines() {
        std::vector<std::string> result;
        size_t count = 1 + pick(4);
        for (size_t index = 0; index < count; ++index)
            result.push_back(line());
        return result;
    }

    std::mt19937 m_random;
};

// Used for git's file on disk and for the engine's input alike, so both sides parse the same
// bytes.
std::string join_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

// Writes the scenario into a fresh repository and returns the set of paths git ignores.
std::set<std::string> git_verdicts(const fs::path& scratch, const Scenario& scenario,
                                   LetterCase letter_case) {
    fs::path repo = scratch / "repo";
    // Leftover files or .gitignore files from the previous round would change the verdicts.
    fs::remove_all(repo);
    fs::create_directories(repo);
    EXPECT_EQ(run_git(scratch, {"init", "-q", repo.string()}, "").exit_code, 0);
    for (const auto& [path, kind] : scenario.entries) {
        if (kind == EntryKind::Folder) {
            fs::create_directories(repo / path);
        } else {
            std::ofstream(repo / path) << "x";
        }
    }
    for (const auto& [folder, lines] : scenario.ignore_files) {
        std::ofstream(repo / folder / ".gitignore", std::ios::binary) << join_lines(lines);
    }
    std::string input;
    // Adds one NUL character, as -z expects. A string literal "\0" would add nothing, because it
    // reads as empty.
    for (const auto& [path, kind] : scenario.entries)
        input += path + '\0';
    // Set in both directions, because git init may record its own value after probing the file
    // system; the -c option overrides what the repository holds.
    std::string ignore_case =
        letter_case == LetterCase::Insensitive ? "core.ignorecase=true" : "core.ignorecase=false";
    GitRun run = run_git(
        scratch,
        {"-C", repo.string(), "-c", ignore_case, "check-ignore", "--no-index", "--stdin", "-z"},
        input);
    // check-ignore returns 0 when at least one path is ignored and 1 when none is. Both are normal
    // answers; other codes are errors.
    EXPECT_TRUE(run.exit_code == 0 || run.exit_code == 1) << run.exit_code;
    std::set<std::string> ignored;
    std::stringstream stream(run.output);
    for (std::string path; std::getline(stream, path, '\0');)
        ignored.insert(path);
    return ignored;
}

// The loader keeps a reference to the scenario, so the scenario must live as long as the returned
// stack.
IgnoreStack engine_for(const Scenario& scenario, LetterCase letter_case) {
    return IgnoreStack(
        [&scenario, letter_case](const std::string& folder) -> Result<std::optional<IgnoreRules>> {
            auto found = scenario.ignore_files.find(folder);
            // A folder without an ignore file is not an error; the empty optional keeps it apart
            // from a failure.
            if (found == scenario.ignore_files.end())
                return std::nullopt;
            // Rooting the builder at the folder makes a pattern such as "/a" apply at the level of
            // the .gitignore that holds it, not at the top of the tree.
            IgnoreRulesBuilder builder(folder, letter_case);
            auto failures = builder.add_text(join_lines(found->second), ".gitignore");
            if (!failures.empty())
                return fail(failures.front());
            return std::move(builder).build();
        });
}

std::string describe(const Scenario& scenario) {
    std::string text;
    for (const auto& [folder, lines] : scenario.ignore_files) {
        text += (folder.empty() ? "." : folder) + "/.gitignore:\n";
        // The brackets make trailing spaces visible in a failure report.
        for (const auto& line : lines)
            text += "  [" + line + "]\n";
    }
    return text;
}

void compare_with_git(uint32_t seed, int scenarios, LetterCase letter_case) {
    // Process number and seed keep test runs going on at the same time out of each other's
    // folders.
    fs::path scratch = fs::temp_directory_path() / ("quillet-git-diff-" + std::to_string(getpid()) +
                                                    "-" + std::to_string(seed));
    fs::create_directories(scratch);
    Generator generator(seed);
    int disagreements = 0;
    // The limit is tested between rounds, so the scenario that reaches five disagreements is still
    // compared to its end.
    for (int round = 0; round < scenarios && disagreements < 5; ++round) {
        Scenario scenario = generator.next();
        std::set<std::string> ignored_by_git = git_verdicts(scratch, scenario, letter_case);
        IgnoreStack engine = engine_for(scenario, letter_case);
        for (const auto& [path, kind] : scenario.entries) {
            auto answer = engine.decide(path, kind);
            ASSERT_TRUE(answer) << answer.error();
            // Reinclude and None both count as not ignored, since git's output lists ignored paths
            // and doesn't tell the two apart.
            bool ignored = *answer == IgnoreMatch::Ignore;
            if (ignored != ignored_by_git.contains(path)) {
                ++disagreements;
                ADD_FAILURE() << "git says " << (ignored_by_git.contains(path) ? "" : "not ")
                              << "ignored for " << path << (kind == EntryKind::Folder ? "/" : "")
                              << "\n"
                              << describe(scenario);
            }
        }
    }
    fs::remove_all(scratch);
}

// CI runs a fixed seed and a few hundred scenarios. The long run sets other figures:
//   QUILLET_GIT_DIFF_SEED=<n> QUILLET_GIT_DIFF_SCENARIOS=<n> quillet_tests
//       --gtest_filter='IgnoreGitDifferential.AgreesWith*'
uint32_t seed_or(uint32_t fallback) {
    // The variable replaces the seed of both tests; when it is set, the two letter-case modes run
    // over the same trees.
    const char* text = std::getenv("QUILLET_GIT_DIFF_SEED");
    return text ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : fallback;
}

int scenarios_or(int fallback) {
    const char* text = std::getenv("QUILLET_GIT_DIFF_SCENARIOS");
    return text ? std::atoi(text) : fallback;
}

TEST(IgnoreGitDifferential, AgreesWithGitCaseSensitive) {
    compare_with_git(seed_or(20261214), scenarios_or(400), LetterCase::Sensitive);
}

TEST(IgnoreGitDifferential, AgreesWithGitIgnoringCase) {
    compare_with_git(seed_or(7), scenarios_or(200), LetterCase::Insensitive);
}

// The deliberate differences listed at the top of this file, shown against git itself.
TEST(IgnoreGitDifferential, DeliberateDifferencesFromGit) {
    struct Case {
        std::string line;
        std::string path;
        LetterCase letter_case;
    };
    // Each row is a one-line .gitignore and a single file. Git must leave that file alone while
    // the engine ignores it, so the loop checks both halves of the difference.
    const Case cases[] = {
        {"[abc", "[abc", LetterCase::Sensitive},
        {"x[", "x[", LetterCase::Sensitive},
        {"[A]x", "Ax", LetterCase::Insensitive},
        {"[A]x", "ax", LetterCase::Insensitive},
    };
    fs::path scratch =
        fs::temp_directory_path() / ("quillet-git-differences-" + std::to_string(getpid()));
    fs::create_directories(scratch);
    for (const auto& test_case : cases) {
        Scenario scenario;
        scenario.ignore_files[""] = {test_case.line};
        scenario.entries = {{test_case.path, EntryKind::File}};
        // Should a git version start to ignore one of these paths, this expectation fails and
        // shows that the difference no longer exists.
        EXPECT_FALSE(
            git_verdicts(scratch, scenario, test_case.letter_case).contains(test_case.path))
            << test_case.line;
        auto answer =
            engine_for(scenario, test_case.letter_case).decide(test_case.path, EntryKind::File);
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, IgnoreMatch::Ignore) << test_case.line;
    }
    fs::remove_all(scratch);
}

}  // namespace
}  // namespace quillet
