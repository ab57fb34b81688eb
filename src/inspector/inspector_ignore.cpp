// Building the inspector's matcher. See inspector_ignore.h.
#include "inspector/inspector_ignore.h"

#include <sys/stat.h>

#include <cerrno>

#include "base/fs.h"
#include "base/fs_read.h"
#include "base/text.h"

namespace quillet {

namespace {

Result<void> add_pattern(IgnoreRulesBuilder& builder, std::string_view raw) {
    std::string_view pattern = trim_unicode_whitespace(raw);
    if (pattern.starts_with('!')) {
        return fail("Inspector exclusions are additive. Remove any ! exceptions.");
    }
    if (auto added = builder.add_line(pattern); !added) {
        return fail("Invalid inspector exclusion: " + added.error());
    }
    return {};
}

}  // namespace

Result<IgnoreRules> load_inspector_ignore_rules(const std::string& root,
                                                const std::vector<std::string>& patterns,
                                                const std::vector<std::string>& extra_patterns) {
    IgnoreRulesBuilder builder(root, LetterCase::Insensitive);
    for (const auto& pattern : patterns)
        TRY(add_pattern(builder, pattern));
    for (const auto& pattern : extra_patterns)
        TRY(add_pattern(builder, pattern));

    std::string location = join_path(root, ".inspectorignore");
    struct stat metadata{};
    bool missing = ::lstat(location.c_str(), &metadata) != 0 && errno == ENOENT;
    if (!missing) {
        auto text = read_regular_file_limited(location, INSPECTOR_IGNORE_MAX_BYTES);
        if (!text)
            return fail("Could not safely read .inspectorignore within 64 KiB.");
        std::string_view rest = *text;
        while (!rest.empty()) {
            size_t end = rest.find('\n');
            std::string_view line = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            if (line.ends_with('\r'))
                line.remove_suffix(1);
            line = trim_unicode_whitespace(line);
            if (line.starts_with('!') || contains_control_character(line)) {
                return fail(".inspectorignore accepts additive exclusion patterns only.");
            }
            if (auto added = builder.add_line(line); !added) {
                return fail("Invalid .inspectorignore pattern: " + added.error());
            }
        }
    }
    return std::move(builder).build();
}

}  // namespace quillet
