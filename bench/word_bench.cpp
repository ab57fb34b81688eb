// The Word extraction benchmark: generates documents just under the extraction limits, then
// times our extraction in-process and as a process (quillet_word_extract) against
// `pandoc -f docx -t gfm` on the same files, with both processes' peak memory.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "word/word_document.h"
#include "word_documents.h"

// Takes one document kind at a time: main asks largest_extractable for the biggest document that
// still extracts, saves it to a temporary folder and times the extraction call in a loop. It then
// hands the saved file to the two command lines through best_of, which repeats run_process and
// keeps the fastest run. Each kind ends as one table row, and a failed extraction or a failed kept
// run ends the program with exit code 1.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A default-constructed value means failure, so run_process can return it untouched when the
// program can't be started.
struct ProcessRun {
    double seconds = 0;
    double cpu_seconds = 0;  // user and system time: steadier than wall time on a busy machine
    long peak_kib = 0;
    bool ok = false;
};

// Runs the program with its output to /dev/null; wall time and peak resident size from wait4.
ProcessRun run_process(const std::vector<std::string>& arguments) {
    // The pointers borrow the strings in arguments, which outlive the spawn; the array must end in
    // a null pointer.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The redirections apply in the child only, so this program's own table still prints.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ProcessRun result;
    auto start = Clock::now();
    pid_t child = 0;
    // A name without a slash, such as pandoc, is looked up in PATH; the extractor is passed with
    // its full path. The clock is already running, so process startup counts.
    if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return result;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    struct rusage usage{};
    wait4(child, &status, 0, &usage);
    result.seconds = seconds_since(start);
    // Linux reports ru_maxrss in KiB, which the final MiB division relies on.
    result.peak_kib = usage.ru_maxrss;
    // Seconds and microseconds are summed apart: 1 s 700000 us of user time and 0 s 600000 us of
    // system time give 1 + 1.3 = 2.3.
    result.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

ProcessRun best_of(int runs, const std::vector<std::string>& arguments) {
    ProcessRun best;
    for (int run = 0; run < runs; ++run) {
        ProcessRun current = run_process(arguments);
        // Wall time alone picks the winner and the whole record is copied, so CPU time and peak
        // memory come from that same run.
        if (run == 0 || current.seconds < best.seconds)
            best = current;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path self = std::filesystem::canonical("/proc/self/exe");
    std::string extractor = (self.parent_path() / "quillet_word_extract").string();
    int repeats = 3;
    // Arguments are read in pairs and unknown names are skipped. A value that isn't a number
    // becomes 0 in atoi and is raised to 1, so there is always a run to report.
    for (int index = 1; index + 1 < argc; index += 2)
        if (std::string(argv[index]) == "--repeats")
            repeats = std::max(1, std::atoi(argv[index + 1]));
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "quillet-word-bench";
    std::filesystem::create_directories(folder);

    std::printf("%-8s %5s %8s %7s | %7s | %16s %16s %13s | %8s %8s\n", "document", "scale",
                "docx KiB", "md KiB", "in-proc", "process ms (cpu)", "pandoc ms (cpu)",
                "ratio (cpu)", "our RSS", "pandoc");
    using quillet::bench::WordDocumentKind;
    for (WordDocumentKind kind :
         {WordDocumentKind::Report, WordDocumentKind::Tables, WordDocumentKind::Headers}) {
        quillet::bench::SizedDocument document = quillet::bench::largest_extractable(kind);
        std::filesystem::path file =
            folder / (std::string(quillet::bench::word_document_name(kind)) + ".docx");
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the child processes open it.
        std::ofstream(file, std::ios::binary) << document.bytes;

        double in_process = 0;
        size_t markdown_bytes = 0;
        for (int run = 0; run < repeats; ++run) {
            auto start = Clock::now();
            auto extracted = quillet::word::extract_word_document(document.bytes);
            // Taken while the result is still alive, so freeing it isn't timed.
            double elapsed = seconds_since(start);
            if (!extracted) {
                std::fprintf(stderr, "extraction failed: %s\n", extracted.error().c_str());
                return 1;
            }
            markdown_bytes = extracted->markdown.size();
            in_process = run == 0 ? elapsed : std::min(in_process, elapsed);
        }
        ProcessRun ours = best_of(repeats, {extractor, file.string()});
        ProcessRun pandoc = best_of(repeats, {"pandoc", "-f", "docx", "-t", "gfm", file.string()});
        if (!ours.ok || !pandoc.ok) {
            std::fprintf(stderr, "%s: a process failed (ours %d, pandoc %d)\n",
                         quillet::bench::word_document_name(kind), ours.ok, pandoc.ok);
            return 1;
        }
        // Ratios divide pandoc by ours, so above 1 means ours is faster. Memory is divided as
        // integers: 51000 KiB prints as 49 MiB.
        std::printf(
            "%-8s %5llu %8.1f %7.1f | %7.1f | %7.1f (%6.1f) %7.1f (%6.1f) %5.1fx (%4.1fx) | %4ld "
            "MiB "
            "%4ld MiB\n",
            quillet::bench::word_document_name(kind),
            static_cast<unsigned long long>(document.scale),
            static_cast<double>(document.bytes.size()) / 1024.0,
            static_cast<double>(markdown_bytes) / 1024.0, in_process * 1000, ours.seconds * 1000,
            ours.cpu_seconds * 1000, pandoc.seconds * 1000, pandoc.cpu_seconds * 1000,
            pandoc.seconds / ours.seconds, pandoc.cpu_seconds / ours.cpu_seconds,
            ours.peak_kib / 1024, pandoc.peak_kib / 1024);
    }
    std::printf("files kept in %s\n", folder.c_str());
    return 0;
}
