// Reads the one value the Cursor dashboard needs from Cursor's settings.json: JSON with comments
// and trailing commas (the editor writes both), and nothing else relaxed. Only what the dashboard
// reads of the top-level key "dashboard.projectData" is kept as a tree, and its entries are
// counted while the text streams past; every other value is checked for well-formedness and
// dropped, so a large settings file costs little memory.
#pragma once

#include <optional>
#include <string>

#include "base/json_value.h"
#include "base/result.h"

namespace quillet::cursor_dashboard {

inline constexpr std::string_view PROJECT_DATA_KEY = "dashboard.projectData";

inline constexpr std::string_view INVALID_SETTINGS_JSON =
    "Invalid Cursor settings JSON. Comments and trailing commas are supported; fix the JSON and "
    "refresh.";

// Replaces with a space every comma that follows a value and stands before "]" or "}", with only
// white space and comments between. Strings and comments are skipped, so their commas stay; a
// comma after "[", "{", ":" or another comma stays too, so "[,]" and "[1,,]" remain errors for
// the parser. Byte offsets do not change. Linear in the text.
void blank_trailing_commas(std::string& text);

// The value of "dashboard.projectData" in the settings text (valid UTF-8, byte-order marks
// already removed): nothing when the key is absent or null. The document is an object, or an
// array of exactly one element that stands for the key's value. Fails with INVALID_SETTINGS_JSON
// for any syntax error (after the comment and trailing-comma relaxations), an empty text, a NUL
// byte, a top level that is neither, an array of another length, a second "dashboard.projectData"
// at the top level, or text after the document. The text is changed in place (see
// blank_trailing_commas). Inside the kept value only what the dashboard reads is built: of a
// group object its last "projects", "groupName" and "id" members, of a project object its last
// "path", "name", "id" and "color" members; every other container (a value that is an object, a
// group or project entry that is no object, a container in place of a read text) is kept empty.
// Entries are kept up to one past the limits: at most MAX_GROUP_ENTRIES + 1 group entries, and at
// most MAX_PROJECT_ENTRIES + 1 project entries over the last "projects" arrays of the groups kept,
// so the limits are still seen to be passed while no input can build a large or deep tree.
Result<std::optional<json::JsonValue>> read_project_data(std::string& text);

}  // namespace quillet::cursor_dashboard
