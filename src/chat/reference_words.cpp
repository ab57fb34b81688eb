// Word splitting and project scoring for the workspace reference. The stopwords are the
// question words that would otherwise send every search to the whole library.
#include "chat/reference_words.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>

#include "base/text.h"

namespace quillet {

namespace {

// Entries must be lower case, since they are compared exactly with words of a lower-cased prompt.
// Words under EXCERPT_WORD_MIN_BYTES need no entry, as they are dropped by length.
constexpr std::array<std::string_view, 21> STOPWORDS{
    "does",  "from",  "have",   "list",    "many",    "show",     "tell",
    "that",  "this",  "what",   "with",    "about",   "their",    "these",
    "where", "which", "across", "compare", "project", "projects", "workspace"};

bool is_stopword(std::string_view word) {
    return std::find(STOPWORDS.begin(), STOPWORDS.end(), word) != STOPWORDS.end();
}

// Counts occurrences, not distinct words: the label "data data" gives 2 when "data" is a relevance
// word.
int64_t count_relevant_words(std::string_view lowered,
                             const std::unordered_set<std::string>& relevance_words) {
    int64_t count = 0;
    for (std::string_view word : reference_words(lowered))
        if (word.size() >= RELEVANCE_WORD_MIN_BYTES && relevance_words.contains(std::string(word)))
            ++count;
    return count;
}

}  // namespace

// The views point into `text`, so the caller must keep it alive while using them. For "a-b2" the
// result is "a" and "b2".
std::vector<std::string_view> reference_words(std::string_view text) {
    std::vector<std::string_view> words;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    // ICU offsets are 32-bit; a prompt never comes near that, and longer text is read in part.
    const int32_t length = static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX));
    int32_t offset = 0;
    int32_t start = -1;
    while (offset < length) {
        // U8_NEXT moves `offset` past the character, so its first byte is remembered here; a word
        // ends at that byte, without the separator.
        int32_t here = offset;
        UChar32 c = 0;
        U8_NEXT(bytes, offset, length, c);
        if (is_letter_or_number(c)) {
            if (start < 0)
                start = here;
        } else if (start >= 0) {
            words.push_back(text.substr(start, here - start));
            start = -1;
        }
    }
    // A word that reaches the end has no separator after it to close it.
    if (start >= 0)
        words.push_back(text.substr(start, length - start));
    return words;
}

// Stopwords are kept here; only the excerpt words leave them out.
void split_reference_words(std::string_view lowered_text, std::unordered_set<std::string>& words) {
    for (std::string_view word : reference_words(lowered_text))
        if (word.size() >= RELEVANCE_WORD_MIN_BYTES)
            words.emplace(word);
}

// The prompt "what does the parser cache do with the parser" gives "parser" and "cache": the rest
// are stopwords, too short or repeated. Lengths are bytes, so "été" has 5 and passes the minimum.
std::vector<std::string> select_excerpt_words(std::string_view lowered_prompt) {
    std::vector<std::string> selected;
    for (std::string_view word : reference_words(lowered_prompt)) {
        if (selected.size() == EXCERPT_WORD_LIMIT)
            break;
        if (word.size() < EXCERPT_WORD_MIN_BYTES || word.size() > EXCERPT_WORD_MAX_BYTES ||
            is_stopword(word))
            continue;
        if (std::find(selected.begin(), selected.end(), word) == selected.end())
            selected.emplace_back(word);
    }
    return selected;
}

// For the prompt "update the acme billing tool", a project with name "Acme Billing", no alias and
// client "Acme" gets 12 for the name (10 and two words) and 11 for the client, 23 in all.
std::pair<int64_t, int64_t> score_project_relevance(
    const Project& project, std::string_view lowered_prompt,
    const std::unordered_set<std::string>& relevance_words) {
    int64_t score = 0;
    for (const std::string* label : {&project.name, &project.alias, &project.client}) {
        std::string lowered = unicode_lower(*label);
        // The length test also keeps an empty label out, which find would report as present in
        // every prompt. The search ignores word borders, so "art" earns its 10 points from
        // "start".
        if (lowered.size() >= RELEVANCE_WORD_MIN_BYTES &&
            lowered_prompt.find(lowered) != std::string_view::npos)
            score += 10;
        score += count_relevant_words(lowered, relevance_words);
    }
    for (const std::string& tag : project.tags)
        score += count_relevant_words(unicode_lower(tag), relevance_words);
    // Pairs compare by score first, so the last-opened value matters only between equal scores.
    return {score, project.last_opened};
}

}  // namespace quillet
