// The lines of a text as credential redaction reads them. Everything redaction asks about the
// lines after a match (where a line ends, whether it goes on with a backslash, where a key block
// closes, how far an indented block runs) is worked out in one pass when the text is indexed, so
// each answer costs a lookup and redaction stays linear however many matches a line holds.
#pragma once

#include <cstddef>
#include <optional>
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

class RedactionLines {
public:
    // Indexes `text` (which need not outlive the object). A line ends before "\r\n", "\r" or
    // "\n", or at the end of the text; no empty line follows a final break. Pure.
    explicit RedactionLines(std::string_view text);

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

    // The last line of the body of a Markdown code block whose opening fence is `line` (a run of
    // three or more backticks or tildes after any indentation; a backtick fence's info string
    // holds no backtick): the line before its closing fence (a run of the same mark, at least as
    // long, with nothing but spaces and tabs after it), or the text's last line when it has none;
    // `line` itself when the closing fence comes next. Lines are read in order as Markdown reads
    // them, so a fence inside another block's body, or a block's closing fence, opens nothing.
    // Nothing when `line` opens no block.
    std::optional<size_t> fenced_body_end(size_t line) const;

    // Whether a fence on `line` may open the value of the key on `key_line`: `line` is indented at
    // most three columns deeper than the key's column in Markdown, which is the key line's
    // indentation or, in a list item, the column after its marker ("-", "*" or "+", or up to nine
    // digits and "." or ")") and the blanks that follow it. A fence indented deeper is indented
    // code.
    bool fence_under_key(size_t line, size_t key_line) const;

    // The last line of the body of a Markdown code block opened at the end of `line` by a run of
    // `length` (three or more) marks `mark` ('`' or '~'): the line before the first later line that
    // holds, after its indentation, a run of the same mark at least as long and nothing else but
    // spaces and tabs; `line` itself when that line comes next; the text's last line when no line
    // closes the block.
    size_t trailing_fence_body_end(size_t line, char mark, size_t length) const;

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
    // Per line: the last line of the body of the code block it opens, or NONE.
    std::vector<size_t> m_fenced_body_end;
    // Per line: the column of a key on it as Markdown places it (see fence_under_key).
    std::vector<size_t> m_item_column;
    // For each mark ('`', then '~'): the lines that could close a block (a run of the mark alone
    // on its line) in order, the length of each run, and for each such line the index of the next
    // one with a longer run, or NONE.
    struct Closers {
        std::vector<size_t> line;
        std::vector<size_t> length;
        std::vector<size_t> next_longer;
    };
    Closers m_closers[2];
};

}  // namespace quillet
