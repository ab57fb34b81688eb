// The words of a prompt as the workspace reference uses them: relevance words, which rank the
// projects of the global catalog, and excerpt words, which the index is searched for. A word is
// a maximal run of word characters: ASCII letters and digits, characters with the Unicode
// Alphabetic property, and decimal, letter and other numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "records/library.h"

namespace quillet {

inline constexpr size_t RELEVANCE_WORD_MIN_BYTES = 3;
inline constexpr size_t EXCERPT_WORD_MIN_BYTES = 4;
inline constexpr size_t EXCERPT_WORD_MAX_BYTES = 60;
inline constexpr size_t EXCERPT_WORD_LIMIT = 6;

// The words of `text` in order, each occurrence included. Invalid UTF-8 bytes end a word. Any
// thread.
std::vector<std::string_view> reference_words(std::string_view text);

// Adds every word of `lowered_text` of at least RELEVANCE_WORD_MIN_BYTES bytes to `words`. The
// caller lower-cases the text (unicode_lower) first.
void split_reference_words(std::string_view lowered_text, std::unordered_set<std::string>& words);

// The words of `lowered_prompt` of 4 to 60 bytes that are not stopwords, each at its first
// occurrence, in prompt order; at most EXCERPT_WORD_LIMIT.
std::vector<std::string> select_excerpt_words(std::string_view lowered_prompt);

// How well a project matches a prompt, and its lastOpened to break ties: 10 for each of name,
// alias and client whose lower-cased form (at least 3 bytes) occurs in the prompt, and 1 for
// each word occurrence (at least 3 bytes) of those three and of the tags that is among the
// relevance words. Higher keys rank first.
std::pair<int64_t, int64_t> score_project_relevance(
    const Project& project, std::string_view lowered_prompt,
    const std::unordered_set<std::string>& relevance_words);

}  // namespace quillet
