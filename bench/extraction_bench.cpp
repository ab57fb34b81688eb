// The document extraction benchmark: generates files at the extraction limits (a CSV whose rows
// just fit 512 KiB, a workbook whose cell listing just fits, and one with a large shared-string
// table), extracts each in a child process (best of N, with the child's peak memory) and reads the
// same workbooks with openpyxl (read_only=True) in the same run when /usr/bin/python3 has it;
// then one CSV record of 8,388,592 commas, refused at the content limit. Not a test: the figures
// depend on the machine.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "assistant/document_extraction.h"
#include "assistant/workbook_extraction.h"
#include "assistant/xlsx_package.h"
#include "base/fs_read.h"
#include "bench_child.h"
#include "bench_support.h"

namespace fs = std::filesystem;
using namespace quillet;
using Clock = std::chrono::steady_clock;

namespace {

// Three generators build a file's bytes while adding up the length its extracted listing will
// have, and stop at the last row, cell or string that keeps it within MAX_EXTRACTED_CONTENT_BYTES.
// Their length sums have to agree with the extractor's listing format, or the files no longer end
// at the limit. run writes each file to a scratch folder, times its extraction through in_child
// and the Python reader through program_runs, and sets the two Figures side by side. Success
// flags, not timings, decide the exit status.
constexpr size_t COMMA_RECORD_BYTES = 8'388'592;

struct Options {
    int repeats = 3;
    // MiB of shared-string table that strings_workbook aims for; main raises it to at least 1.
    size_t strings_mib = 30;
};

using quillet::bench::Figure;
using quillet::bench::in_child;

// Runs a program `repeats` times; the best wall time and the largest peak memory.
Figure program_runs(int repeats, std::vector<std::string> arguments) {
    // 1e300 gives way to the first measured time, and ok stays true only while every run exits
    // with 0. With no repeats the 1e300 would be reported, which is why main clamps the count to 1
    // or more.
    Figure figure{1e300, 0, true};
    // Output still buffered at the fork would be copied into the child, whose freopen flushes it,
    // so it would be printed twice.
    std::fflush(stdout);
    for (int i = 0; i < repeats; ++i) {
        auto start = Clock::now();
        pid_t child = ::fork();
        if (child == 0) {
            // The reader still prints its count, so its work is complete, but the count stays out
            // of the report.
            std::freopen("/dev/null", "w", stdout);
            // execv wants mutable char pointers ending in a null one. They point into `arguments`,
            // taken by value so that data() is writable.
            std::vector<char*> argv;
            for (std::string& argument : arguments)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        int status = 0;
        // wait4 gives the usage of this one child; getrusage(RUSAGE_CHILDREN) would give the
        // largest peak of all children waited for so far.
        struct rusage usage{};
        ::wait4(child, &status, 0, &usage);
        // The time runs from before the fork to the child's exit, so for Python it includes
        // starting the interpreter and importing openpyxl.
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        figure.best_ms = std::min(figure.best_ms, ms);
        figure.peak_kib = std::max(figure.peak_kib, usage.ru_maxrss);
        figure.ok = figure.ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return figure;
}

// The header is spelled out here, whereas the workbook generators take WORKBOOK_HEADER from the
// extraction code. If its length changes in the extractor, it must change here too, or
// csv_at_limit misjudges the room left for rows.
size_t csv_header_size() {
    return std::string_view(
               "CSV records, in original order; row 1 is the first record. Delimiter: "
               "','. Values are JSON strings, preserving embedded newlines and "
               "decimal formatting.\n")
        .size();
}

// Rows of four short fields whose listing just fits the content limit.
std::string csv_at_limit() {
    std::string text;
    size_t listing = csv_header_size();
    for (size_t row = 1;; ++row) {
        // No field holds a comma, quote or newline, so the CSV needs no quoting and the listing no
        // escapes. Row 1 is 1,item 7,0.250000,note because to_string writes six decimals.
        std::string fields[4] = {std::to_string(row), "item " + std::to_string(row * 7),
                                 std::to_string(row * 0.25), "note"};
        std::string record = fields[0] + "," + fields[1] + "," + fields[2] + "," + fields[3];
        // "Row N: [" + four quoted fields with three commas + "]\n".
        size_t line = 4 + std::to_string(row).size() + 3 + 3 + 2;
        // Each field gains its two quotes. Row 1 comes to 13 + 3 + 8 + 10 + 6 = 40 listed bytes,
        // against 23 in the file.
        for (const std::string& field : fields)
            line += field.size() + 2;
        if (listing + line > assistant::MAX_EXTRACTED_CONTENT_BYTES)
            break;
        listing += line;
        text += record + "\n";
    }
    return text;
}

// One sheet of numbered cells, ten to a row, whose listing just fits.
std::string cells_at_limit() {
    // The heading names the sheet, so "Data" here must be the name given to xlsx_package below.
    size_t listing =
        assistant::WORKBOOK_HEADER.size() + std::string_view("\n## Worksheet: \"Data\"\n").size();
    std::string sheet_data;
    for (uint32_t row = 0;; ++row) {
        std::string cells;
        bool full = false;
        for (uint32_t column = 0; column < 10; ++column) {
            std::string address = assistant::column_letters(column) + std::to_string(row + 1);
            std::string value = std::to_string(row * 10 + column);
            // The address, two bytes between, the value and a newline: A1 with 0 takes 6 bytes, C2
            // with 12 takes 7.
            size_t line = address.size() + 2 + value.size() + 1;
            if (listing + line > assistant::MAX_EXTRACTED_CONTENT_BYTES) {
                // The break leaves only the column loop; `full` ends the row loop after the cells
                // already made for this row are written.
                full = true;
                break;
            }
            listing += line;
            cells += "<c r=\"" + address + "\"><v>" + value + "</v></c>";
        }
        // When not even the row's first cell fits, no empty row element is added.
        if (!cells.empty())
            sheet_data += "<row r=\"" + std::to_string(row + 1) + "\">" + cells + "</row>";
        if (full)
            break;
    }
    return testing::xlsx_package({{"Data", sheet_data}}).bytes();
}

// A shared-string table of about `mib` MiB of 1,000-character strings, and a sheet listing as
// many of them as fit.
std::string strings_workbook(size_t mib) {
    // Each string is counted as 1,017 bytes of the table, so the default 30 MiB gives 31,457,280 /
    // 1,017 = 30,931 strings.
    size_t count = mib * 1'048'576 / 1'017;
    std::vector<std::string> strings;
    strings.reserve(count);
    for (size_t index = 0; index < count; ++index) {
        // The index at the front makes every string distinct, so none can be shared; the padding
        // brings each to exactly 1,000 characters.
        std::string text = "s" + std::to_string(index) + " ";
        text.resize(1'000, static_cast<char>('a' + index % 26));
        strings.push_back(std::move(text));
    }
    size_t listing =
        assistant::WORKBOOK_HEADER.size() + std::string_view("\n## Worksheet: \"Data\"\n").size();
    // Only some five hundred strings fit the listing, yet the whole table goes into the package,
    // so the file is far larger than its extracted content.
    std::string sheet_data;
    for (size_t index = 0; index < count; ++index) {
        std::string address = "A" + std::to_string(index + 1);
        // As for a number cell, plus two quotes around the string. The cell's value is a
        // zero-based index into the table while rows count from one, so A1 refers to string 0.
        size_t line = address.size() + 2 + strings[index].size() + 2 + 1;
        if (listing + line > assistant::MAX_EXTRACTED_CONTENT_BYTES)
            break;
        listing += line;
        sheet_data +=
            "<row><c r=\"" + address + "\" t=\"s\"><v>" + std::to_string(index) + "</v></c></row>";
    }
    return testing::xlsx_package({{"Data", sheet_data}}, strings).bytes();
}

// Read-only mode parses rows as they are asked for, so the loops must visit every cell for the
// time to cover the whole sheet. After -c, the file's path is sys.argv[1].
constexpr const char* OPENPYXL_READER = R"PY(
import sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1], read_only=True, data_only=True)
count = 0
for sheet in book.worksheets:
    for row in sheet.iter_rows(values_only=True):
        for value in row:
            if value is not None:
                count += 1
book.close()
print(count)
)PY";

// Both a missing interpreter (127 from _exit) and a failed import (Python's nonzero exit) give
// false; stderr is dropped to keep the traceback out of the report.
bool openpyxl_installed() {
    std::fflush(stdout);
    pid_t child = ::fork();
    if (child == 0) {
        std::freopen("/dev/null", "w", stderr);
        ::execl("/usr/bin/python3", "/usr/bin/python3", "-c", "import openpyxl", nullptr);
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int run(const Options& options) {
    // The process id keeps the folders of runs going on at once apart.
    fs::path root =
        fs::temp_directory_path() / ("quillet-extraction-bench-" + std::to_string(::getpid()));
    fs::create_directories(root);
    struct Sample {
        std::string name;
        std::string bytes;
    };
    std::vector<Sample> samples{{"rows.csv", csv_at_limit()},
                                {"cells.xlsx", cells_at_limit()},
                                {"strings.xlsx", strings_workbook(options.strings_mib)}};
    bool python = openpyxl_installed();
    if (!python)
        std::printf("openpyxl: /usr/bin/python3 cannot import it (python3-openpyxl); no ratio\n");
    // A child that does no work shows what the process itself costs in memory, to be set against
    // the peaks below.
    Figure baseline = in_child(options.repeats, [] { return true; });
    std::printf("process baseline: peak %ld KiB\n", baseline.peak_kib);
    bool all_ok = true;
    for (const Sample& sample : samples) {
        fs::path file = root / sample.name;
        // The temporary stream closes at the end of this statement, so the file is fully written
        // before a child opens it.
        std::ofstream(file, std::ios::binary) << sample.bytes;
        size_t content = 0;
        Figure ours = in_child(options.repeats, [&] {
            auto bytes =
                read_regular_file_limited(file.string(), assistant::MAX_EXTRACTION_READ_BYTES);
            if (!bytes)
                return false;
            auto extracted = assistant::extract_document_bytes(*bytes, sample.name);
            if (!extracted)
                std::fprintf(stderr, "%s: %s\n", sample.name.c_str(), extracted.error().c_str());
            return extracted.has_value();
        });
        // What a child extracts stays in the child, so the content size comes from one more,
        // untimed extraction here; it stays 0 if that fails.
        if (auto extracted = assistant::extract_document_bytes(sample.bytes, sample.name))
            content = extracted->content.size();
        all_ok = all_ok && ours.ok;
        std::printf("%-13s file %8zu bytes, content %6zu bytes: ours best %8.1f ms, peak %7ld KiB",
                    sample.name.c_str(), sample.bytes.size(), content, ours.best_ms, ours.peak_kib);
        if (python && sample.name.ends_with(".xlsx")) {
            Figure theirs = program_runs(
                options.repeats, {"/usr/bin/python3", "-c", OPENPYXL_READER, file.string()});
            all_ok = all_ok && theirs.ok;
            // Above 1 the ratio favours our extraction: 500 ms against 50 ms prints 10.0x. The
            // floor of 0.001 ms avoids dividing by zero.
            std::printf(" | openpyxl best %8.1f ms, peak %7ld KiB | ratio %.1fx", theirs.best_ms,
                        theirs.peak_kib, theirs.best_ms / std::max(ours.best_ms, 0.001));
        }
        std::printf("\n");
    }
    // Eight million empty cells in one record: the listing passes the limit long before the
    // record ends.
    fs::path commas = root / "commas.csv";
    // N commas separate N + 1 empty fields. The file has to stay within MAX_EXTRACTION_READ_BYTES,
    // or the read fails before the content limit is ever reached.
    std::ofstream(commas, std::ios::binary) << std::string(COMMA_RECORD_BYTES, ',');
    Figure refused = in_child(options.repeats, [&] {
        auto bytes =
            read_regular_file_limited(commas.string(), assistant::MAX_EXTRACTION_READ_BYTES);
        if (!bytes)
            return false;
        auto extracted = assistant::extract_document_bytes(*bytes, "commas.csv");
        // Here success means being refused for this very reason: an accepted file or another error
        // makes the whole run exit with 1.
        return !extracted && extracted.error().starts_with("CSV exceeds 512 KiB");
    });
    all_ok = all_ok && refused.ok;
    std::printf(
        "commas.csv    file %8zu bytes, refused at the limit: ours best %8.1f ms, peak %7ld KiB "
        "(%ld KiB above the baseline)\n",
        COMMA_RECORD_BYTES, refused.best_ms, refused.peak_kib,
        refused.peak_kib - baseline.peak_kib);
    fs::remove_all(root);
    return all_ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    // Options come in pairs of name and value. Text that atoi cannot read gives 0, which the
    // clamps turn into 1.
    for (int index = 1; index + 1 < argc; index += 2) {
        std::string name = argv[index];
        if (name == "--repeats")
            options.repeats = std::max(1, std::atoi(argv[index + 1]));
        else if (name == "--strings-mib")
            options.strings_mib = static_cast<size_t>(std::max(1, std::atoi(argv[index + 1])));
        else
            bench::fail_with("unknown option " + name + " (use --repeats N, --strings-mib N)");
    }
    return run(options);
}
