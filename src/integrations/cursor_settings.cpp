// The relaxed settings reader; see cursor_settings.h. nlohmann's parser handles the comments
// (ignore_comments); trailing commas are blanked beforehand; a SAX handler keeps only what the
// dashboard reads of the wanted value and sees every top-level key, so a repeated key is caught.
#include "integrations/cursor_settings.h"

#include <nlohmann/json.hpp>

#include <vector>

#include "integrations/cursor_dashboard.h"

namespace quillet::cursor_dashboard {
namespace {

// What a kept container is to the dashboard; it decides what is kept inside the container.
enum class Role {
    Groups,    // "dashboard.projectData" as an array: the group entries
    Group,     // a group entry that is an object: "projects", "groupName" and "id" are kept
    Projects,  // the "projects" array of a group: the project entries
    Project,   // a project entry that is an object: "path", "name", "id" and "color" are kept
    Opaque,    // any other container: only its kind is read, so it is kept empty
};

bool is_json_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Whether a member of a container in `role` is read by the dashboard.
bool is_read_member(Role role, std::string_view name) {
    if (role == Role::Group)
        return name == "projects" || name == "groupName" || name == "id";
    if (role == Role::Project)
        return name == "path" || name == "name" || name == "id" || name == "color";
    return false;
}

// Builds the kept value from SAX events and skips everything else. Inside the kept value only
// what the dashboard reads is built, and entries are counted as they stream past: one group entry
// past MAX_GROUP_ENTRIES and one project entry past MAX_PROJECT_ENTRIES are kept, so the limits
// are still seen to be passed, and the rest are only checked for well-formedness. A settings file
// of millions of entries therefore never becomes millions of values before a limit refuses it.
class ProjectDataReader : public nlohmann::json_sax<nlohmann::json> {
public:
    bool null() override { return scalar(json::JsonValue::null()); }
    bool boolean(bool value) override { return scalar(json::JsonValue::boolean(value)); }
    bool number_integer(number_integer_t value) override {
        return scalar(json::JsonValue::signed_integer(value));
    }
    bool number_unsigned(number_unsigned_t value) override {
        return scalar(json::JsonValue::unsigned_integer(value));
    }
    bool number_float(number_float_t value, const string_t& literal) override {
        return scalar(json::JsonValue::floating(value, literal));
    }
    bool string(string_t& value) override {
        return scalar(json::JsonValue::string(std::move(value)));
    }
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override { return open(json::JsonValue::object()); }
    bool start_array(std::size_t) override { return open(json::JsonValue::array()); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t& name) override {
        if (!m_kept.empty()) {
            if (m_skipped_levels > 0)
                return true;
            Role parent = m_roles.back();
            if (!is_read_member(parent, name)) {
                m_skip_member = true;
                return true;
            }
            // The dashboard reads the last member of a name: an earlier one goes now.
            std::erase_if(m_kept.back().members(), [&](const json::JsonValue::Member& member) {
                return member.first == name;
            });
            if (parent == Role::Group && name == "projects")
                m_group_projects = 0;
            m_pending_keys.push_back(std::move(name));
            return true;
        }
        if (m_depth == 1 && m_top_is_object && name == PROJECT_DATA_KEY) {
            if (m_found)
                return false;  // a second "dashboard.projectData"
            m_found = true;
            m_keep_next = true;
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

    // After a successful parse: whether the document had the shape the reader accepts.
    bool well_shaped() const {
        if (m_top_is_object)
            return true;
        return m_top_is_array && m_top_items == 1;
    }
    std::optional<json::JsonValue> take() {
        if (!m_value || m_value->is_null())
            return std::nullopt;
        return std::move(m_value);
    }

private:
    // A value starts at the current depth outside the kept value: decide whether it is the kept
    // one.
    bool starting_value() {
        if (m_depth == 0)
            return true;
        if (m_depth == 1 && m_top_is_array) {
            ++m_top_items;
            return m_top_items == 1;
        }
        if (m_depth == 1 && m_keep_next) {
            m_keep_next = false;
            return true;
        }
        return false;
    }

    // A value starts inside the kept value: decide whether it is kept, counting entries.
    bool keeps_inner_value() {
        if (m_skipped_levels > 0)
            return false;
        if (m_skip_member) {
            m_skip_member = false;
            return false;
        }
        switch (m_roles.back()) {
            case Role::Groups:
                if (m_groups > MAX_GROUP_ENTRIES)
                    return false;
                ++m_groups;
                return true;
            case Role::Projects:
                if (m_closed_projects + m_group_projects > MAX_PROJECT_ENTRIES)
                    return false;
                ++m_group_projects;
                return true;
            case Role::Opaque:
                return false;
            case Role::Group:
            case Role::Project:
                return true;  // a member that key() let through
        }
        return false;
    }

    // The role of a container kept inside the innermost kept container.
    Role inner_role(bool is_array) const {
        switch (m_roles.back()) {
            case Role::Groups:
                return is_array ? Role::Opaque : Role::Group;
            case Role::Group:
                return is_array && m_pending_keys.back() == "projects" ? Role::Projects
                                                                       : Role::Opaque;
            case Role::Projects:
                return is_array ? Role::Opaque : Role::Project;
            case Role::Project:
            case Role::Opaque:
                return Role::Opaque;
        }
        return Role::Opaque;
    }

    bool scalar(json::JsonValue value) {
        if (!m_kept.empty()) {
            if (keeps_inner_value())
                add_to_parent(std::move(value));
            return true;
        }
        if (m_depth == 0)
            return false;  // the document must be an object or an array
        if (starting_value())
            m_value = std::move(value);
        return true;
    }

    bool open(json::JsonValue container) {
        if (!m_kept.empty()) {
            if (!keeps_inner_value()) {
                ++m_skipped_levels;
                return true;
            }
            Role role = inner_role(container.is_array());
            if (role == Role::Group)
                m_group_projects = 0;
            m_roles.push_back(role);
            m_kept.push_back(std::move(container));
            return true;
        }
        if (m_depth == 0) {
            m_top_is_object = container.is_object();
            m_top_is_array = container.is_array();
        } else if (starting_value()) {
            m_roles.push_back(container.is_array() ? Role::Groups : Role::Opaque);
            m_kept.push_back(std::move(container));
            return true;
        }
        ++m_depth;
        return true;
    }

    bool close() {
        if (!m_kept.empty()) {
            if (m_skipped_levels > 0) {
                --m_skipped_levels;
                return true;
            }
            json::JsonValue finished = std::move(m_kept.back());
            m_kept.pop_back();
            if (m_roles.back() == Role::Group) {
                m_closed_projects += m_group_projects;
                m_group_projects = 0;
            }
            m_roles.pop_back();
            if (m_kept.empty())
                m_value = std::move(finished);
            else
                add_to_parent(std::move(finished));
            return true;
        }
        --m_depth;
        return true;
    }

    void add_to_parent(json::JsonValue value) {
        json::JsonValue& parent = m_kept.back();
        if (parent.is_array()) {
            parent.items().push_back(std::move(value));
        } else {
            parent.members().emplace_back(std::move(m_pending_keys.back()), std::move(value));
            m_pending_keys.pop_back();
        }
    }

    // Open containers of the document outside the kept value.
    size_t m_depth = 0;
    bool m_top_is_object = false;
    bool m_top_is_array = false;
    size_t m_top_items = 0;
    bool m_found = false;
    bool m_keep_next = false;
    // The kept value while it is being built: its open containers with their roles, and the keys
    // awaiting their values inside them.
    std::vector<json::JsonValue> m_kept;
    std::vector<Role> m_roles;
    std::vector<std::string> m_pending_keys;
    // Open containers inside the kept value that are not kept, and whether the value after the
    // last key is not kept.
    size_t m_skipped_levels = 0;
    bool m_skip_member = false;
    // Group entries kept; project entries kept in the last "projects" arrays of the closed groups
    // and in that of the open group.
    size_t m_groups = 0;
    size_t m_closed_projects = 0;
    size_t m_group_projects = 0;
    std::optional<json::JsonValue> m_value;
};

}  // namespace

void blank_trailing_commas(std::string& text) {
    constexpr size_t NONE = std::string::npos;
    // The comma that may turn out to be trailing, and whether the last token ended a value.
    size_t pending_comma = NONE;
    bool after_value = false;
    size_t i = 0;
    const size_t size = text.size();
    while (i < size) {
        char c = text[i];
        if (is_json_space(c)) {
            ++i;
            continue;
        }
        if (c == '/' && i + 1 < size && text[i + 1] == '/') {
            i += 2;
            while (i < size && text[i] != '\n' && text[i] != '\r')
                ++i;
            continue;
        }
        if (c == '/' && i + 1 < size && text[i + 1] == '*') {
            size_t end = text.find("*/", i + 2);
            if (end == NONE)
                return;  // an unterminated comment: the parser reports it
            i = end + 2;
            continue;
        }
        if ((c == ']' || c == '}') && pending_comma != NONE)
            text[pending_comma] = ' ';
        pending_comma = NONE;
        if (c == ',') {
            if (after_value)
                pending_comma = i;
            after_value = false;
            ++i;
            continue;
        }
        if (c == '"') {
            ++i;
            while (i < size && text[i] != '"')
                i += text[i] == '\\' ? 2 : 1;
            ++i;
            after_value = true;
            continue;
        }
        after_value = c != '[' && c != '{' && c != ':';
        ++i;
    }
}

Result<std::optional<json::JsonValue>> read_project_data(std::string& text) {
    // nlohmann's lexer ends its input at a NUL byte, wherever it stands; none belongs in JSON.
    if (text.find('\0') != std::string::npos)
        return fail(std::string(INVALID_SETTINGS_JSON));
    blank_trailing_commas(text);
    ProjectDataReader reader;
    bool parsed = false;
    try {
        parsed = nlohmann::json::sax_parse(text.begin(), text.end(), &reader,
                                           nlohmann::json::input_format_t::json, true, true);
    } catch (const std::exception&) {
        parsed = false;
    }
    if (!parsed || !reader.well_shaped())
        return fail(std::string(INVALID_SETTINGS_JSON));
    return reader.take();
}

}  // namespace quillet::cursor_dashboard
