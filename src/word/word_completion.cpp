// Assembling a parsed Word document. See word_completion.h.
#include "word/word_completion.h"

#include "base/text.h"

namespace quillet::word {

namespace {

// Turns the stored pages of a session into one string, or fails without handing over any text. The
// completeness check runs first, so the joining loop can fetch pages without looking for gaps.
// Size is watched while the text grows, and the closing note is built only once the result is
// known to fit.
constexpr uint64_t MAX_PARSED_PAGES = 500;

}  // namespace

Result<AssembledWordMarkdown> assemble_parsed_word_markdown(const WordSession& session,
                                                            uint64_t total_pages) {
    bool complete = total_pages >= 1 && total_pages <= MAX_PARSED_PAGES &&
                    session.total_pages == total_pages && !session.busy();
    // Stops at the first absent page and never starts if a test above failed, so a huge
    // total_pages costs no loop.
    for (uint64_t page = 1; complete && page <= total_pages; ++page)
        complete = session.pages.contains(page);
    if (!complete)
        return fail(
            std::string("The document is not fully parsed. Resume to finish all pages before "
                        "using this result."));
    std::string markdown;
    for (uint64_t page = 1; page <= total_pages; ++page) {
        if (page > 1)
            markdown += "\n\n";
        markdown += "<!-- Word page " + std::to_string(page) + " -->\n\n";
        markdown += trim_unicode_whitespace(session.pages.at(page));
        // Leaving early bounds the overshoot to one page; the same test after the loop reports it.
        if (markdown.size() > MAX_ASSEMBLED_WORD_MARKDOWN)
            break;
    }
    if (markdown.size() > MAX_ASSEMBLED_WORD_MARKDOWN)
        return fail(
            std::string("Complete Markdown exceeds 2 MiB. Split the Word document; no partial "
                        "result was returned."));
    std::string note = "Visually parsed all " + std::to_string(total_pages) + " pages using " +
                       session.renderer + " and " + session.target.ai_model +
                       ". AI output may contain mistakes; compare with the original before "
                       "relying on exact wording. Exact typography and layout remain in the "
                       "local formatting details.";
    return AssembledWordMarkdown{std::move(markdown), {std::move(note)}};
}

}  // namespace quillet::word
