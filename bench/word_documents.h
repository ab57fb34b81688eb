// Deterministic .docx documents for the Word extraction benchmark: a long report (headings,
// styled runs, lists, links, notes and tables), a table-heavy document and one with 2,000 header
// parts. Each is grown to just under the extraction limits it meets first (512 KiB of Markdown
// per block walk, 2 MiB of text and formatting). The same scale always gives the same bytes.
#pragma once

#include <cstdint>
#include <string>

namespace quillet::bench {

enum class WordDocumentKind { Report, Tables, Headers };

// The package bytes of one document with `scale` repeating units (sections, tables or header
// lines); written through libzip with [Content_Types].xml and relationships so other readers
// open it.
std::string generate_word_document(WordDocumentKind kind, uint64_t scale);

// The largest scale whose document still extracts, found by doubling and bisection, and its
// bytes.
struct SizedDocument {
    uint64_t scale = 0;
    std::string bytes;
};
SizedDocument largest_extractable(WordDocumentKind kind);

const char* word_document_name(WordDocumentKind kind);

}  // namespace quillet::bench
