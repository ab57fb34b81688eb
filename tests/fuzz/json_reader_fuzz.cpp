// Fuzz target for the strict JSON text reader: any input must be refused or read without a
// crash, and whatever is read must write and read back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/json_codec.h"

namespace {

enum class Shade { Light, Dark };

struct Leaf {
    bool flag = false;
    uint32_t small = 0;
    bool operator==(const Leaf&) const = default;
};

// The members mix text, signed and unsigned numbers, nested records, an optional enum, a map of
// lists and a free JSON value, so one input can exercise many conversions in both directions.
struct Tree {
    std::string name;
    // Spans the full 64 bits, while Leaf::small stops at 4294967295, so 4294967296 fits here but
    // not there.
    uint64_t size = 0;
    int64_t delta = 0;
    std::vector<Leaf> leaves;
    std::optional<Shade> shade;
    std::map<std::string, std::vector<std::string>> groups;
    quillet::json::JsonValue free;
    bool operator==(const Tree&) const = default;
};

}  // namespace

template <>
struct quillet::json::EnumTraits<Shade> {
    static constexpr std::array NAMES = {std::pair{Shade::Light, std::string_view("light")},
                                         std::pair{Shade::Dark, std::string_view("dark")}};
};

template <>
struct quillet::json::RecordTraits<Leaf> {
    static constexpr std::string_view NAME = "Leaf";
    static constexpr auto FIELDS =
        std::make_tuple(defaulted("flag", &Leaf::flag), required("small", &Leaf::small));
};

template <>
struct quillet::json::RecordTraits<Tree> {
    static constexpr std::string_view NAME = "Tree";
    static constexpr auto FIELDS =
        std::make_tuple(required("name", &Tree::name), defaulted("size", &Tree::size),
                        defaulted("delta", &Tree::delta), defaulted("leaves", &Tree::leaves),
                        optional("shade", &Tree::shade), defaulted("groups", &Tree::groups),
                        defaulted("free", &Tree::free));
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Borrows the fuzzer's buffer, which has no terminating NUL, so the length must travel with
    // the pointer.
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)quillet::json::parse_json(text);
    auto tree = quillet::json::read_json<Tree>(text);
    if (tree) {
        std::string written = quillet::json::write_json(*tree);
        auto again = quillet::json::read_json<Tree>(written);
        // The comparison is between two written forms, not with the input, whose spacing may
        // differ from what the writer produces.
        if (!again || quillet::json::write_json(*again) != written)
            std::abort();
        // The indented form is read back and written compactly, so layout drops out and the result
        // can be compared with the same `written` text.
        auto pretty = quillet::json::read_json<Tree>(quillet::json::write_json_pretty(*tree));
        if (!pretty || quillet::json::write_json(*pretty) != written)
            std::abort();
    }
    return 0;
}
