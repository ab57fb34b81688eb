// Word splitting, excerpt words and project scoring of the workspace reference.
#include "chat/reference_words.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "base/text.h"

namespace quillet {
namespace {

// Underscore, punctuation, spaces and emoji all end a word. "Number" goes beyond the ASCII digits:
// the Roman numeral, the superscript two and the Arabic digit stay in or form words. Text of
// spaces alone gives an empty list.
TEST(ReferenceWords, WordsAreRunsOfLettersAndNumbers) {
    struct Case {
        std::string text;
        std::vector<std::string_view> words;
    };
    for (const Case& c : std::vector<Case>{
             {"budget-2024, q3_plan!", {"budget", "2024", "q3", "plan"}},
             {"škola Ⅻ x²y ٣ 中文 a.b", {"škola", "Ⅻ", "x²y", "٣", "中文", "a", "b"}},
             {"  ", {}},
             {"emoji🙂word", {"emoji", "word"}},
         })
        EXPECT_EQ(reference_words(c.text), c.words) << c.text;
}

// The lower length limit counts bytes, not characters: "cat" (3 bytes) is dropped, "šéf" (3
// characters, 5 bytes) is kept. At most six words come back, in prompt order, so "sev7" is lost.
TEST(ReferenceWords, ExcerptWordsSkipStopwordsShortAndRepeatedWords) {
    struct Case {
        std::string prompt;
        std::vector<std::string> words;
    };
    // One byte over the longest word accepted; the 60-byte word beside it is kept.
    const std::string long_word(61, 'w');
    for (const Case& c : std::vector<Case>{
             {"what does this project show about these projects across the workspace", {}},
             {"a bit of one two cat", {}},
             {"budget budget notes budget", {"budget", "notes"}},
             {"one1 two2 thr3 fou4 fiv5 six6 sev7",
              {"one1", "two2", "thr3", "fou4", "fiv5", "six6"}},
             {long_word + " " + std::string(60, 'v'), {std::string(60, 'v')}},
             {"šéf é", {"šéf"}},  // 5 bytes, 3 characters
         })
        EXPECT_EQ(select_excerpt_words(c.prompt), c.words) << c.prompt;
}

// "bridge" earns a point twice, as a word of the name and as a tag. The second value of the pair
// is last_opened, returned even when the score is 0.
TEST(ReferenceWords, ScoresCountWholeLabelsAndWordsOfAtLeastThreeBytes) {
    Project project;
    project.name = "Harbor Bridge";
    project.alias = "HB";
    project.client = "City Works";
    project.tags = {"bridge", "steel", "ok"};
    project.last_opened = 77;
    struct Case {
        std::string prompt;
        int64_t score;
    };
    for (const Case& c : std::vector<Case>{
             // name inside the prompt (10) + "harbor" and "bridge" of the name + "bridge" tag
             {"status of the harbor bridge", 13},
             // "hb" is under 3 bytes: neither a whole-label nor a word match
             {"hb", 0},
             {"city works steel ok", 10 + 2 + 1},
             {"nothing related", 0},
         }) {
        // The whole-label match and the word match must see the same lower-cased prompt, so the
        // words are split from the lowered text.
        std::string lowered = unicode_lower(c.prompt);
        std::unordered_set<std::string> words;
        split_reference_words(lowered, words);
        EXPECT_EQ(score_project_relevance(project, lowered, words),
                  (std::pair<int64_t, int64_t>{c.score, 77}))
            << c.prompt;
    }
}

}  // namespace
}  // namespace quillet
