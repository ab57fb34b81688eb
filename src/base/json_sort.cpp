// Recursive key sorting of JSON values.
#include "base/json_sort.h"

#include <map>
#include <string>
#include <vector>

namespace quillet {

json::JsonValue sort_json_object_keys(const json::JsonValue& value) {
    if (value.is_array()) {
        std::vector<json::JsonValue> items;
        items.reserve(value.items().size());
        for (const json::JsonValue& item : value.items())
            items.push_back(sort_json_object_keys(item));
        return json::JsonValue::array(std::move(items));
    }
    if (!value.is_object())
        return value;
    // std::string orders by unsigned bytes, which is the byte order of the UTF-8 text.
    std::map<std::string, json::JsonValue> sorted;
    for (const auto& [key, member] : value.members())
        sorted.insert_or_assign(key, sort_json_object_keys(member));
    std::vector<json::JsonValue::Member> members;
    members.reserve(sorted.size());
    for (auto& [key, member] : sorted)
        members.emplace_back(key, std::move(member));
    return json::JsonValue::object(std::move(members));
}

}  // namespace quillet
