// The codec's common rules, exercised through small records declared here.
#include "base/json_codec.h"

#include <gtest/gtest.h>

namespace quillet::json {
namespace {

// The declaration order matters: a map keyed by Colour sorts by enumerator value, so Red comes
// before DeepBlue whatever order the entries were added in.
enum class Colour { Red, DeepBlue };

struct Inner {
    bool enabled = false;
    uint32_t count = 0;
    bool operator==(const Inner&) const = default;
};

// Both values differ from those of a plain Inner{}, so a test can tell this field default from the
// type's own initial values.
Inner default_inner() {
    return Inner{true, 7};
}

// The members cover the field kinds the codec tests need. Tests build it with designated
// initializers, which must follow this declaration order, so moving a member means changing them
// as well.
struct Sample {
    std::string name;
    uint64_t size = 0;
    int64_t offset = 0;
    std::vector<std::string> tags;
    Inner inner;
    Colour colour = Colour::Red;
    std::optional<std::string> note;
    std::map<Colour, std::string> labels;
    JsonValue extra;
    // The same type as tags but registered as omitted_when_empty: an empty tags is written as [],
    // while an empty hints leaves no key at all.
    std::vector<std::string> hints;
    bool operator==(const Sample&) const = default;
};

// Every field defaulted from a record default.
struct Preferences {
    // These initial values differ from the record default of 80, true and "mono", which shows
    // where a value that was not in the text came from.
    uint32_t width = 0;
    bool wrap = false;
    std::string font;
    bool operator==(const Preferences&) const = default;
};

struct Strict {
    std::string kind;
    std::optional<std::string> destination;
    bool operator==(const Strict&) const = default;
};

}  // namespace

template <>
struct EnumTraits<Colour> {
    static constexpr std::string_view NAME = "Colour";
    // The spellings here are the JSON text of each value, and their order is the order in which a
    // refusal lists the accepted names.
    static constexpr std::array NAMES = {std::pair{Colour::Red, std::string_view("red")},
                                         std::pair{Colour::DeepBlue, std::string_view("deepBlue")}};
};

template <>
struct RecordTraits<Inner> {
    static constexpr std::string_view NAME = "Inner";
    static constexpr auto FIELDS =
        std::make_tuple(defaulted("enabled", &Inner::enabled), defaulted("count", &Inner::count));
};

template <>
struct RecordTraits<Sample> {
    static constexpr std::string_view NAME = "Sample";
    // The order here fixes two things: the order of the written keys and the position of each
    // field in the array form. The two required fields come first, so an array of two elements is
    // enough. The ten entries are the "10 elements" quoted by the length refusals.
    static constexpr auto FIELDS = std::make_tuple(
        required("name", &Sample::name), required("size", &Sample::size),
        defaulted("offset", &Sample::offset), defaulted("tags", &Sample::tags),
        defaulted("inner", &Sample::inner, default_inner), defaulted("colour", &Sample::colour),
        optional("note", &Sample::note), defaulted("labels", &Sample::labels),
        defaulted("extra", &Sample::extra), omitted_when_empty("hints", &Sample::hints));
};

template <>
struct RecordTraits<Preferences> {
    static constexpr std::string_view NAME = "Preferences";
    static constexpr auto FIELDS = std::make_tuple(defaulted("width", &Preferences::width),
                                                   defaulted("wrap", &Preferences::wrap),
                                                   defaulted("font", &Preferences::font));
    // Reading starts from this value when keys or elements are absent, so {"wrap":false} changes
    // wrap and keeps 80 and "mono".
    static Preferences record_default() { return Preferences{80, true, "mono"}; }
};

template <>
struct RecordTraits<Strict> {
    static constexpr std::string_view NAME = "Strict";
    // Sample does not set this and has its unknown keys skipped; here the same input is refused,
    // with the known names listed.
    static constexpr UnknownKeys UNKNOWN = UnknownKeys::Refuse;
    static constexpr auto FIELDS = std::make_tuple(required("kind", &Strict::kind),
                                                   optional("destination", &Strict::destination));
};

namespace {

template <typename T>
std::string error_of(std::string_view text) {
    auto result = read_json<T>(text);
    // An accepted text gives a marker instead of an error, so a case that should have been refused
    // shows up as an ordinary mismatch and error() is not called on a success.
    return result ? std::string("(accepted)") : result.error();
}

TEST(JsonWriter, WritesEveryKeyInDeclarationOrder) {
    // The inner record is written as false and 0, its initial values: default_inner plays a part
    // in reading a missing key, not in building or writing a Sample.
    Sample sample{.name = "a", .size = 3};
    EXPECT_EQ(write_json(sample),
              R"({"name":"a","size":3,"offset":0,"tags":[],"inner":{"enabled":false,"count":0},)"
              R"("colour":"red","note":null,"labels":{},"extra":null})");
    sample.hints = {"h"};
    sample.offset = -4;
    sample.note = "n";
    // The entries are given with DeepBlue first, yet the text has red first, because the map has
    // sorted them by enumerator value.
    sample.labels = {{Colour::DeepBlue, "b"}, {Colour::Red, "r"}};
    EXPECT_EQ(write_json(sample),
              R"({"name":"a","size":3,"offset":-4,"tags":[],"inner":{"enabled":false,"count":0},)"
              R"("colour":"red","note":"n","labels":{"red":"r","deepBlue":"b"},"extra":null,)"
              R"("hints":["h"]})");
}

TEST(JsonWriter, EscapesOnlyQuoteBackslashAndControlCharacters) {
    // The two bytes of the accented letter pass through unchanged, while the line feed gets its
    // short escape and 0x1f, which has none, gets the four-digit form.
    EXPECT_EQ(write_json(std::string("\"\n\x1f\xC3\xA9")), "\"\\\"\\n\\u001f\xC3\xA9\"");
    // The slash and the byte 0x7f are left alone: JSON requires neither to be escaped.
    EXPECT_EQ(write_json(std::string("\\/\x7f\b\t\f\r\x01")), "\"\\\\/\x7f\\b\\t\\f\\r\\u0001\"");
}

TEST(JsonWriter, IndentedFormUsesTwoSpaces) {
    EXPECT_EQ(write_json_pretty(Preferences{1, false, "x"}),
              "{\n  \"width\": 1,\n  \"wrap\": false,\n  \"font\": \"x\"\n}");
    // An empty array stays on one line, with no break between its brackets.
    EXPECT_EQ(write_json_pretty(std::vector<std::string>{}), "[]");
    EXPECT_EQ(write_json_pretty(std::vector<Inner>{Inner{}}),
              "[\n  {\n    \"enabled\": false,\n    \"count\": 0\n  }\n]");
}

TEST(JsonReader, DefaultsFromEmptyObjectAndArray) {
    // No field of Preferences is required, so both an empty object and an empty array are complete
    // texts and give the whole record default.
    EXPECT_EQ(read_json<Preferences>("{}").value(), (Preferences{80, true, "mono"}));
    EXPECT_EQ(read_json<Preferences>("[]").value(), (Preferences{80, true, "mono"}));
    // One key set keeps the record default's other values.
    EXPECT_EQ(read_json<Preferences>(R"({"wrap":false})").value(),
              (Preferences{80, false, "mono"}));
    // A named field default, distinct from the empty value.
    Sample sample = read_json<Sample>(R"({"name":"a","size":1})").value();
    // The key is absent, so default_inner supplies the value; Inner's own initial values would
    // have given false and 0.
    EXPECT_EQ(sample.inner, (Inner{true, 7}));
    EXPECT_FALSE(sample.note.has_value());
}

TEST(JsonReader, RefusalsNameTheProblem) {
    struct Case {
        std::string_view text;
        std::string expected;
    };
    // For a refused value the column is that of its last character: in {"name":"a","size":60.0}
    // the number spans columns 20 to 23. Missing fields and wrong lengths are reported at the
    // closing bracket, and a repeated or unknown key at the end of its value. A number in the
    // wrong range is an invalid value, another kind of JSON an invalid type; 60.0 and 6e1 count as
    // floating point although both are whole. Expected text "(syntax)" stands for any refusal with
    // a position.
    const Case cases[] = {
        {R"({"size":1})", "missing field `name` at line 1 column 10"},
        {R"({"name":"a","name":"a","size":1})", "duplicate field `name` at line 1 column 22"},
        {R"({"name":"a","size":1} x)", "(syntax)"},
        {R"({"name":"a","size":1,})", "(syntax)"},
        {"\xEF\xBB\xBF{}", "expected value, found a byte-order mark at line 1 column 1"},
        {R"({"name":"a","size":1} // note)", "(syntax)"},
        {R"({"name":"a","size":60.0})",
         "invalid type: floating point `60.0`, expected u64 at line 1 column 23"},
        {R"({"name":"a","size":6e1})",
         "invalid type: floating point `6e1`, expected u64 at line 1 column 22"},
        {R"({"name":"a","size":-1})",
         "invalid value: integer `-1`, expected u64 at line 1 column 21"},
        {R"({"name":"a","size":"60"})",
         "invalid type: string \"60\", expected u64 at line 1 column 23"},
        {R"({"name":"a","size":1,"inner":{"count":4294967296}})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 48"},
        {R"({"name":"a","size":1,"inner":{"enabled":1}})",
         "invalid type: integer `1`, expected a boolean at line 1 column 41"},
        {R"({"name":"a","size":1,"inner":{"enabled":"true"}})",
         "invalid type: string \"true\", expected a boolean at line 1 column 46"},
        {R"({"name":null,"size":1})", "invalid type: null, expected a string at line 1 column 12"},
        {R"({"name":"a","size":1,"colour":"blue"})",
         "unknown variant `blue`, expected one of `red`, `deepBlue` at line 1 column 36"},
        {R"({"name":"a","size":1,"colour":{"red":1}})",
         "invalid type: map, expected enum Colour at line 1 column 39"},
        {R"({"name":"a","size":1,"labels":{"green":"x"}})",
         "unknown variant `green`, expected one of `red`, `deepBlue` at line 1 column 42"},
        {R"(["a"])",
         "invalid length 1, expected struct Sample with 10 elements at line 1 column 5"},
        {R"(["a",1,0,[],{},"red",null,{},null,[],1])",
         "invalid length 11, expected struct Sample with 10 elements at line 1 column 39"},
        {R"("a")", "invalid type: string \"a\", expected struct Sample at line 1 column 3"},
        {R"({"name":"a","size":1,"unknown":{"x":[1,}})", "(syntax)"},
        {"{\n  \"name\": \"a\",\n  \"size\": true\n}",
         "invalid type: boolean `true`, expected u64 at line 3 column 14"},
    };
    for (const auto& test_case : cases) {
        std::string error = error_of<Sample>(test_case.text);
        // The parser's own wording is left open here; the text must be refused and the message
        // must carry a position on the first line. A malformed value under an unknown key belongs
        // to this group too, so skipping a value still checks its syntax.
        if (test_case.expected == "(syntax)") {
            EXPECT_NE(error, "(accepted)") << test_case.text;
            EXPECT_NE(error.find(" at line 1 column "), std::string::npos) << error;
        } else {
            EXPECT_EQ(error, test_case.expected) << test_case.text;
        }
    }
}

TEST(JsonReader, AcceptsWhatTheRulesAllow) {
    // An unknown key holding nested structures is skipped; an escaped key matches its field.
    Sample sample =
        read_json<Sample>(
            " {\"\\u006eame\":\"a\",\"size\":60,\"x\":{\"y\":[1,{\"z\":null}]},"
            "\"colour\":{\"deepBlue\":null},\"labels\":{\"red\":\"1\",\"red\":\"2\"}}\r\n\t")
            .value();
    EXPECT_EQ(sample.name, "a");
    // Reaching the right size also shows that the white space around the object was accepted: a
    // space before it, and a carriage return, line feed and tab after it.
    EXPECT_EQ(sample.size, 60u);
    // An enumeration may also be written as an object whose single key is the name and whose value
    // is null. With another value, as in {"red":1}, the refusal table expects an invalid type.
    EXPECT_EQ(sample.colour, Colour::DeepBlue);
    EXPECT_EQ(sample.labels.at(Colour::Red), "2");  // a repeated map key keeps the later value
    // The array form may stop right after the last required field.
    Sample short_form = read_json<Sample>(R"(["b",2])").value();
    EXPECT_EQ(short_form.name, "b");
    // Elements missing from the array take the same field defaults as missing keys, so the named
    // default applies here as well.
    EXPECT_EQ(short_form.inner, (Inner{true, 7}));
    // Integer extremes of each width.
    EXPECT_EQ(read_json<uint64_t>("18446744073709551615").value(), UINT64_MAX);
    // The negative extreme has no positive counterpart in 64 bits, so a reader that parsed the
    // digits first and then negated them as int64_t would overflow.
    EXPECT_EQ(read_json<int64_t>("-9223372036854775808").value(), INT64_MIN);
    EXPECT_EQ(read_json<uint32_t>("4294967295").value(), UINT32_MAX);
    // One past the largest int64_t, and on the next line one past the largest uint64_t: both must
    // be refused rather than wrapped or rounded.
    EXPECT_FALSE(read_json<int64_t>("9223372036854775808"));
    EXPECT_FALSE(read_json<uint64_t>("18446744073709551616"));
}

TEST(JsonReader, StrictRecordRefusesUnknownKeys) {
    // Column 24 is the value 1 after the unknown key, not the key itself.
    EXPECT_EQ(error_of<Strict>(R"({"kind":"copy","extra":1})"),
              "unknown field `extra`, expected one of `kind`, `destination` at line 1 column 24");
    // An explicit null for the optional field gives the same record as leaving the key out.
    EXPECT_EQ(read_json<Strict>(R"({"kind":"copy","destination":null})").value(), Strict{"copy"});
}

TEST(JsonReader, ValueRouteFollowsTheSameRulesWithoutPositions) {
    // The text is parsed into a tree first and the record is read from that tree. The tree keeps
    // no line or column, so the messages match those of the direct route without their last part.
    JsonValue arguments = parse_json(R"({"name":"a","size":-1})").value();
    EXPECT_EQ(read_json_value<Sample>(arguments).error(),
              "invalid value: integer `-1`, expected u64");
    EXPECT_EQ(read_json_value<Sample>(parse_json(R"([])").value()).error(),
              "invalid length 0, expected struct Sample with 10 elements");
    // One element sets the first field, width, and the array may stop there because none of the
    // fields is required.
    EXPECT_EQ(read_json_value<Preferences>(parse_json(R"([1])").value()).value().width, 1u);
}

TEST(JsonParser, RefusesNonJsonAndLimitsNesting) {
    // Among these are text that stops early, single-quoted and bare keys, a byte that is not valid
    // UTF-8, half of a surrogate pair, a leading zero, and a form feed, which JSON does not count
    // as white space.
    const std::string_view refused[] = {"",        " ",     "nul",      "[1 2]",
                                        "{'a':1}", "{1:2}", "\"\xff\"", "[\"\\ud800\"]",
                                        "01",      "NaN",   "\x0c{}"};
    for (auto text : refused)
        EXPECT_FALSE(parse_json(text)) << text;
    // The limit is inclusive: exactly MAX_NESTING_DEPTH open brackets are accepted, and the one
    // pair added below is refused.
    std::string deep(MAX_NESTING_DEPTH, '[');
    deep += std::string(MAX_NESTING_DEPTH, ']');
    EXPECT_TRUE(parse_json(deep));
    std::string deeper = "[" + deep + "]";
    // The 24 characters compared are exactly the length of the phrase, so whatever follows it
    // stays unchecked.
    EXPECT_EQ(parse_json(deeper).error().substr(0, 24), "recursion limit exceeded");
}

TEST(JsonParser, ReadsTheWholeTextPastANulByte) {
    using namespace std::string_literals;
    // The texts must be std::string values made with the s suffix. Built from a plain character
    // pointer, each would end at its first NUL and the byte under test would be lost.
    struct Case {
        std::string text;
        std::string expected;
    };
    // The position is that of the NUL itself: in the first case the object takes seven columns and
    // the NUL is the eighth. The message depends on where it stands: after a complete value, where
    // a value should begin, or inside a string.
    const Case cases[] = {
        {"{\"a\":1}\0{\"b\":2"s,
         "syntax error while parsing value - invalid literal; last read: '<U+0000>'; expected end "
         "of input at line 1 column 8"},
        {"[1]\n \0"s,
         "syntax error while parsing value - invalid literal; last read: '<U+0000>'; expected end "
         "of input at line 2 column 2"},
        {"[1,\0]"s,
         "syntax error while parsing value - unexpected NUL byte; expected '[', '{', or a literal "
         "at line 1 column 4"},
        {"\"a\0\""s,
         "syntax error while parsing value - invalid string: control character U+0000 (NUL) must "
         "be escaped to \\u0000; last read: '\"a<U+0000>' at line 1 column 3"},
    };
    for (const Case& c : cases) {
        Result<JsonValue> parsed = parse_json(c.text);
        ASSERT_FALSE(parsed) << c.expected;
        EXPECT_EQ(parsed.error(), c.expected);
    }
    // The typed reader gives the parser's message too: the object fills 21 columns, and the NUL
    // after it is refused although the record was already complete.
    EXPECT_EQ(error_of<Sample>("{\"name\":\"a\",\"size\":1}\0"s),
              "syntax error while parsing value - invalid literal; last read: '<U+0000>'; "
              "expected end of input at line 1 column 22");
    // An escaped NUL inside a string is text like any other.
    EXPECT_EQ(parse_json(R"("a\u0000b")").value().as_string(), "a\0b"s);
}

TEST(JsonReader, RefusalsQuoteAtMostTwoHundredCharacters) {
    const std::string ellipsis = "\xE2\x80\xA6";
    const std::string long_text(256 * 1024, 'k');
    // The kept part is measured in characters, while the columns below count bytes of the whole
    // text. The case with 199 letters, an accented letter and a z has 201 characters in 202 bytes:
    // it is cut after the accented letter, whose two bytes stay together, and its column is 202 +
    // 21 = 223.
    const std::string cut(200, 'k');
    struct Case {
        const char* what;
        std::string text;
        std::string expected;
    };
    // The number added to the long text's length is what surrounds it up to the reported column.
    // For size, the opening quote is column 20 and the closing quote comes after the text, hence
    // length + 21. A refused key is reported at a later point, so its sum also covers the colon,
    // the value and, for the single-key object, the closing brace. In malformed text the opening
    // quote is one of the 200 characters, which leaves 199 letters.
    const Case cases[] = {
        {"text for a number", "{\"name\":\"a\",\"size\":\"" + long_text + "\"}",
         "invalid type: string \"" + cut + ellipsis + "\", expected u64 at line 1 column " +
             std::to_string(long_text.size() + 21)},
        {"two hundred characters stay whole", "{\"name\":\"a\",\"size\":\"" + cut + "\"}",
         "invalid type: string \"" + cut + "\", expected u64 at line 1 column 221"},
        {"cut between characters",
         "{\"name\":\"a\",\"size\":\"" + std::string(199, 'k') + "\xC3\xA9z\"}",
         "invalid type: string \"" + std::string(199, 'k') + "\xC3\xA9" + ellipsis +
             "\", expected u64 at line 1 column 223"},
        {"number literal", "{\"name\":\"a\",\"size\":1." + std::string(300, '0') + "}",
         "invalid type: floating point `1." + std::string(198, '0') + ellipsis +
             "`, expected u64 at line 1 column 321"},
        {"enumeration name", "{\"name\":\"a\",\"size\":1,\"colour\":\"" + long_text + "\"}",
         "unknown variant `" + cut + ellipsis + "`, expected one of `red`, `deepBlue` at line 1 " +
             "column " + std::to_string(long_text.size() + 32)},
        {"enumeration name as the only key",
         "{\"name\":\"a\",\"size\":1,\"colour\":{\"" + long_text + "\":null}}",
         "unknown variant `" + cut + ellipsis + "`, expected one of `red`, `deepBlue` at line 1 " +
             "column " + std::to_string(long_text.size() + 39)},
        {"map key", "{\"name\":\"a\",\"size\":1,\"labels\":{\"" + long_text + "\":\"x\"}}",
         "unknown variant `" + cut + ellipsis + "`, expected one of `red`, `deepBlue` at line 1 " +
             "column " + std::to_string(long_text.size() + 37)},
        {"malformed text", "\"" + long_text + "\\q\"",
         "syntax error while parsing value - invalid string: forbidden character after "
         "backslash; last read: '\"" +
             std::string(199, 'k') + ellipsis + "' at line 1 column " +
             std::to_string(long_text.size() + 3)},
    };
    // A failure prints the short label, because the text itself can run to 262144 letters.
    for (const Case& c : cases)
        EXPECT_EQ(error_of<Sample>(c.text), c.expected) << c.what;
    // Here the sum is 19: sixteen columns up to the quote that opens the key, then its closing
    // quote, the colon and the value 1.
    EXPECT_EQ(error_of<Strict>("{\"kind\":\"copy\",\"" + long_text + "\":1}"),
              "unknown field `" + cut + ellipsis +
                  "`, expected one of `kind`, `destination` at line 1 column " +
                  std::to_string(long_text.size() + 19));
    // The value route quotes the same way.
    EXPECT_EQ(read_json_value<Sample>(parse_json("[\"a\",\"" + long_text + "\"]").value()).error(),
              "invalid type: string \"" + cut + ellipsis + "\", expected u64");
}

TEST(JsonCodec, RoundTripsRecords) {
    // The values sit at the edges where a round trip could lose something: integer extremes, a
    // control character, text outside ASCII, and a note that is empty but present, which must not
    // come back as null.
    Sample sample{.name = "quote\" slash\\ ctrl\x01 é 😀",
                  .size = UINT64_MAX,
                  .offset = INT64_MIN,
                  .tags = {"", "a"},
                  .inner = {true, UINT32_MAX},
                  .colour = Colour::DeepBlue,
                  .note = "",
                  .labels = {{Colour::Red, "x"}},
                  .extra = parse_json(R"({"b":[1,-2,2.5,true,null,"s"],"a":{}})").value(),
                  .hints = {"one"}};
    std::string text = write_json(sample);
    Sample back = read_json<Sample>(text).value();
    EXPECT_EQ(back.extra, sample.extra);
    // Writing the record again compares every written field at once, including the order of keys
    // and the optional ones.
    EXPECT_EQ(write_json(back), text);
    // Every key is present in the indented text, so the zero, false and empty values win over the
    // record default of 80, true and "mono".
    EXPECT_EQ(write_json(read_json<Preferences>(write_json_pretty(Preferences{})).value()),
              R"({"width":0,"wrap":false,"font":""})");
}

}  // namespace
}  // namespace quillet::json
