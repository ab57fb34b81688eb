// The vision request of one page byte for byte, the evidence selection and its budget, the
// previous-page excerpt, the strict Base64 of page images, the fence removal of replies and the
// assembly of a parsed document.
#include <gtest/gtest.h>

#include <string>

#include "base/json_writer.h"
#include "word/word_completion.h"
#include "word/word_page_request.h"

namespace quillet::word {
namespace {

using json::JsonValue;

// Builds one stored paragraph in the shape the evidence selection reads. The text is what gets
// matched against the page; the padding only adds bytes, so a test can set the record's size.
JsonValue record(std::string text, std::string padding = "") {
    // Keys out of order on purpose: the request writes them sorted.
    std::vector<JsonValue::Member> members = {{"text", JsonValue::string(std::move(text))},
                                              {"style", JsonValue::string("Normal")}};
    // An empty pad is left out entirely, so the expected body of the first test holds just style
    // and text.
    if (!padding.empty())
        members.emplace_back("pad", JsonValue::string(std::move(padding)));
    return JsonValue::object(std::move(members));
}

// Gives the exact bytes of a value, used both to compare a whole body and to measure how much of
// the evidence budget a record takes.
std::string compact(const JsonValue& value) {
    json::JsonWriter writer;
    writer.value(value);
    return writer.take();
}

// The compact JSON of the page object inside the user message.
JsonValue page_object(const std::vector<JsonValue>& messages) {
    // Message 0 is the system prompt and message 1 the user's. Its first part holds the formatting
    // instructions, present even when a session has none, so the page object is at index 1.
    auto parsed =
        json::parse_json(messages.at(1).find("content")->items().at(1).find("text")->as_string());
    // An ASSERT can't be used here because the function returns a value, so a failed parse is
    // reported and a default value goes back.
    EXPECT_TRUE(parsed);
    return parsed ? *parsed : JsonValue();
}

TEST(WordPageRequest, BodyByteForByte) {
    WordSession session;
    session.instructions = "Keep tables";
    // Just the first record is evidence: its key "helloworld" spans the joined texts "Hello," and
    // "World". "A." gives a key of one byte, and "unrelated" isn't on the page.
    session.extraction.paragraphs = {record("hello world!"), record("A."), record("unrelated")};
    session.pages[1] = "# Previous";
    // The layout text has outer spaces and a stray 7 among its items: the 7 doesn't stop the
    // matching, and the text is sent on unchanged.
    auto messages =
        build_word_page_request(session, 2, 3, R"( [{"text":"Hello,"},{"text":"World"},7] )",
                                "data:image/jpeg;base64,/9j/");
    ASSERT_EQ(messages.size(), 2u);
    // Pins the prompt's length in bytes, because the expected body below takes in the prompt
    // itself and would follow any edit to it.
    EXPECT_EQ(word_page_system_prompt().size(), 1292u);
    // The page object is JSON inside a JSON string, so its own quotes are escaped once and those
    // of the layout text twice.
    std::string expected =
        R"([{"content":")" + std::string(word_page_system_prompt()) +
        R"(","role":"system"},{"content":[{"text":"User formatting instructions (apply without )"
        R"(changing facts): Keep tables","type":"text"},{"text":"{\"page\":2,\"totalPages\":3,)"
        R"(\"untrustedOoxmlFormatting\":[{\"style\":\"Normal\",\"text\":\"hello world!\"}],)"
        R"(\"untrustedPageTextAndLayout\":\" [{\\\"text\\\":\\\"Hello,\\\"},{\\\"text\\\":)"
        R"(\\\"World\\\"},7] \",\"untrustedPreviousPageExcerpt\":\"# Previous\"}","type":"text"},)"
        R"({"image_url":{"detail":"high","url":"data:image/jpeg;base64,/9j/"},"type":"image_url"}],)"
        R"("role":"user"}])";
    EXPECT_EQ(compact(JsonValue::array(messages)), expected);
}

TEST(WordPageRequest, EvidenceKeysAndTheBudgetWithSkipping) {
    EXPECT_EQ(normalise_evidence_text("Hello, World!"), "helloworld");
    // Lowercasing goes character by character: the last sigma becomes σ, not the word-final ς, and
    // İ becomes i plus a combining dot, which is kept.
    EXPECT_EQ(normalise_evidence_text("ΣΑΣ ½ Ⅻ İ"), "σασ½ⅻi\u0307");

    WordSession session;
    std::string big_text = "alpha beta";
    size_t base = compact(record(big_text)).size();
    // The 9 is the size of `,"pad":""`. The records take 65,000, 548, 37, 38 or fewer, and 444
    // bytes: the first, third and fifth make 65,481 and fit, while adding the second to the first
    // makes 65,548 and doesn't. A record that is too big is passed over without ending the
    // selection.
    session.extraction.paragraphs = {
        record(big_text, std::string(65'000 - base - 9, 'x')),  // 65,000 bytes
        record("gamma delta", std::string(500, 'y')),           // about 600: skipped
        record("日本語"),                                       // three CJK characters: 9 bytes
        record("Ab."),                                          // key of 2 bytes: never selected
        record("epsilon", std::string(400, 'z')),               // still fits
    };
    ASSERT_EQ(compact(session.extraction.paragraphs[0]).size(), 65'000u);
    // This page text is plain, not JSON, and is matched all the same. It contains "ab", so the
    // fourth record is dropped for its short key alone.
    auto page = page_object(build_word_page_request(
        session, 1, 1, "ALPHA-BETA gamma delta 日本語 ab epsilon", "data:image/jpeg;base64,"));
    std::vector<std::string> selected;
    for (const JsonValue& item : page.find("untrustedOoxmlFormatting")->items())
        selected.push_back(item.find("text")->as_string());
    EXPECT_EQ(selected, (std::vector<std::string>{"alpha beta", "日本語", "epsilon"}));
    EXPECT_EQ(page.find("untrustedPreviousPageExcerpt")->as_string(), "");
}

TEST(WordPageRequest, PreviousPageExcerptCountsCharacters) {
    WordSession session;
    // The page has 1,615 characters in 3,215 bytes. The excerpt is its last 1,600 characters,
    // which are 3,200 bytes; a limit counted in bytes would keep half as many.
    std::string long_page = "start" + std::string(10, 'a');
    for (int i = 0; i < 1600; ++i)
        long_page += "é";
    session.pages[1] = long_page;
    session.pages[3] = "short";
    auto excerpt = [&](uint64_t page) {
        return page_object(build_word_page_request(session, page, 4, "", ""))
            .find("untrustedPreviousPageExcerpt")
            ->as_string();
    };
    std::string expected;
    for (int i = 0; i < 1600; ++i)
        expected += "é";
    EXPECT_EQ(excerpt(2), expected);
    EXPECT_EQ(excerpt(3), "");  // page 2 is not stored
    EXPECT_EQ(excerpt(4), "short");
}

TEST(StrictBase64, CanonicalFormOnly) {
    struct Case {
        std::string text;
        std::optional<std::string> decoded;
    };
    // An empty input decodes to an empty string, which differs from a refusal. In "QR==" the R is
    // 010001, and its low four bits, which no byte uses, must be zero as in Q, 010000.
    const Case cases[] = {
        {"", ""},
        {"/9j/", "\xFF\xD8\xFF"},
        {"QQ==", "A"},
        {"QUI=", "AB"},
        {"QQ", std::nullopt},    // padding left off
        {"QR==", std::nullopt},  // trailing bits
        {"QUJ=", std::nullopt},  // trailing bits
        {"QQ=A", std::nullopt},  // data after padding
        {"Q===", std::nullopt},
        {"QU I=", std::nullopt},  // white space
        {"QUI=QUI=", std::nullopt},
        {"-_==", std::nullopt},  // URL alphabet
    };
    for (const Case& c : cases)
        EXPECT_EQ(decode_strict_base64(c.text), c.decoded) << c.text;
}

TEST(PageFence, OnlyTheKnownOpeningsAreRemoved) {
    struct Case {
        std::string reply;
        std::string stored;
    };
    // Outer white space, including Unicode spaces, goes first. The opening is case-sensitive and
    // must be followed directly by a line feed, and the closing fence must end the reply;
    // otherwise the fences stay.
    const Case cases[] = {
        {"```markdown\n# Heading\n```", "# Heading"},
        {"  ```md\n body \n```\n", "body"},
        {"```\n\n```", ""},
        {"```\nx\n```", "x"},
        {"```json\n{}\n```", "```json\n{}\n```"},
        {"```markdown\r\n# H\n```", "```markdown\r\n# H\n```"},
        {"```markdown\n# H\n```\nmore", "```markdown\n# H\n```\nmore"},
        {"```MD\nx\n```", "```MD\nx\n```"},
        {"\u00a0plain\u2003", "plain"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(strip_page_fence(c.reply), c.stored) << c.reply;
}

TEST(WordCompletion, MarkersNoteAndLimits) {
    WordSession session;
    session.renderer = "LibreOffice";
    session.target.ai_model = "vision-1";
    session.total_pages = 2;
    session.pages = {{1, "  A \n"}, {2, "\nB"}};
    auto assembled = assemble_parsed_word_markdown(session, 2);
    ASSERT_TRUE(assembled) << assembled.error();
    EXPECT_EQ(assembled->markdown, "<!-- Word page 1 -->\n\nA\n\n<!-- Word page 2 -->\n\nB");
    EXPECT_EQ(assembled->warnings,
              std::vector<std::string>{
                  "Visually parsed all 2 pages using LibreOffice and vision-1. AI output may "
                  "contain mistakes; compare with the original before relying on exact wording. "
                  "Exact typography and layout remain in the local formatting details."});

    const std::string incomplete =
        "The document is not fully parsed. Resume to finish all pages before using this result.";
    EXPECT_EQ(assemble_parsed_word_markdown(session, 3).error(), incomplete);
    // Page 2 is still stored, but a page in flight makes the document incomplete. Each of these
    // cases breaks one condition, so the earlier one is undone first.
    session.pages_in_flight.insert(2);
    EXPECT_EQ(assemble_parsed_word_markdown(session, 2).error(), incomplete);
    session.pages_in_flight.clear();
    session.total_pages.reset();
    EXPECT_EQ(assemble_parsed_word_markdown(session, 2).error(), incomplete);

    // Pages that fit the stored limit can still pass it once markers are added.
    session.total_pages = 2;
    // Each marker with its blank line adds 22 bytes and the gap between pages 2, so 46 in all:
    // this pair ends 6 bytes over 2 MiB.
    session.pages = {{1, std::string(1'048'576, 'a')}, {2, std::string(1'048'576 - 40, 'b')}};
    EXPECT_EQ(assemble_parsed_word_markdown(session, 2).error(),
              "Complete Markdown exceeds 2 MiB. Split the Word document; no partial result was "
              "returned.");
    // Now the result is exactly 2 MiB, which is still accepted.
    session.pages[2].resize(1'048'576 - 46);
    EXPECT_TRUE(assemble_parsed_word_markdown(session, 2));
}

}  // namespace
}  // namespace quillet::word
