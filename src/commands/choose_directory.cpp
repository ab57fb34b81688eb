// The folder picker command.
#include "commands/choose_directory.h"

#include "base/text.h"

namespace quillet::commands {

std::string utf8_lossy(std::string_view bytes) {
    if (is_valid_utf8(bytes))
        return std::string(bytes);
    std::string out;
    size_t i = 0;
    while (i < bytes.size()) {
        auto lead = static_cast<unsigned char>(bytes[i]);
        size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if (i + length <= bytes.size() && is_valid_utf8(bytes.substr(i, length))) {
            out.append(bytes.substr(i, length));
            i += length;
        } else {
            out.append("\xEF\xBF\xBD");
            ++i;
        }
    }
    return out;
}

Result<std::optional<std::string>> choose_directory(runtime::AppHandle app) {
    std::optional<std::string> chosen = app.dialogs().choose_directory(CHOOSE_DIRECTORY_TITLE);
    if (!chosen)
        return std::nullopt;
    return utf8_lossy(*chosen);
}

}  // namespace quillet::commands
