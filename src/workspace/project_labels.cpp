// Label updates. Limits are measured in bytes of the text as sent, before trimming, so a value
// the user typed is judged as typed; what is stored is trimmed of Unicode white space.
#include "workspace/project_labels.h"

#include "base/clock.h"
#include "base/text.h"
#include "workspace/project_rows.h"

namespace quillet {

namespace {

constexpr size_t MAX_ALIAS_BYTES = 300;
constexpr size_t MAX_CLIENT_BYTES = 300;
constexpr size_t MAX_TAGS = 50;
constexpr size_t MAX_TAG_BYTES = 100;

bool is_ascii_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Labels are names: U+0000 in one would cut it short at the first C API it reaches, so a label
// holding it is refused with the sentence of the label's own limit.
bool holds_nul(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

}  // namespace

bool is_hex_colour(std::string_view text) {
    if (text.size() != 7 || text[0] != '#')
        return false;
    for (size_t i = 1; i < 7; ++i) {
        if (!is_ascii_hex_digit(text[i]))
            return false;
    }
    return true;
}

Result<Project> update_project(WorkspaceState& workspace, const ProjectId& project_id,
                               const ProjectPatch& patch) {
    auto meta = TRY(workspace.project_meta_lock.lock());
    Project project = TRY(load_project(workspace, project_id));
    if (patch.alias) {
        if (patch.alias->size() > MAX_ALIAS_BYTES || holds_nul(*patch.alias))
            return fail("Alias is too long.");
        project.alias = std::string(trim_unicode_whitespace(*patch.alias));
    }
    if (patch.client) {
        if (patch.client->size() > MAX_CLIENT_BYTES || holds_nul(*patch.client))
            return fail("Client is too long.");
        project.client = std::string(trim_unicode_whitespace(*patch.client));
    }
    if (patch.tags) {
        if (patch.tags->size() > MAX_TAGS)
            return fail("Use at most 50 short tags.");
        std::vector<std::string> tags;
        for (const auto& tag : *patch.tags) {
            if (tag.size() > MAX_TAG_BYTES || holds_nul(tag))
                return fail("Use at most 50 short tags.");
            std::string_view trimmed = trim_unicode_whitespace(tag);
            if (!trimmed.empty())
                tags.emplace_back(trimmed);
        }
        project.tags = std::move(tags);
    }
    if (patch.color) {
        if (!is_hex_colour(*patch.color))
            return fail("Choose a valid hexadecimal colour.");
        project.color = *patch.color;
    }
    if (patch.pinned)
        project.pinned = *patch.pinned;
    if (patch.hidden)
        project.hidden = *patch.hidden;
    TRY(upsert_project(workspace, project));
    return project;
}

Result<Project> touch_project(WorkspaceState& workspace, const ProjectId& project_id) {
    auto meta = TRY(workspace.project_meta_lock.lock());
    Project project = TRY(load_project(workspace, project_id));
    project.last_opened = now_millis();
    TRY(upsert_project(workspace, project));
    return project;
}

}  // namespace quillet
