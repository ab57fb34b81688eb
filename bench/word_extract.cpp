// Prints the Markdown of one .docx file: the process that the Word benchmark times against
// pandoc. Reads at most 8 MiB, like the program's own document reader.
#include <cstdio>
#include <string>

#include "base/fs_read.h"
#include "word/word_document.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: quillet_word_extract FILE.docx\n", stderr);
        return 2;
    }
    auto bytes = quillet::read_regular_file_limited(argv[1], 8 * 1024 * 1024);
    if (!bytes) {
        std::fprintf(stderr, "%s\n", bytes.error().c_str());
        return 1;
    }
    auto extracted = quillet::word::extract_word_document(*bytes);
    if (!extracted) {
        std::fprintf(stderr, "%s\n", extracted.error().c_str());
        return 1;
    }
    std::fwrite(extracted->markdown.data(), 1, extracted->markdown.size(), stdout);
    std::fputc('\n', stdout);
    return 0;
}
