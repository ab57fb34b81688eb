// The privacy tests. Both pattern sets compile once, on first use, and are then shared
// read-only; each search gets its own match data.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "inspector/inspector_privacy.h"

#include <pcre2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "base/text.h"
#include "inspector/redaction_lines.h"

namespace quillet {

namespace {

constexpr uint32_t MATCH_LIMIT = 1'000'000;

constexpr std::string_view EMAIL_PATTERN =
    "(?i)[a-z0-9.!#$%&'*+/=?^_`{|}~-]+@[a-z0-9.-]+\\.[a-z]{2,}";

// The eight credential patterns, each with its own flags, joined into one alternation so a
// single search answers whether any of them matches.
constexpr std::string_view SECRET_PATTERNS[] = {
    // Private-key files: PEM private-key blocks of any key type, PGP private key blocks, PuTTY
    // key files.
    "(?i:-----BEGIN [^\\r\\n]*PRIVATE KEY(?: BLOCK)?-----|PuTTY-User-Key-File-\\d+:)",
    // Cloud access-key identifiers: AWS long-term and temporary keys, Google API keys.
    "\\b(?:AKIA|ASIA)[A-Z0-9]{16}\\b|\\bAIza[A-Za-z0-9_-]{35}\\b",
    // Vendor access tokens: GitHub, Slack, OpenAI and Anthropic, Hugging Face, npm.
    "\\b(?:gh[pousr]_|github_pat_|xox[baprs]-|sk-(?:ant-|proj-)?|hf_|npm_)[A-Za-z0-9_-]{12,}",
    // JSON Web Tokens: an encoded JSON header ('{"' and a letter) and two more runs.
    "\\beyJ[A-Za-z0-9_-]*\\.[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+",
    // Credentials inside URLs.
    "(?i:[a-z][a-z0-9+.-]*://[^\\s/\"'<>:@]+:[^\\s/\"'<>@]+@)",
    // HTTP authorisation values.
    "(?i:\\b(?:bearer|basic)\\s+[a-z0-9._+/=-]{12,})",
    // Credential assignments. The keyword may go on with "_" or "-" and more word characters
    // (aws_secret_access_key, db_password_prod) but not straight into a letter (secretary,
    // passwords); that tail is bounded and possessive, so it adds at most a fixed step to each
    // try of a keyword. Names written as dashboards and notes show them ("Secret access key",
    // "SecretKey", "Master key") are keywords of their own. "=>" and ":=" assign as much as ":"
    // and "=". The quote that may close the key can be escaped by a run of backslashes: one in
    // JSON held inside a JSON string (`\"password\":`) and in the JSON form of a spreadsheet's
    // cells, three when that JSON is itself held in a string, seven a level further. The run is
    // bounded and possessive, like the keyword's tail. Markdown writes a label in emphasis or code
    // marks (`**Password**:`, `_Token_:`, `` `API_KEY`= ``), so up to three of them may close the
    // key, or the label with its colon (`**Password:**`), when they are not the value; and it
    // escapes an underscore as "\_" (`DB\_PASSWORD`, `access\_token`), which counts wherever "_"
    // does. The run before the keyword crosses at most seven of those escapes and no other
    // backslash: the JSON form of a text writes its line breaks as "\n", and a run through them
    // would join a whole list into one word and try the keyword at each of its characters from
    // each of its words.
    //
    // A number of up to three digits may follow the name ("Password 2", "password2 = …"), and so
    // may a short note in parentheses on the same line ("Password (prod)"), with the label's
    // closing marks before or after either ("**Password** (prod)", "**Password (prod)**"). Program
    // code and its documentation write a name before parentheses too: a call or a signature
    // (`def get_token(self):`, `Secret(const Secret&)`) and a docstring's parameter
    // (`token (str): The encoded token.`). So a note stands after a space or a tab, never straight
    // after the name, and holds something (`nextToken (): void` is a signature). A label in
    // emphasis marks ("**Password (prod):**", "_Token_ (CI):") is Markdown, which no docstring
    // writes: its value is what follows it, on its line or below, as without a note, and closing
    // marks after its operator are no value. After a plain label (code marks are no emphasis: a
    // README lists parameters as "`token` (str): The token."), a description of several words is
    // no value: the value, on the key's line or below it, is a code fence (with at most one info
    // word), or one word of any characters but blanks or a quoted string, which a comment
    // ("# …", "// …") or a remark in parentheses may follow, and which ends its line. A text's
    // JSON form writes its line breaks as "\n": there the escape ends the line as well, and no
    // value is looked for after it, so a docstring or a prompt reads in that form as in the text.
    "(?i:\\b[\\w.-]*(?:\\\\_[\\w.-]*){0,7}"
    "(?:password|passwd|pwd|passphrase|api(?:[ -]|\\\\?_)?key|"
    "client(?:[ -]|\\\\?_)?secret|access(?:[ -]|\\\\?_)?token|refresh(?:[ -]|\\\\?_)?token|"
    "auth(?:[ -]|\\\\?_)?token|private(?:[ -]|\\\\?_)?key|connection(?:[ -]|\\\\?_)?string|"
    "session(?:[ -]|\\\\?_)?cookie|secret(?:(?:[ -]|\\\\?_)?(?:access(?:[ -]|\\\\?_)?)?key)?|"
    "(?:encryption|signing|master)(?:[ -]|\\\\?_)?key|token|authorization|cookie)"
    "(?:(?:-|\\\\?_)\\w(?:[\\w-]|\\\\_){0,63}+)?"
    // A label in emphasis marks with a note: the marks close before the note, after it, or
    // after the operator.
    "(?:(?:(?:(?=`{0,2}+[*_])(?:[*`]|\\\\?_){1,3}+[ \\t]\\([^()\\r\\n]{1,32}+\\)"
    "(?:[*`]|\\\\?_){0,3}+|"
    "(?:[*`]|\\\\?_){0,3}+[ \\t]\\([^()\\r\\n]{1,32}+\\)(?=`{0,2}+[*_])(?:[*`]|\\\\?_){1,3}+)"
    "(?:\\\\{0,15}+[\"'])?\\s*(?:=>|:=|[:=])[*_`]{0,3}+|"
    "(?:[*`]|\\\\?_){0,3}+[ \\t]\\([^()\\r\\n]{1,32}+\\)(?:[*`]|\\\\?_){0,3}+"
    "(?:\\\\{0,15}+[\"'])?\\s*(?:=>|:=|[:=])(?=`{0,2}+[*_])[*_`]{1,3}+)"
    "\\s*[^\\s,;}]+|"
    // A plain label with a note.
    "`{0,3}+[ \\t]\\([^()\\r\\n]{1,32}+\\)`{0,3}+(?:\\\\{0,15}+[\"'])?\\s*(?:=>|:=|[:=])"
    "(?:`{1,3}+(?=\\s))?\\h*+(?:\\R\\s*+)?"
    "(?:(?:`{3,}+|~{3,}+)\\h*+(?:[\\w+.#-]++\\h*+)?|"
    "(?:\"[^\"\\r\\n]*+\"|'[^'\\r\\n]*+'|(?:[^\\s\\\\]|\\\\(?![nr]))++)"
    "(?:\\h++(?:#|//)[^\\r\\n]*+|\\h++\\([^()\\r\\n]*+\\))?\\h*+)"
    "(?:(?![^\\r\\n])|(?=\\\\[nr]))|"
    // A label without a note.
    "(?:(?:[*`]|\\\\?_){0,3}+ ?\\d{1,3}+)?(?:(?:[*`]|\\\\?_){1,3}+|\\b)"
    "(?:\\\\{0,15}+[\"'])?\\s*(?:=>|:=|[:=])[*_`]{0,3}\\s*[^\\s,;}]+))",
    // Long opaque runs (Base64, hexadecimal and similar encodings of keys).
    "\\b[A-Za-z0-9_+/=-]{56,}\\b",
};

// The members whose matches redaction takes further than their line.
constexpr size_t PRIVATE_KEY_MEMBER = 0;
constexpr size_t ASSIGNMENT_MEMBER = 6;

struct CodeDeleter {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
using Code = std::unique_ptr<pcre2_code, CodeDeleter>;

struct MatchDataDeleter {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
struct ContextDeleter {
    void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};

Code compile(std::string_view pattern, const char* failure) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                     PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
    if (!code) {
        // The patterns are constants: a build that cannot compile them is broken.
        std::fputs(failure, stderr);
        std::fputc('\n', stderr);
        std::abort();
    }
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    return Code(code);
}

const pcre2_code& email_pattern() {
    static const Code code = compile(EMAIL_PATTERN, "inspector email pattern must compile");
    return *code;
}

// Each credential pattern on its own, for the redaction: the joined set reports only the
// leftmost-first member, which can end before the credential it names ("Authorization: Bearer"
// matches as an assignment and leaves the token after it).
const std::vector<Code>& secret_members() {
    static const std::vector<Code> codes = [] {
        std::vector<Code> compiled;
        for (auto member : SECRET_PATTERNS)
            compiled.push_back(compile(member, "inspector secret patterns must compile"));
        return compiled;
    }();
    return codes;
}

const pcre2_code& secret_patterns() {
    static const Code code = [] {
        std::string joined;
        for (auto member : SECRET_PATTERNS) {
            if (!joined.empty())
                joined += '|';
            joined += "(?:";
            joined += member;
            joined += ')';
        }
        return compile(joined, "inspector secret patterns must compile");
    }();
    return *code;
}

// Searches one pattern in one text, again and again: the match data and the match limit are
// made once for all the searches.
class Search {
public:
    explicit Search(const pcre2_code& code)
        : m_code(code),
          m_data(pcre2_match_data_create_from_pattern(&code, nullptr)),
          m_context(pcre2_match_context_create(nullptr)) {
        if (m_context)
            pcre2_set_match_limit(m_context.get(), MATCH_LIMIT);
    }

    // The first match at or after `start`: its offsets, nothing for no match, or a failure (a
    // match error, the limit included) reported through `failed`.
    std::optional<std::pair<size_t, size_t>> next(std::string_view text, size_t start,
                                                  bool& failed) {
        if (!m_data || !m_context) {
            failed = true;
            return std::nullopt;
        }
        int result = pcre2_match(&m_code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                                 start, PCRE2_NO_UTF_CHECK, m_data.get(), m_context.get());
        if (result == PCRE2_ERROR_NOMATCH)
            return std::nullopt;
        if (result < 0) {
            failed = true;
            return std::nullopt;
        }
        PCRE2_SIZE* offsets = pcre2_get_ovector_pointer(m_data.get());
        return std::pair<size_t, size_t>(offsets[0], offsets[1]);
    }

private:
    const pcre2_code& m_code;
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> m_data;
    std::unique_ptr<pcre2_match_context, ContextDeleter> m_context;
};

std::optional<std::pair<size_t, size_t>> find(const pcre2_code& code, std::string_view text,
                                              size_t start, bool& failed) {
    return Search(code).next(text, start, failed);
}

bool is_control(uint32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

bool is_bidi_format(uint32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

// Decodes valid UTF-8 and calls `stop` for each code point until it returns true.
template <typename Stop>
bool any_code_point(std::string_view text, Stop stop) {
    size_t i = 0;
    while (i < text.size()) {
        auto lead = static_cast<unsigned char>(text[i]);
        size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        uint32_t c = length == 1 ? lead : lead & (0xFF >> (length + 1));
        for (size_t k = 1; k < length && i + k < text.size(); ++k) {
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        if (stop(c))
            return true;
        i += length;
    }
    return false;
}

}  // namespace

namespace {

// Calls `found(start, end)` for each match of `code` in `text`, the search going on from the end
// of each match; false when a search fails (its match limit).
template <typename Found>
bool each_match(const pcre2_code& code, std::string_view text, Found found) {
    Search search(code);
    size_t position = 0;
    while (position < text.size()) {
        bool failed = false;
        auto match = search.next(text, position, failed);
        if (failed)
            return false;
        if (!match)
            break;
        found(match->first, match->second);
        // No pattern matches an empty text, so a match always moves the search on.
        position = match->second;
    }
    return true;
}

// `text` with every match of `code` replaced by `replacement`, and how many were replaced;
// nullopt when a search fails (its match limit).
std::optional<std::pair<std::string, size_t>> replace_matches(const pcre2_code& code,
                                                              std::string_view text,
                                                              std::string_view replacement) {
    std::string out;
    size_t replaced = 0;
    size_t position = 0;
    bool searched = each_match(code, text, [&](size_t start, size_t end) {
        out.append(text.substr(position, start - position));
        out += replacement;
        ++replaced;
        position = end;
    });
    if (!searched)
        return std::nullopt;
    out.append(text.substr(position));
    return std::pair{std::move(out), replaced};
}

bool is_inline_space(char c) {
    return c == ' ' || c == '\t';
}

// True when `token` is a YAML block-scalar indicator: "|" or ">", then at most one chomping sign
// and one indentation digit, in either order.
bool is_block_indicator(std::string_view token) {
    if (token.empty() || (token[0] != '|' && token[0] != '>'))
        return false;
    bool sign = false;
    bool digit = false;
    for (char c : token.substr(1)) {
        if ((c == '-' || c == '+') && !sign)
            sign = true;
        else if (c >= '0' && c <= '9' && !digit)
            digit = true;
        else
            return false;
    }
    return true;
}

// A YAML node property: a tag ("!", "!!" or a named handle, and its suffix) or an anchor.
bool is_node_property(std::string_view token) {
    return token.starts_with('!') || token.starts_with('&');
}

// Where the operator of an assignment match stands: its first ":" or "=" (no keyword holds
// either) after the note in parentheses that may follow the key, which may hold them too.
size_t operator_offset(std::string_view assignment) {
    size_t from = 0;
    size_t note = assignment.find('(');
    if (note != std::string_view::npos && note < assignment.find_first_of(":="))
        from = assignment.find(')', note);
    return assignment.find_first_of(":=", from);
}

// Where the operator that begins at `at` ends: a ":" or "=", taken with a following ">" or "=" as
// "=>" and ":=" are.
size_t operator_end(std::string_view text, size_t at) {
    char first = text[at++];
    if (at < text.size() &&
        ((first == '=' && text[at] == '>') || (first == ':' && text[at] == '=')))
        ++at;
    return at;
}

// True when an assignment's value (what its match holds after the operator, trimmed) is a YAML
// comment: a "#" after white space, so the byte before it is not the operator's last.
bool is_comment(std::string_view value) {
    return value.starts_with('#') && value.data()[-1] != ':' && value.data()[-1] != '=' &&
           value.data()[-1] != '>';
}

// How a YAML node goes on along its line from `from` to `line_end`: the tokens there (split at
// spaces and tabs) are node properties up to the first that is not. A block indicator there, with
// nothing after it on the line but a comment, makes the line a block-scalar header; the line's end
// or a comment ("#" after white space, so it opens a token) means the properties stand alone and
// the node follows on the next lines; any other token is a value on the line. Along with the
// answer, where the token that decided it begins.
enum class NodeStart { BlockHeader, LineEnd, Value };

std::pair<NodeStart, size_t> node_start(std::string_view text, size_t from, size_t line_end) {
    size_t i = from;
    for (;;) {
        while (i < line_end && is_inline_space(text[i]))
            ++i;
        size_t token = i;
        while (i < line_end && !is_inline_space(text[i]))
            ++i;
        std::string_view word = text.substr(token, i - token);
        if (word.empty() || word.starts_with('#'))
            return {NodeStart::LineEnd, token};
        if (is_node_property(word))
            continue;
        if (!is_block_indicator(word))
            return {NodeStart::Value, token};
        while (i < line_end && is_inline_space(text[i]))
            ++i;
        bool header = i == line_end || text[i] == '#';
        return {header ? NodeStart::BlockHeader : NodeStart::Value, token};
    }
}

// How the node properties that open an assignment's value ("password: !!str |") go on along their
// line (see node_start). The value stops at the first white space, so the match ends inside the
// properties and the tokens after the one that holds `from` decide. A scan remembers the run it
// read, so a later match inside that run (a line of properties holding many assignments) takes the
// same answer without reading the run again.
class PropertyRun {
public:
    NodeStart end(std::string_view text, size_t from, size_t line_end) {
        if (m_scanned && from >= m_from && from < m_last_token)
            return m_end;
        size_t i = from;
        while (i < line_end && !is_inline_space(text[i]))
            ++i;
        auto [end, token] = node_start(text, i, line_end);
        m_scanned = true;
        m_from = from;
        m_last_token = token;
        m_end = end;
        return m_end;
    }

private:
    bool m_scanned = false;
    size_t m_from = 0;
    // Where the token that ended the last scan begins (the line's end when none did).
    size_t m_last_token = 0;
    NodeStart m_end = NodeStart::Value;
};

// The last line of the node that YAML gives a key whose line ends without its value (after node
// properties or a comment): the next filled line and the lines after it that are blank or deeper
// than the key, when that line is deeper than the key or is a block-scalar header (which may stand
// at the key's column or left of it); else the key's line alone. It remembers the key line it read
// last, so the matches on one line read the line after it once.
class NodeBelowKey {
public:
    size_t end(const RedactionLines& lines, std::string_view text, size_t key_line) {
        if (m_key_line == key_line)
            return m_end;
        m_key_line = key_line;
        m_end = key_line;
        if (std::optional<size_t> next = lines.next_filled(key_line)) {
            if (lines.deeper_than_key(*next, key_line) ||
                node_start(text, lines.start_of(*next), lines.end_of(*next)).first ==
                    NodeStart::BlockHeader)
                m_end = lines.detached_node_end(*next);
        }
        return m_end;
    }

private:
    size_t m_key_line = static_cast<size_t>(-1);
    size_t m_end = 0;
};

// Whether `line` opens with a code fence after its indentation (see fence_opening).
bool opens_fence(std::string_view line) {
    size_t depth = line.find_first_not_of(" \t");
    return depth != std::string_view::npos && fence_opening(line.substr(depth)).has_value();
}

// Where a code fence that opens the value's block begins on the key's line: right after the
// operator ("Password: ```", "Token:~~~"), or after the label's closing marks and blanks
// ("**Password:** ```text"), with at most one info word after it (see key_line_fence); nothing
// when the key's line, which ends at `line_end`, ends otherwise. Inline code there
// ("Password: ```v```") and a run that a sentence goes on after ("Password: ``` then the value")
// open no block.
std::optional<size_t> key_fence_offset(std::string_view text, size_t after_operator,
                                       size_t line_end) {
    size_t at = after_operator;
    auto skip_blanks = [&] {
        while (at < line_end && is_inline_space(text[at]))
            ++at;
    };
    skip_blanks();
    std::string_view rest = text.substr(at, line_end - at);
    if (key_line_fence(rest))
        return at;
    // A run that only mentions a fence is no label's closing marks.
    if (rest.starts_with("```") || rest.starts_with("~~~"))
        return std::nullopt;
    for (int marks = 0;
         marks < 3 && at < line_end && (text[at] == '*' || text[at] == '_' || text[at] == '`');
         ++marks)
        ++at;
    skip_blanks();
    if (key_line_fence(text.substr(at, line_end - at)))
        return at;
    return std::nullopt;
}

// One match of one credential pattern. For an assignment, also where its operator begins and
// ends, and where a code fence that opens the value's block ends the key's line (see
// key_fence_offset).
struct Match {
    size_t member = 0;
    size_t start = 0;
    size_t end = 0;
    size_t operator_at = 0;
    size_t after_operator = 0;
    std::optional<size_t> key_fence;
};

// Every match of every member, member by member and each in order of its offsets; nothing when
// a search fails. A member's search goes on from the end of each match. The assignments do not
// overlap, so their operators come in order, and the end of the line that holds the last one is
// found once for all the operators on it.
std::optional<std::vector<Match>> all_matches(std::string_view text) {
    std::vector<Match> matches;
    for (size_t member = 0; member < secret_members().size(); ++member) {
        size_t line_end = 0;
        bool searched = each_match(*secret_members()[member], text, [&](size_t start, size_t end) {
            Match match{.member = member, .start = start, .end = end};
            if (member == ASSIGNMENT_MEMBER) {
                match.operator_at = start + operator_offset(text.substr(start, end - start));
                match.after_operator = operator_end(text, match.operator_at);
                if (match.after_operator >= line_end) {
                    line_end = text.find_first_of("\r\n", match.after_operator);
                    if (line_end == std::string_view::npos)
                        line_end = text.size();
                }
                match.key_fence = key_fence_offset(text, match.after_operator, line_end);
            }
            matches.push_back(match);
        });
        if (!searched)
            return std::nullopt;
    }
    return matches;
}

// The offsets, in increasing order, where a fence that opens a key's value ends the key's line.
std::vector<size_t> key_fence_offsets(const std::vector<Match>& matches) {
    std::vector<size_t> offsets;
    for (const Match& match : matches) {
        if (match.key_fence)
            offsets.push_back(*match.key_fence);
    }
    return offsets;
}

// Where the credential of each match of one text ends, read over the text's lines. A credential
// goes to the end of its line, and over the next lines while they end with a backslash (a shell
// command continued); a private key goes with its whole block (a PEM or PGP block through its
// closing boundary line, a PuTTY key file through its MAC line, or to the end of the text when
// that line is missing), since its body lines match no pattern on their own; an assignment whose
// value is a Markdown code block, opened at the end of the key's line or below the key, goes
// through the block's body, and its closing fence stays; an assignment whose value below the key
// is a fence indented as code goes with the indented lines; an assignment whose value is a YAML
// block-scalar header (its indicators and at most a comment on its line) goes over the block's
// deeper lines, which hold the value. So does an assignment whose value is only node properties,
// which end their line, or only a comment. The header or the properties may stand on the key's
// line or alone on a line after it, deeper than the key or at its column; either way the node is
// the lines after them indented deeper than the key, and the header's own line goes even when it
// is not deeper. The matches must be asked about in the order all_matches gives them.
class CredentialSpans {
public:
    CredentialSpans(std::string_view text, const std::vector<Match>& matches)
        : m_text(text), m_lines(text, key_fence_offsets(matches)) {}

    // Where the credential of `match` ends; nothing when the match holds none: an assignment
    // whose value below its key is a block's closing fence has no value.
    std::optional<size_t> end(const Match& match) {
        std::string_view matched = m_text.substr(match.start, match.end - match.start);
        // No member ends with a line break, so the match's last byte is on the line it ends on.
        size_t line = m_lines.line_of(match.end - 1);
        size_t last = line;
        if (match.member == PRIVATE_KEY_MEMBER) {
            std::optional<size_t> closing = matched.starts_with('-') ? m_lines.pem_block_end(line)
                                                                     : m_lines.putty_key_end(line);
            if (!closing)
                return m_text.size();
            last = *closing;
        } else if (match.member == ASSIGNMENT_MEMBER) {
            std::optional<size_t> value_end = assignment_end(match, line);
            if (!value_end)
                return std::nullopt;
            last = *value_end;
        }
        return m_lines.end_of(m_lines.continued(last));
    }

private:
    // The last line of an assignment's value whose match ends on `line`, or nothing.
    std::optional<size_t> assignment_end(const Match& match, size_t line) {
        // The operator's line is the key's (see operator_offset), and only blank lines stand
        // between it and a value on a later line.
        size_t key_line = m_lines.line_of(match.operator_at);
        // A Markdown code block holds the value when its fence ends the key's line or opens the
        // value's line below it: its body goes, and its closing fence stays.
        if (match.key_fence) {
            if (std::optional<size_t> body_end = m_lines.fenced_body_end(key_line))
                return *body_end;
        }
        // What the match holds after its operator, without the white space around it, which is
        // white space as the pattern's "\s" reads it (Unicode white space, line breaks included).
        std::string_view value = trim_unicode_whitespace(
            m_text.substr(match.after_operator, match.end - match.after_operator));
        size_t value_at = static_cast<size_t>(value.data() - m_text.data());
        if (line != key_line) {
            // A fence that closes a block is no value, and opens nothing.
            if (m_lines.closes_block(line))
                return std::nullopt;
            if (opens_fence(m_text.substr(m_lines.start_of(line),
                                          m_lines.end_of(line) - m_lines.start_of(line)))) {
                // A fence indented four columns deeper than the key is indented code, which
                // opens no block: its lines, deeper than the key, are the value.
                if (!m_lines.fence_under_key(line, key_line))
                    return m_lines.indented_below_end(key_line);
                if (std::optional<size_t> body_end = m_lines.fenced_body_end(line))
                    return *body_end;
            }
        }
        NodeStart start = NodeStart::Value;
        if (is_block_indicator(value))
            start = node_start(m_text, value_at, m_lines.end_of(line)).first;
        else if (is_node_property(value))
            start = m_properties.end(m_text, match.end, m_lines.end_of(line));
        else if (key_line == line && is_comment(value))
            start = NodeStart::LineEnd;
        if (start == NodeStart::BlockHeader)
            return key_line == line ? m_lines.block_scalar_end(line)
                                    : m_lines.detached_node_end(line);
        if (start == NodeStart::LineEnd)
            return key_line == line ? m_below.end(m_lines, m_text, line)
                                    : m_lines.detached_node_end(line);
        return line;
    }

    std::string_view m_text;
    RedactionLines m_lines;
    PropertyRun m_properties;
    NodeBelowKey m_below;
};

// Whether a match may be an assignment with a code fence below its key as its value, which a
// block's closing fence is not: a fence opens the match's last line, after a break. Only an
// assignment's match can end so.
bool may_be_closing_fence_value(std::string_view matched) {
    size_t line_break = matched.find_last_of("\r\n");
    return line_break != std::string_view::npos && opens_fence(matched.substr(line_break + 1));
}

}  // namespace

bool contains_secret(std::string_view text) {
    if (!is_valid_utf8(text))
        return true;
    bool failed = false;
    auto match = find(secret_patterns(), text, 0, failed);
    if (failed)
        return true;
    if (!match)
        return false;
    if (!may_be_closing_fence_value(text.substr(match->first, match->second - match->first)))
        return true;
    // Whether that fence closes a block depends on how the text's fences pair, which its other
    // credentials' fences take part in: read them all, as the redaction does.
    std::optional<std::vector<Match>> matches = all_matches(text);
    if (!matches)
        return true;
    CredentialSpans spans(text, *matches);
    return std::any_of(matches->begin(), matches->end(),
                       [&](const Match& each) { return spans.end(each).has_value(); });
}

bool contains_sensitive_text(std::string_view text) {
    if (text.empty())
        return false;
    if (!is_valid_utf8(text))
        return true;
    if (any_code_point(text, [](uint32_t c) { return is_control(c) || is_bidi_format(c); })) {
        return true;
    }
    if (contains_secret(text))
        return true;
    bool failed = false;
    return find(email_pattern(), text, 0, failed).has_value() || failed;
}

std::optional<SanitizedText> sanitize_for_ai(std::string_view text) {
    if (!is_valid_utf8(text))
        return std::nullopt;
    if (any_code_point(text, is_bidi_format))
        return std::nullopt;
    if (contains_secret(text))
        return std::nullopt;
    auto replaced = replace_matches(email_pattern(), text, "[email redacted]");
    if (!replaced)
        return std::nullopt;
    return SanitizedText{.text = std::move(replaced->first), .redacted = replaced->second > 0};
}

std::optional<std::string> redact_secrets(std::string_view text) {
    if (!is_valid_utf8(text))
        return std::nullopt;
    // Every match of every member, each taken to where its credential ends. A member's search
    // goes on from the end of each match, not of its span: a second assignment on a redacted line
    // may carry its value onto the next line.
    std::optional<std::vector<Match>> matches = all_matches(text);
    if (!matches)
        return std::nullopt;
    std::vector<std::pair<size_t, size_t>> spans;
    if (!matches->empty()) {
        CredentialSpans credentials(text, *matches);
        for (const Match& match : *matches) {
            if (std::optional<size_t> end = credentials.end(match))
                spans.emplace_back(match.start, *end);
        }
    }
    std::sort(spans.begin(), spans.end());
    std::string out;
    size_t position = 0;
    for (size_t i = 0; i < spans.size();) {
        auto [start, end] = spans[i];
        // Overlapping and adjacent spans become one replacement.
        for (++i; i < spans.size() && spans[i].first <= end; ++i)
            end = std::max(end, spans[i].second);
        out.append(text.substr(position, start - position));
        out += REDACTED_SECRET;
        position = end;
    }
    out.append(text.substr(position));
    return out;
}

bool contains_private_key(std::string_view text) {
    if (!is_valid_utf8(text))
        return true;
    bool failed = false;
    bool found = find(*secret_members()[PRIVATE_KEY_MEMBER], text, 0, failed).has_value();
    return found || failed;
}

}  // namespace quillet
