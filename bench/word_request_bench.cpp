// The page-request benchmark of visual Word parsing: builds the vision request of one page from
// a session whose extraction is near its 2 MiB limit, with a 96 KiB page text, while holding the
// session lock as the page command does; and the reuse answer of a preparation (hashing the
// 8 MiB document, the reuse key and the copy of a held session with a 24 MiB PDF under the lock).
// Prints the median and worst of each and marks the 10 ms target of the request.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "base/guarded.h"
#include "base/hash.h"
#include "base/json_value.h"
#include "word/word_package_scan.h"
#include "word/word_page_request.h"
#include "word/word_sessions.h"

namespace {

using Clock = std::chrono::steady_clock;
using quillet::json::JsonValue;

constexpr int REPEATS = 30;
constexpr size_t EXTRACTION_BYTES = 2'000'000;
constexpr size_t PAGE_TEXT_BYTES = 96 * 1024;

std::string words(size_t seed, size_t count) {
    static const char* const VOCABULARY[] = {"alpha", "beta",   "gamma", "delta", "Straße",
                                             "ΣΟΦΙΑ", "zeta",   "eta",   "theta", "iota",
                                             "kappa", "lambda", "Ärger", "mu",    "nu"};
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0)
            text += ' ';
        text += VOCABULARY[(seed * 7 + i * 13 + i / 3) % 15];
        text += std::to_string((seed + i) % 97);
    }
    return text;
}

struct Figures {
    double median_ms;
    double worst_ms;
};

template <typename Run>
Figures time_runs(Run run) {
    std::vector<double> samples;
    for (int i = 0; i < REPEATS; ++i) {
        auto start = Clock::now();
        run();
        samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples.back()};
}

}  // namespace

int main() {
    quillet::Guarded<quillet::word::WordSessionMap> sessions;
    quillet::word::WordSession session;
    size_t extraction_size = 0;
    for (size_t i = 0; extraction_size < EXTRACTION_BYTES; ++i) {
        std::string text = words(i, 12);
        extraction_size += text.size() + 60;
        session.extraction.paragraphs.push_back(
            JsonValue::object({{"style", JsonValue::string("Normal")},
                               {"text", JsonValue::string(std::move(text))}}));
    }
    // As preparation does: the paragraph keys are made once per session.
    session.evidence_keys = quillet::word::word_evidence_keys(session.extraction);
    session.pages[1] = std::string(4000, 'p');
    session.pdf.assign(33'554'432, 'A');
    session.project_id = "p";
    session.path = "doc.docx";
    session.session_key = "k";

    std::string page_text = "[";
    for (size_t i = 0; page_text.size() < PAGE_TEXT_BYTES - 200; ++i) {
        if (i > 0)
            page_text += ',';
        page_text += R"({"text":")" + words(i * 31, 12) +
                     R"(","font":"Calibri","sizePt":11,"x":72,"y":)" + std::to_string(i) +
                     R"(,"endOfLine":true})";
    }
    page_text += "]";
    const std::string image = "data:image/jpeg;base64,/9j/4A==";

    {
        auto held = sessions.lock();
        (*held)->emplace("id", std::move(session));
    }
    size_t evidence = 0;
    Figures request = time_runs([&] {
        auto held = sessions.lock();
        auto messages =
            quillet::word::build_word_page_request((*held)->at("id"), 2, 3, page_text, image);
        evidence = messages.size();
    });

    std::string document(8 * 1024 * 1024, 'd');
    Figures reuse = time_runs([&] {
        std::string hash = quillet::sha256_hex(document);
        std::string key = quillet::word::word_session_key(hash, "http://127.0.0.1/v1", "m", "");
        auto held = sessions.lock();
        auto found = quillet::word::reuse_word_session(**held, "p", "doc.docx", "k", Clock::now());
        evidence += found ? 1 : 0;
    });

    std::printf(
        "page request (%zu records, %zu-byte page text, under the lock): median %.2f ms, "
        "worst %.2f ms  [%s: target under 10 ms]\n",
        (*sessions.lock())->at("id").extraction.paragraphs.size(), page_text.size(),
        request.median_ms, request.worst_ms, request.median_ms < 10 ? "PASS" : "FAIL");
    std::printf(
        "reuse answer (8 MiB hash, key, 32 MiB PDF copy under the lock): median %.2f ms, "
        "worst %.2f ms\n",
        reuse.median_ms, reuse.worst_ms);
    return evidence > 0 ? 0 : 1;
}
