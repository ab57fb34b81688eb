// Fuzz target for the web link parser: any text is refused with one of its two sentences or
// turned into a normal form, and the normal form is a fixed point: printable ASCII, an http or
// https link, and parsed again it gives itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "integrations/web_links.h"

namespace {

void require(bool condition) {
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    quillet::Result<std::string> normal = quillet::normalize_web_link(text);
    if (!normal) {
        require(normal.error() == "This link is not a valid web URL." ||
                normal.error() ==
                    "Only HTTP and HTTPS web links without embedded credentials can be opened.");
        return 0;
    }
    require(normal->starts_with("http://") || normal->starts_with("https://"));
    for (char c : *normal)
        require(static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7F);
    quillet::Result<std::string> again = quillet::normalize_web_link(*normal);
    require(again && *again == *normal);
    return 0;
}
