// The top-level members of a JSON object text, each with the exact text of its value, so that the
// parts of a large answer can be compared or sent one by one without parsing the values.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::json {

struct ObjectMember {
    std::string name;        // the decoded member name
    std::string_view value;  // the member's value as written, without surrounding white space
};

// The members of `text` in the order written, or nothing when `text` is not one well-formed
// JSON object (the values are checked for balanced brackets and closed strings only). The views
// point into `text`. Any thread.
std::optional<std::vector<ObjectMember>> split_object_members(std::string_view text);

}  // namespace quillet::json
