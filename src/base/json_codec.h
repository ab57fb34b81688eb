// The generic record codec. A record is a plain struct plus a field table (RecordTraits) that
// lists each field's JSON key, member, presence rule and default in declaration order; an
// enumeration has a name table (EnumTraits). Every record and every command argument is read and
// written through these templates, so the rules live in one place:
// - writing is compact, keys in declaration order, every key written (null for an absent
//   optional) unless a field is marked to be left out when empty;
// - reading accepts the object form or the array form (values by position, only trailing
//   defaulted or optional fields may be left out), refuses repeated record keys, skips unknown
//   keys unless the record refuses them, and checks each value's kind strictly.
// Failures carry one sentence describing the first problem; on the text route it ends with
// " at line L column C".
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/json_value.h"
#include "base/json_writer.h"
#include "base/result.h"

namespace quillet::json {

// Specialise for each record: NAME, FIELDS, and optionally UNKNOWN, MIN_ARRAY_LENGTH and
// record_default().
template <typename T>
struct RecordTraits;

// Specialise for each enumeration: NAMES, an array of {value, "camelCaseName"} pairs, and
// optionally NAME, the type's name used in messages.
template <typename T>
struct EnumTraits;

// Specialise for a value type with a JSON form of its own (not a record, list or enumeration):
// `static Result<T> read(const JsonValue&)` (the failure text is located by the codec) and
// `static void write(JsonWriter&, const T&)`.
template <typename T>
struct ValueTraits;

enum class Presence { Required, Defaulted, Optional };
enum class UnknownKeys { Skip, Refuse };
enum class WhenEmpty { Write, Omit };

template <typename S, typename M>
struct Field {
    std::string_view key;
    M S::* member;
    Presence presence;
    // The named default of a defaulted field; nullptr means the empty value of the kind.
    M (*make_default)() = nullptr;
    WhenEmpty when_empty = WhenEmpty::Write;
};

template <typename S, typename M>
constexpr Field<S, M> required(std::string_view key, M S::* member) {
    return {key, member, Presence::Required, nullptr, WhenEmpty::Write};
}

template <typename S, typename M>
constexpr Field<S, M> defaulted(std::string_view key, M S::* member, M (*make_default)() = nullptr,
                                WhenEmpty when_empty = WhenEmpty::Write) {
    return {key, member, Presence::Defaulted, make_default, when_empty};
}

// A defaulted field (empty value by default) that the writer leaves out while it is empty.
template <typename S, typename M>
constexpr Field<S, M> omitted_when_empty(std::string_view key, M S::* member) {
    return {key, member, Presence::Defaulted, nullptr, WhenEmpty::Omit};
}

template <typename S, typename M>
constexpr Field<S, M> optional(std::string_view key, M S::* member) {
    return {key, member, Presence::Optional, nullptr, WhenEmpty::Write};
}

template <typename T>
concept Record = requires { RecordTraits<T>::FIELDS; };

template <typename T>
concept DescribedEnum = requires { EnumTraits<T>::NAMES; };

template <typename T>
concept CustomValue = requires { ValueTraits<T>::read; };

namespace detail {

template <typename T>
struct IsVector : std::false_type {};
template <typename T, typename A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <typename T>
struct IsMap : std::false_type {};
template <typename K, typename V, typename C, typename A>
struct IsMap<std::map<K, V, C, A>> : std::true_type {};

template <typename T>
constexpr size_t field_count() {
    return std::tuple_size_v<std::remove_cvref_t<decltype(RecordTraits<T>::FIELDS)>>;
}

template <typename T>
constexpr bool refuses_unknown_keys() {
    if constexpr (requires { RecordTraits<T>::UNKNOWN; }) {
        return RecordTraits<T>::UNKNOWN == UnknownKeys::Refuse;
    } else {
        return false;
    }
}

// The fewest values that the array form of T must hold besides its required fields. A record
// whose fields may all be missing can still insist on a complete array with `MIN_ARRAY_LENGTH`.
template <typename T>
constexpr size_t min_array_length() {
    if constexpr (requires { RecordTraits<T>::MIN_ARRAY_LENGTH; }) {
        return RecordTraits<T>::MIN_ARRAY_LENGTH;
    } else {
        return 0;
    }
}

// "invalid length 3, expected struct Tool with 4 elements" ("1 element" for one field).
template <typename T>
std::string invalid_length(size_t length) {
    constexpr size_t COUNT = field_count<T>();
    return "invalid length " + std::to_string(length) + ", expected struct " +
           std::string(RecordTraits<T>::NAME) + " with " + std::to_string(COUNT) +
           (COUNT == 1 ? " element" : " elements");
}

template <typename T>
constexpr bool has_record_default() {
    return requires { RecordTraits<T>::record_default(); };
}

// Where a reader is: the original text (text route) or nothing (value route).
struct Reader {
    std::string_view text;
    bool text_route = false;

    // The message, located at the value on the text route.
    std::string at(const JsonValue& value, std::string message) const {
        if (!text_route)
            return message;
        return message + " at " + describe_position(text, value.end_offset());
    }
};

// "integer `5`", "string \"60\"", "map": the found value in a type error. Texts and number
// literals are quoted as their quoted_excerpt, so a refusal stays short whatever the input.
std::string describe_found(const JsonValue& value);

template <typename T>
std::string enum_type_name() {
    if constexpr (requires { EnumTraits<T>::NAME; }) {
        return "enum " + std::string(EnumTraits<T>::NAME);
    } else {
        return "an enumeration name";
    }
}

template <typename T>
std::string expected_description() {
    if constexpr (std::is_same_v<T, bool>) {
        return "a boolean";
    } else if constexpr (std::is_same_v<T, uint16_t>) {
        return "u16";
    } else if constexpr (std::is_same_v<T, uint32_t>) {
        return "u32";
    } else if constexpr (std::is_same_v<T, uint64_t>) {
        return "u64";
    } else if constexpr (std::is_same_v<T, int64_t>) {
        return "i64";
    } else if constexpr (std::is_same_v<T, std::string>) {
        return "a string";
    } else if constexpr (IsOptional<T>::value) {
        return expected_description<typename T::value_type>();
    } else if constexpr (IsVector<T>::value) {
        return "a sequence";
    } else if constexpr (IsMap<T>::value) {
        return "a map";
    } else if constexpr (Record<T>) {
        return "struct " + std::string(RecordTraits<T>::NAME);
    } else if constexpr (DescribedEnum<T>) {
        return enum_type_name<T>();
    } else {
        return "any value";
    }
}

template <typename T>
std::string invalid_type(const JsonValue& value) {
    return "invalid type: " + describe_found(value) + ", expected " + expected_description<T>();
}

template <typename T>
std::string variant_list() {
    std::string list;
    for (const auto& [enum_value, name] : EnumTraits<T>::NAMES) {
        if (!list.empty())
            list += ", ";
        list += "`" + std::string(name) + "`";
    }
    return list;
}

template <DescribedEnum T>
std::optional<T> enum_from_name(std::string_view name) {
    for (const auto& [enum_value, enum_name] : EnumTraits<T>::NAMES) {
        if (enum_name == name)
            return enum_value;
    }
    return std::nullopt;
}

template <typename T>
Result<T> read_kind(const JsonValue& value, const Reader& reader);

// A map key that names a number: decimal digits only, within 32 bits.
std::optional<uint32_t> unsigned_key(std::string_view key);

template <typename T>
Result<T> read_integer(const JsonValue& value, const Reader& reader) {
    using Limits = std::numeric_limits<T>;
    if (value.kind() == Kind::Unsigned) {
        if (value.as_unsigned() <= static_cast<uint64_t>(Limits::max())) {
            return static_cast<T>(value.as_unsigned());
        }
        return fail(reader.at(value, "invalid value: integer `" +
                                         std::to_string(value.as_unsigned()) + "`, expected " +
                                         expected_description<T>()));
    }
    if (value.kind() == Kind::Signed) {
        if constexpr (std::is_signed_v<T>)
            return static_cast<T>(value.as_signed());
        return fail(reader.at(value, "invalid value: integer `" +
                                         std::to_string(value.as_signed()) + "`, expected " +
                                         expected_description<T>()));
    }
    return fail(reader.at(value, invalid_type<T>(value)));
}

template <DescribedEnum T>
Result<T> read_enum(const JsonValue& value, const Reader& reader) {
    const JsonValue* name_value = &value;
    // The object form names the variant as its only key, with null as the value.
    if (value.is_object()) {
        if (value.members().size() != 1 || !value.members().front().second.is_null()) {
            return fail(reader.at(value, invalid_type<T>(value)));
        }
        const std::string& name = value.members().front().first;
        if (auto found = enum_from_name<T>(name))
            return *found;
        return fail(reader.at(value, "unknown variant `" + quoted_excerpt(name) +
                                         "`, expected one of " + variant_list<T>()));
    }
    if (!name_value->is_string())
        return fail(reader.at(value, invalid_type<T>(value)));
    if (auto found = enum_from_name<T>(value.as_string()))
        return *found;
    return fail(reader.at(value, "unknown variant `" + quoted_excerpt(value.as_string()) +
                                     "`, expected one of " + variant_list<T>()));
}

template <typename T, size_t I = 0>
Result<bool> read_named_field(T& out, std::string_view key, const JsonValue& value,
                              const Reader& reader, std::array<bool, field_count<T>()>& seen) {
    if constexpr (I == field_count<T>()) {
        return false;
    } else {
        const auto& field = std::get<I>(RecordTraits<T>::FIELDS);
        if (field.key != key)
            return read_named_field<T, I + 1>(out, key, value, reader, seen);
        if (seen[I])
            return fail(reader.at(value, "duplicate field `" + std::string(key) + "`"));
        seen[I] = true;
        using Member = std::remove_cvref_t<decltype(out.*(field.member))>;
        out.*(field.member) = TRY(read_kind<Member>(value, reader));
        return true;
    }
}

template <typename T>
std::string field_key_list() {
    std::string list;
    std::apply(
        [&](const auto&... field) {
            ((list += (list.empty() ? "`" : ", `") + std::string(field.key) + "`"), ...);
        },
        RecordTraits<T>::FIELDS);
    return list;
}

// Applies the presence rule to every field not given; a missing required field is refused.
// `position` is the number of values an array form held, or nullopt for the object form.
template <typename T, size_t I = 0>
Result<void> complete_missing(T& out, const std::array<bool, field_count<T>()>& seen,
                              const JsonValue& value, const Reader& reader,
                              std::optional<size_t> position) {
    if constexpr (I == field_count<T>()) {
        return {};
    } else {
        const auto& field = std::get<I>(RecordTraits<T>::FIELDS);
        if (!seen[I]) {
            using Member = std::remove_cvref_t<decltype(out.*(field.member))>;
            if (field.presence == Presence::Required) {
                if (position)
                    return fail(reader.at(value, invalid_length<T>(*position)));
                return fail(reader.at(value, "missing field `" + std::string(field.key) + "`"));
            }
            if constexpr (!has_record_default<T>()) {
                if (field.presence == Presence::Optional) {
                    out.*(field.member) = Member{};
                } else {
                    // Copied first: a function's address tested directly always draws a warning.
                    Member (*make_default)() = field.make_default;
                    out.*(field.member) = make_default ? make_default() : Member{};
                }
            }
        }
        return complete_missing<T, I + 1>(out, seen, value, reader, position);
    }
}

template <typename T, size_t I = 0>
Result<void> read_positional(T& out, const std::vector<JsonValue>& items, const Reader& reader,
                             std::array<bool, field_count<T>()>& seen) {
    if constexpr (I == field_count<T>()) {
        return {};
    } else {
        if (I >= items.size())
            return {};
        const auto& field = std::get<I>(RecordTraits<T>::FIELDS);
        using Member = std::remove_cvref_t<decltype(out.*(field.member))>;
        out.*(field.member) = TRY(read_kind<Member>(items[I], reader));
        seen[I] = true;
        return read_positional<T, I + 1>(out, items, reader, seen);
    }
}

template <Record T>
T record_start() {
    if constexpr (has_record_default<T>()) {
        return RecordTraits<T>::record_default();
    } else {
        return T{};
    }
}

template <Record T>
Result<T> read_record(const JsonValue& value, const Reader& reader) {
    std::array<bool, field_count<T>()> seen{};
    T out = record_start<T>();
    if (value.is_object()) {
        for (const auto& [key, member] : value.members()) {
            bool known = TRY(read_named_field<T>(out, key, member, reader, seen));
            if (!known && refuses_unknown_keys<T>()) {
                return fail(reader.at(member, "unknown field `" + quoted_excerpt(key) +
                                                  "`, expected one of " + field_key_list<T>()));
            }
        }
        TRY(complete_missing<T>(out, seen, value, reader, std::nullopt));
        return out;
    }
    if (value.is_array()) {
        const auto& items = value.items();
        if (items.size() > field_count<T>() || items.size() < min_array_length<T>())
            return fail(reader.at(value, invalid_length<T>(items.size())));
        TRY(read_positional<T>(out, items, reader, seen));
        TRY(complete_missing<T>(out, seen, value, reader, items.size()));
        return out;
    }
    return fail(reader.at(value, invalid_type<T>(value)));
}

template <typename T>
Result<T> read_kind(const JsonValue& value, const Reader& reader) {
    if constexpr (IsOptional<T>::value) {
        if (value.is_null())
            return T{};
        return T{TRY(read_kind<typename T::value_type>(value, reader))};
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!value.is_boolean())
            return fail(reader.at(value, invalid_type<T>(value)));
        return value.as_boolean();
    } else if constexpr (std::is_same_v<T, uint16_t> || std::is_same_v<T, uint32_t> ||
                         std::is_same_v<T, uint64_t> || std::is_same_v<T, int64_t>) {
        return read_integer<T>(value, reader);
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!value.is_string())
            return fail(reader.at(value, invalid_type<T>(value)));
        return value.as_string();
    } else if constexpr (std::is_same_v<T, JsonValue>) {
        return value;
    } else if constexpr (std::is_same_v<T, std::monostate>) {
        if (!value.is_null())
            return fail(reader.at(value, invalid_type<T>(value)));
        return std::monostate{};
    } else if constexpr (IsVector<T>::value) {
        if (!value.is_array())
            return fail(reader.at(value, invalid_type<T>(value)));
        T out;
        out.reserve(value.items().size());
        for (const auto& item : value.items()) {
            out.push_back(TRY(read_kind<typename T::value_type>(item, reader)));
        }
        return out;
    } else if constexpr (IsMap<T>::value) {
        if (!value.is_object())
            return fail(reader.at(value, invalid_type<T>(value)));
        using Key = typename T::key_type;
        T out;
        for (const auto& [key, member] : value.members()) {
            auto element = TRY(read_kind<typename T::mapped_type>(member, reader));
            // A repeated map key keeps the later value.
            if constexpr (std::is_same_v<Key, std::string>) {
                out.insert_or_assign(key, std::move(element));
            } else if constexpr (std::is_same_v<Key, uint32_t>) {
                auto number_key = unsigned_key(key);
                if (!number_key)
                    return fail(reader.at(
                        member, "invalid map key `" + quoted_excerpt(key) + "`, expected u32"));
                out.insert_or_assign(*number_key, std::move(element));
            } else {
                auto enum_key = enum_from_name<Key>(key);
                if (!enum_key) {
                    return fail(reader.at(member, "unknown variant `" + quoted_excerpt(key) +
                                                      "`, expected one of " + variant_list<Key>()));
                }
                out.insert_or_assign(*enum_key, std::move(element));
            }
        }
        return out;
    } else if constexpr (Record<T>) {
        return read_record<T>(value, reader);
    } else if constexpr (CustomValue<T>) {
        Result<T> read = ValueTraits<T>::read(value);
        if (!read)
            return fail(reader.at(value, std::move(read).error()));
        return read;
    } else if constexpr (DescribedEnum<T>) {
        return read_enum<T>(value, reader);
    } else {
        static_assert(sizeof(T) == 0, "no JSON form for this type");
    }
}

template <typename T>
bool is_empty_value(const T& value) {
    if constexpr (IsOptional<T>::value) {
        return !value.has_value();
    } else if constexpr (requires { value.empty(); }) {
        return value.empty();
    } else {
        return false;
    }
}

template <typename T>
void write_kind(JsonWriter& writer, const T& value);

template <Record T>
void write_record(JsonWriter& writer, const T& value) {
    writer.begin_object();
    std::apply(
        [&](const auto&... field) {
            (
                [&] {
                    const auto& member = value.*(field.member);
                    if (field.when_empty == WhenEmpty::Omit && is_empty_value(member))
                        return;
                    writer.key(field.key);
                    write_kind(writer, member);
                }(),
                ...);
        },
        RecordTraits<T>::FIELDS);
    writer.end_object();
}

template <DescribedEnum T>
std::string_view enum_name(T value) {
    for (const auto& [enum_value, name] : EnumTraits<T>::NAMES) {
        if (enum_value == value)
            return name;
    }
    return {};
}

template <typename T>
void write_kind(JsonWriter& writer, const T& value) {
    if constexpr (IsOptional<T>::value) {
        if (value) {
            write_kind(writer, *value);
        } else {
            writer.null();
        }
    } else if constexpr (std::is_same_v<T, bool>) {
        writer.boolean(value);
    } else if constexpr (std::is_same_v<T, uint16_t> || std::is_same_v<T, uint32_t> ||
                         std::is_same_v<T, uint64_t>) {
        writer.unsigned_integer(value);
    } else if constexpr (std::is_same_v<T, int64_t>) {
        writer.signed_integer(value);
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
        writer.string(value);
    } else if constexpr (std::is_same_v<T, JsonValue>) {
        writer.value(value);
    } else if constexpr (std::is_same_v<T, std::monostate>) {
        writer.null();
    } else if constexpr (IsVector<T>::value) {
        writer.begin_array();
        for (const auto& item : value)
            write_kind(writer, item);
        writer.end_array();
    } else if constexpr (IsMap<T>::value) {
        writer.begin_object();
        for (const auto& [key, element] : value) {
            if constexpr (std::is_same_v<typename T::key_type, std::string>) {
                writer.key(key);
            } else if constexpr (std::is_same_v<typename T::key_type, uint32_t>) {
                // Number keys are written in decimal; the map's order is numeric ("2" before "10").
                writer.key(std::to_string(key));
            } else {
                writer.key(enum_name(key));
            }
            write_kind(writer, element);
        }
        writer.end_object();
    } else if constexpr (Record<T>) {
        write_record(writer, value);
    } else if constexpr (CustomValue<T>) {
        ValueTraits<T>::write(writer, value);
    } else if constexpr (DescribedEnum<T>) {
        writer.string(enum_name(value));
    } else {
        static_assert(sizeof(T) == 0, "no JSON form for this type");
    }
}

}  // namespace detail

// Reads a value of type T from stored JSON text. Fails with the first problem found, located
// by line and column.
template <typename T>
Result<T> read_json(std::string_view text) {
    JsonValue root = TRY(parse_json(text));
    return detail::read_kind<T>(root, detail::Reader{text, true});
}

// Reads a value of type T from an already parsed value (a command argument). Same rules as the
// text route, without a position in the message.
template <typename T>
Result<T> read_json_value(const JsonValue& value) {
    return detail::read_kind<T>(value, detail::Reader{});
}

// The compact JSON text of a value. Cannot fail.
template <typename T>
std::string write_json(const T& value) {
    JsonWriter writer(Layout::Compact);
    detail::write_kind(writer, value);
    return writer.take();
}

// The indented JSON text of a value, two spaces per level.
template <typename T>
std::string write_json_pretty(const T& value) {
    JsonWriter writer(Layout::Indented);
    detail::write_kind(writer, value);
    return writer.take();
}

// The camelCase name of an enumeration value.
template <DescribedEnum T>
std::string_view enum_name(T value) {
    return detail::enum_name(value);
}

// The enumeration value with that exact name, or nullopt.
template <DescribedEnum T>
std::optional<T> enum_from_name(std::string_view name) {
    return detail::enum_from_name<T>(name);
}

}  // namespace quillet::json
