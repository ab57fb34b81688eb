// Gathered documents are redacted before their byte budget applies: a fake reader stands for a
// file on disk, so each case shows what was asked of the reader and what comes back.
#include "inspector/context_document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

namespace quillet {
namespace {

const std::string KEY = "sk-proj-abcdefghijklmnop";  // 24 bytes

// Each case reads one fake file under one budget and checks three things: the limit that reached
// the reader, the text that came back, and whether it is marked as truncated.
TEST(ContextDocument, TheBudgetCountsTheRedactedText) {
    struct Case {
        const char* name;
        std::string file;
        size_t budget;
        SecretRedaction redaction;
        // Keep passes the budget on to the reader. Redact asks for PROJECT_DOCUMENT_MAX_BYTES
        // whatever the budget, because redaction can shrink or grow the text and the budget can
        // only be applied afterwards.
        size_t limit_asked;
        std::optional<ProjectDocument> document;
    };
    std::string words;
    while (words.size() < 32760)
        words += "word ";
    words.resize(32760);
    // The key takes bytes 32762 to 32777 of this text, and PROJECT_DOCUMENT_MAX_BYTES has to fall
    // inside that range for its case below to hold. Changing the length of the words moves the key
    // away from the cut.
    const std::string long_file = words + " sk-proj-abcdefgh";
    // "a " + KEY is 26 bytes but only 12 once redacted (2 + 10), so a budget of 12 leaves it
    // whole. With "\nb" the redacted text is 14 bytes, and the same budget cuts it.
    const Case cases[] = {
        {"kept text is read within the budget", "a " + KEY, 10, SecretRedaction::Keep, 10,
         ProjectDocument{"a sk-proj-", true}},
        {"a file over the budget fits once redacted", "a " + KEY, 12, SecretRedaction::Redact,
         PROJECT_DOCUMENT_MAX_BYTES, ProjectDocument{"a [redacted]", false}},
        {"redacted text over the budget is cut", "a " + KEY + "\nb", 12, SecretRedaction::Redact,
         PROJECT_DOCUMENT_MAX_BYTES, ProjectDocument{"a [redacted]", true}},
        {"a short credential grows the text", "pwd=x", 5, SecretRedaction::Redact,
         PROJECT_DOCUMENT_MAX_BYTES, ProjectDocument{"[reda", true}},
        // Cut by the read limit, the key no longer matches its pattern: its word is left out.
        {"the word cut by the read limit is left out", long_file, 65536, SecretRedaction::Redact,
         PROJECT_DOCUMENT_MAX_BYTES, ProjectDocument{words + " ", true}},
        {"an empty budget gives nothing", "text", 0, SecretRedaction::Redact,
         PROJECT_DOCUMENT_MAX_BYTES, std::nullopt},
    };
    for (const Case& c : cases) {
        size_t asked = 0;
        auto read = [&](size_t limit) -> Result<std::optional<ProjectDocument>> {
            asked = limit;
            // The fake never returns more than PROJECT_DOCUMENT_MAX_BYTES, even when asked for
            // more, and reports truncation only when the file has bytes beyond those taken.
            size_t taken = std::min({limit, c.file.size(), PROJECT_DOCUMENT_MAX_BYTES});
            if (taken == 0)
                return std::nullopt;
            return ProjectDocument{c.file.substr(0, taken), c.file.size() > taken};
        };
        auto document = read_context_document(read, c.budget, c.redaction);
        ASSERT_TRUE(document) << c.name << ": " << document.error();
        EXPECT_EQ(asked, c.limit_asked) << c.name;
        // This must stop the test on a mismatch, since the lines below dereference the document.
        ASSERT_EQ(document->has_value(), c.document.has_value()) << c.name;
        if (c.document) {
            EXPECT_EQ((*document)->text, c.document->text) << c.name;
            EXPECT_EQ((*document)->truncated, c.document->truncated) << c.name;
        }
    }
}

TEST(ContextDocument, NothingAndFailuresOfTheReaderPassThrough) {
    for (SecretRedaction redaction : {SecretRedaction::Keep, SecretRedaction::Redact}) {
        auto nothing = read_context_document(
            [](size_t) -> Result<std::optional<ProjectDocument>> { return std::nullopt; }, 100,
            redaction);
        // A reader that finds nothing is a success holding an empty optional, which callers must
        // tell apart from the error checked below.
        ASSERT_TRUE(nothing);
        EXPECT_FALSE(nothing->has_value());
        auto failed = read_context_document(
            [](size_t) -> Result<std::optional<ProjectDocument>> {
                return fail(std::string("Could not read PROJECT.md: Expected text"));
            },
            100, redaction);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error(), "Could not read PROJECT.md: Expected text");
    }
}

}  // namespace
}  // namespace quillet
