// Turning a provider's answer into PROJECT.md text: the fence rules, the size and NUL checks on
// the stripped text, and the key redacted before anything is measured.
#include "inspector/overview_draft.h"

#include <gtest/gtest.h>

#include <string>

namespace quillet {
namespace {

TEST(StripMarkdownFence, RemovesOnlyAMarkdownFenceAroundABody) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"  # Title\n\nBody  \n", "# Title\n\nBody"},
        {"no line feed", "no line feed"},
        {"```\n# A\n```", "# A"},
        {"```md\n# A\n```", "# A"},
        {"```MarkDown\n  # A  \n```", "# A"},
        {" \t```Md \r\n# A\r\n```\n\n", "# A"},
        // Another language, a word that only begins like one, or nothing to strip keep the fence.
        {"```python\nprint()\n```", "```python\nprint()\n```"},
        {"```mdx\n# A\n```", "```mdx\n# A\n```"},
        {"````\n# A\n```", "````\n# A\n```"},
        {"```\n```", "```\n```"},
        {"```\nx```", "```\nx```"},
        // Four bytes after the line feed are enough; the body may then be empty.
        {"```\n\n```", ""},
        {"```md\n# A\n```\ntrailer", "```md\n# A\n```\ntrailer"},
        {"text\n```md\n# A\n```", "text\n```md\n# A\n```"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(strip_markdown_fence(c.text), c.expected) << c.text;
}

TEST(OverviewDraftContent, AcceptsUpTo131071BytesWithoutNul) {
    const std::string unusable(UNUSABLE_DRAFT);
    struct Case {
        std::string answer;
        std::string expected;  // the content, or the sentence
    };
    const Case cases[] = {
        {"```markdown\n# Atlas\n```", "# Atlas\n"},
        {std::string(131'071, 'a'), std::string(131'071, 'a') + "\n"},
        {"```md\n" + std::string(131'071, 'b') + "\n```", std::string(131'071, 'b') + "\n"},
        {std::string(131'072, 'a'), unusable},
        {"```md\n" + std::string(131'072, 'b') + "\n```", unusable},
        {std::string("# A\0B", 5), unusable},
        {"```\n\n```", unusable},
        {" \n\t ", unusable},
    };
    for (const Case& c : cases) {
        Result<std::string> content = overview_draft_content(c.answer, std::nullopt);
        EXPECT_EQ(content ? *content : content.error(), c.expected) << c.answer.substr(0, 40);
    }
}

TEST(OverviewDraftContent, RedactsTheKeyBeforeMeasuring) {
    const std::optional<std::string> key = "sk-\"echo";
    Result<std::string> content =
        overview_draft_content("```md\n# A\nkey sk-\"echo and \"sk-\\\"echo\"\n```", key);
    ASSERT_TRUE(content) << content.error();
    EXPECT_EQ(*content, "# A\nkey [redacted] and \"[redacted]\"\n");

    // 131,071 bytes once the 11-byte key became "[redacted]" (one byte shorter).
    std::string long_answer = std::string(131'061, 'a') + "sk-\"echo123";
    ASSERT_EQ(long_answer.size(), 131'072u);
    Result<std::string> fits = overview_draft_content(long_answer, std::string("sk-\"echo123"));
    ASSERT_TRUE(fits) << fits.error();
    EXPECT_EQ(fits->size(), 131'072u);
}

}  // namespace
}  // namespace quillet
