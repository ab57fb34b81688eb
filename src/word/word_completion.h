// Joining the parsed pages of a session into one Markdown document: a marker comment before
// each page and a closing note naming the renderer and the model.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "word/word_sessions.h"

namespace quillet::word {

// Most bytes of the assembled Markdown (2 MiB), markers and separators included.
inline constexpr size_t MAX_ASSEMBLED_WORD_MARKDOWN = 2'097'152;

struct AssembledWordMarkdown {
    std::string markdown;
    std::vector<std::string> warnings;  // the closing note alone
};

// Pages 1..total_pages, each "<!-- Word page N -->", a blank line and its trimmed Markdown,
// joined by blank lines. Fails with "The document is not fully parsed. Resume to finish all pages
// before using this result." unless total_pages is 1..500, equals the session's page count,
// every page is stored and none is in flight; then with "Complete Markdown exceeds 2 MiB. Split
// the Word document; no partial result was returned.". The caller holds the session lock.
Result<AssembledWordMarkdown> assemble_parsed_word_markdown(const WordSession& session,
                                                            uint64_t total_pages);

}  // namespace quillet::word
