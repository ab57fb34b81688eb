// The lines of a text as credential redaction reads them. Everything redaction asks about the
// lines after a match (where a line ends, whether it goes on with a backslash, where a key block
// closes, how far an indented block runs) is worked out in one pass when the text is indexed, so
// each answer costs a lookup and redaction stays linear however many matches a line holds.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace quillet {

// A run of three or more backticks or tildes that opens a Markdown code block where it stands:
// its mark and its length.
struct FenceRun {
    char mark = 0;
    size_t length = 0;
};

// The fence that `rest`, the end of a line, opens: `rest` begins with a run of three or more
// backticks or tildes, and the info string after a backtick run holds no backtick (else the run
// opens inline code). Nothing when it opens none. Pure.
std::optional<FenceRun> fence_opening(std::string_view rest);

// The fence that `rest`, what follows a key's operator on its line, opens as the key's value: a
// run of three or more backticks or tildes with nothing after it but blanks, or one info word (a
// language name: ASCII letters, digits and "+-._#") and blanks. A run followed by anything else
// only mentions a fence ("``` then the value", "~~~ (ask)", "``` ```"). Nothing when `rest`
// opens no block. Pure.
std::optional<FenceRun> key_line_fence(std::string_view rest);

class RedactionLines {
public:
    // Indexes `text` (which need not outlive the object). A line ends before "\r\n", "\r" or
    // "\n", or at the end of the text; no empty line follows a final break. `key_fences` holds,
    // in increasing order, the offsets where a fence that ends a key's line begins (see
    // key_line_fence): each opens a code block for the pairing of fences as a fence line does.
    // Pure.
    RedactionLines(std::string_view text, std::span<const size_t> key_fences);

    // The line that holds byte `offset` (a break belongs to the line it ends). `offset` must be
    // inside the text.
    size_t line_of(size_t offset) const;

    // Where `line` begins, and where it ends: the offset of its break, or the size of the text.
    size_t start_of(size_t line) const;
    size_t end_of(size_t line) const;

    // The first line after `line` that is not blank (a line is blank when it holds only Unicode
    // white space, as the patterns' "\s" reads it). Nothing when no line after it is filled.
    std::optional<size_t> next_filled(size_t line) const;

    // Whether `line` is indented deeper than the column of the key on `key_line`: the key line's
    // indentation, or in a YAML list item the column after the item's dash and the blanks that
    // follow it ("- password:" holds its key at column 2).
    bool deeper_than_key(size_t line, size_t key_line) const;

    // The line through which a PEM or PGP block runs whose opening boundary is on `line`: `line`
    // itself when its last boundary is a closing one (a "-----END " after its last "-----BEGIN ",
    // both in any ASCII letter case), else the first later line that holds a closing boundary.
    // Nothing when no line does.
    std::optional<size_t> pem_block_end(size_t line) const;

    // The line through which a PuTTY key file runs whose header is on `line`: the first later
    // line that begins, after its indentation, with "Private-MAC:" (any ASCII letter case).
    // Nothing when no line does.
    std::optional<size_t> putty_key_end(size_t line) const;

    // The last line of a YAML block scalar whose header is on `line`: the last line that is not
    // blank among the lines after it that are blank or indented deeper than it (spaces and tabs
    // count as indentation); `line` itself when the next such line is not deeper.
    size_t block_scalar_end(size_t line) const;

    // The last line of a YAML node whose block-scalar header or properties stand alone on
    // `line`, below their key on the last line before it that is not blank: the last line that is
    // not blank among the lines after `line` that are blank or indented deeper than the key (see
    // deeper_than_key); `line` itself when the next such line is not deeper. Without a key line
    // before it, the same as block_scalar_end(line).
    size_t detached_node_end(size_t line) const;

    // The last line of the body of the Markdown code block that `line` opens: by a fence at its
    // start (a run of three or more backticks or tildes after any indentation; a backtick fence's
    // info string holds no backtick), or, for a line of `key_fences`, by the fence at its end. The
    // body ends before the block's closing fence or at the text's last line when it has none;
    // `line` itself when the closing fence comes next. A closing fence is a run of the same mark,
    // at least as long, with nothing but spaces and tabs after it; for a block opened at a key's
    // end it is indented at most three columns deeper than the key's column (see
    // fence_under_key), so a deeper run is the value's text. Lines are read in order as Markdown
    // reads them: a fence inside another block's body, or a block's closing fence, opens nothing,
    // and a key's fence inside a body opens a block that ends with that body at the latest (a
    // key inside a key's block ends with it). Nothing when `line` opens no block.
    std::optional<size_t> fenced_body_end(size_t line) const;

    // Whether `line` holds the closing fence of a block (see fenced_body_end).
    bool closes_block(size_t line) const;

    // Whether a fence on `line` may open the value of the key on `key_line`: `line` is indented at
    // most three columns deeper than the key's column in Markdown, which is the key line's
    // indentation or, in a list item, the column after its marker ("-", "*" or "+", or up to nine
    // digits and "." or ")") and the blanks that follow it. A fence indented deeper is indented
    // code.
    bool fence_under_key(size_t line, size_t key_line) const;

    // The last line that is not blank among the lines after `key_line` that are blank or indented
    // deeper than the key's column in Markdown (see fence_under_key): the indented code below a
    // key; `key_line` itself when the next filled line is not deeper.
    size_t indented_below_end(size_t key_line) const;

    // The last line reached from `line` while each line ends with a backslash; `line` itself when
    // it does not, or when it is the last line.
    size_t continued(size_t line) const;

private:
    static constexpr size_t NONE = static_cast<size_t>(-1);

    std::vector<size_t> m_start;
    std::vector<size_t> m_end;
    // Per line: its indentation (spaces and tabs), and the column of a key on it.
    std::vector<size_t> m_indent;
    std::vector<size_t> m_key_column;
    // Per line: whether its last boundary is a closing one, and whether it holds one at all.
    std::vector<bool> m_closes_last;
    std::vector<bool> m_closing;
    // Per line: the first filled line after it, or NONE.
    std::vector<size_t> m_next_filled;
    // Per line: the first line at or after it with a closing boundary, or with a PuTTY MAC line,
    // or NONE.
    std::vector<size_t> m_next_closing;
    std::vector<size_t> m_next_mac;
    std::vector<size_t> m_block_scalar_end;
    std::vector<size_t> m_detached_node_end;
    std::vector<size_t> m_continued;
    // Per line: the last line of the body of the code block it opens, or NONE; and whether it
    // closes one.
    std::vector<size_t> m_fenced_body_end;
    std::vector<bool> m_closes_block;
    // Per line: the column of a key on it as Markdown places it (see fence_under_key), and the
    // last line of the indented code below it.
    std::vector<size_t> m_item_column;
    std::vector<size_t> m_indented_below_end;
};

}  // namespace quillet
