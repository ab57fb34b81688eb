// Building the inspector's matcher. See inspector_ignore.h.
#include "inspector/inspector_ignore.h"

#include "base/fs.h"
#include "base/text.h"
#include "inspector/inspector_exclusions.h"
#include "inspector/read_text_file.h"

namespace quillet {

namespace {

// Compiles one matcher from two pattern lists and an optional file. The lists are joined and
// parsed first, the file's lines go into the same builder, and only then is it built. The first
// failure ends the load, so a caller gets the full rule set or none.
Result<void> add_inspectorignore_lines(IgnoreRulesBuilder& builder, std::string_view text) {
    for (std::string_view line : split_lines(text, LineTrim::Whitespace)) {
        // Both tests see the trimmed line: an indented "!keep" is still refused, while a tab at
        // the end of a line is not, though one inside it is.
        if (line.starts_with('!') || contains_control_character(line))
            return fail(".inspectorignore accepts additive exclusion patterns only.");
        if (auto added = builder.add_line(line); !added)
            return fail("Invalid .inspectorignore pattern: " + added.error());
    }
    return {};
}

}  // namespace

Result<IgnoreRules> load_inspector_ignore_rules(const std::string& root,
                                                const std::vector<std::string>& patterns,
                                                const std::vector<std::string>& extra_patterns) {
    // The saved patterns, then the request's, parsed as one list.
    std::vector<std::string> joined = patterns;
    joined.insert(joined.end(), extra_patterns.begin(), extra_patterns.end());
    IgnoreRulesBuilder builder = TRY(parse_inspector_exclusions(root, joined));

    auto read =
        read_text_file_limited(join_path(root, ".inspectorignore"), INSPECTOR_IGNORE_MAX_BYTES);
    // Tested before any line is added, because a cut file could lose its later exclusions or end
    // in half a pattern.
    if (read && read->truncated)
        return fail("Could not safely read .inspectorignore within 64 KiB.");
    if (read)
        TRY(add_inspectorignore_lines(builder, read->text));
    else if (read.error().kind != TextReadError::NotFound)
        return fail("Could not safely read .inspectorignore within 64 KiB.");
    return std::move(builder).build();
}

}  // namespace quillet
