// The project-actions scanner on the largest reply an endpoint may send: a 2 MiB text made of
// code fences of backticks and tildes (each opening and closing line a fence line) with one
// project-actions block at the end, timed beside a plain split of the same text into lines, the
// floor of any line scanner. Prints MB/s of both and their ratio; the best of the repeats counts.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bench_support.h"
#include "chat/project_actions.h"

namespace quillet::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Fences of every kind the scanner tells apart, repeated up to `bytes`, then one block.
std::string fenced_reply(size_t bytes) {
    const std::string_view pieces[] = {
        "```js\nconst a = 1;\n```\n",
        "~~~\n```project-actions\n{\"version\":1}\n```\n~~~\n",
        "````md\n```\ninner\n```\n````\n",
        "   ```\n    ``` not a fence\n   ```\n",
        "Some prose between the fences, long enough to look like an answer.\n",
    };
    const std::string block =
        "```project-actions\n{\"version\":1,\"writes\":[{\"path\":\"Docs/a.md\",\"content\":"
        "\"A\"}]}\n```\n";
    std::string text;
    text.reserve(bytes);
    for (size_t i = 0; text.size() + block.size() + 80 < bytes; ++i)
        text += pieces[i % std::size(pieces)];
    text += block;
    return text;
}

// Line starts and ends as the scanner finds them, without looking at the lines.
size_t split_lines(std::string_view text) {
    size_t lines = 0;
    for (size_t start = 0; start < text.size(); ++lines) {
        size_t feed = text.find('\n', start);
        size_t next = feed == std::string_view::npos ? text.size() : feed + 1;
        std::string_view line = text.substr(start, next - start);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.remove_suffix(1);
        lines += line.empty() ? 1 : 0;
        start = next;
    }
    return lines;
}

template <typename Step>
double best_seconds(int repeats, Step step) {
    double best = 1e9;
    for (int i = 0; i < repeats; ++i) {
        auto start = Clock::now();
        step();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

}  // namespace
}  // namespace quillet::bench

int main(int argc, char** argv) {
    using namespace quillet::bench;
    int repeats = 20;
    size_t bytes = 2'097'152;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string_view option = argv[i];
        if (option == "--repeats")
            repeats = std::max(1, std::atoi(argv[i + 1]));
        else if (option == "--bytes")
            bytes = static_cast<size_t>(std::strtoull(argv[i + 1], nullptr, 10));
        else
            fail_with("unknown option " + std::string(option));
    }
    const std::string text = fenced_reply(bytes);
    auto parsed = quillet::parse_project_actions(text, {}, quillet::FileActions::Allowed);
    if (!parsed || parsed->writes.size() != 1)
        fail_with(parsed ? "the block was not found" : parsed.error());

    volatile size_t sink = 0;
    double scan = best_seconds(repeats, [&] {
        auto result = quillet::parse_project_actions(text, {}, quillet::FileActions::Allowed);
        sink = sink + (result ? result->writes.size() : 0);
    });
    double split = best_seconds(repeats, [&] { sink = sink + split_lines(text); });
    const double megabytes = static_cast<double>(text.size()) / 1e6;
    std::printf("reply bytes: %zu\n", text.size());
    std::printf("parse_project_actions: %.1f MB/s\n", megabytes / scan);
    std::printf("plain line split: %.1f MB/s\n", megabytes / split);
    std::printf("scan time / split time: %.2f\n", scan / split);
    return 0;
}
