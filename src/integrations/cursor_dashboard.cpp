// The Cursor dashboard provider; see cursor_dashboard.h. Loading runs in a fixed order, the first
// failure ending it: check the configuration, open and read the settings file, parse it, check
// the dashboard value and its limits, then build the groups (cursor_groups.cpp).
#include "integrations/cursor_dashboard.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "base/clock.h"
#include "base/fs.h"
#include "base/fs_read.h"
#include "base/hash.h"
#include "base/os_error.h"
#include "base/text.h"
#include "integrations/cursor_groups.h"
#include "integrations/cursor_settings.h"

namespace quillet {
namespace cursor_dashboard {
namespace {

// Turns a configured settings path into a workspace of project groups. A load validates the path,
// reads the file within a size limit, cleans and parses the text, and passes the resulting array
// to build_groups, which calls back into cursor_entry_id and project_color here. The provider
// class has no fields and forwards to the namespace functions, so a load takes its input from the
// configuration and the file alone. Each step relies on the one before it, and a failure leaves
// through TRY or fail with one sentence.
constexpr std::string_view CANNOT_OPEN_SETTINGS = "Cannot read Cursor settings file: ";
constexpr std::string_view CANNOT_READ_SETTINGS = "Cannot read Cursor settings: ";
constexpr std::string_view SETTINGS_TOO_LARGE = "Cursor settings exceed the 16 MB read limit.";
constexpr std::string_view SETTINGS_NOT_UTF8 = "Cursor settings must be UTF-8.";
constexpr std::string_view NO_PROJECT_DATA =
    "Cursor settings do not contain dashboard.projectData.";
constexpr std::string_view PROJECT_DATA_NOT_ARRAY =
    "dashboard.projectData must be an array of project groups.";
constexpr std::string_view TOO_MANY_GROUPS = "Dashboard exceeds the 1,000 group limit.";

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

class CursorDashboardProvider final : public IntegrationProvider {
public:
    // The qualified name reaches the namespace function; a plain describe() would find this member
    // and call itself without end.
    IntegrationProviderDescriptor describe() const override { return cursor_dashboard::describe(); }
    // Checks the form of the configuration and drops the path it yields. The file is not opened,
    // so a path to a missing file passes here and fails in load_workspace.
    Result<void> normalize_config(const json::JsonValue& config) const override {
        TRY(read_cursor_config(config));
        return {};
    }
    Result<IntegrationWorkspace> load_workspace(const json::JsonValue& config) const override {
        return load_cursor_workspace(config);
    }
};

// The settings file's bytes: opened following links and without blocking (a FIFO at the path
// must not hang the pool), required to be a regular file, read up to one byte past the limit.
Result<std::string> read_settings_file(const std::string& path) {
    // A NUL cannot be part of a file name; the system would read a shorter path instead.
    if (path.find('\0') != std::string::npos)
        return fail(std::string(CANNOT_OPEN_SETTINGS) + os_error_text(EINVAL));
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) {
        // Saved at once, because building the message strings can allocate and change errno.
        int error = errno;
        // A read-only open of a folder normally succeeds, so folders are mostly caught by the
        // S_ISREG test below; both places give the same sentence.
        if (error == EISDIR)
            return fail(std::string(SETTINGS_NOT_A_FILE));
        return fail(std::string(CANNOT_OPEN_SETTINGS) + os_error_text(error));
    }
    struct stat metadata{};
    // Asks the open descriptor, not the path, so the file examined is the one read even if the
    // path is replaced in between.
    if (::fstat(fd.get(), &metadata) != 0)
        return fail(last_os_error_text());
    if (!S_ISREG(metadata.st_mode))
        return fail(std::string(SETTINGS_NOT_A_FILE));
    ReadResult<std::string> bytes =
        read_bounded(fd.get(), MAX_SETTINGS_BYTES, static_cast<uint64_t>(metadata.st_size));
    if (!bytes) {
        // Passing the size limit gets its own sentence; other read failures carry the system's
        // text.
        if (bytes.error().refusal == ReadRefusal::GrewBeyondLimit)
            return fail(std::string(SETTINGS_TOO_LARGE));
        return fail(std::string(CANNOT_READ_SETTINGS) + bytes.error().system_text());
    }
    return std::move(bytes).value();
}

}  // namespace

IntegrationProviderDescriptor describe() {
    IntegrationField settings_file{
        .key = "settingsPath",
        .label = "Settings file",
        .kind = std::string(INTEGRATION_FIELD_KIND_FILE),
        .default_value = default_settings_path(),
        .help = "Only dashboard.projectData is used. Cursor settings are never modified.",
        .extensions = {"json", "jsonc"},
    };
    return IntegrationProviderDescriptor{
        .id = std::string(PROVIDER_ID),
        .name = "Cursor dashboard",
        .description =
            "Bring your Cursor project groups into a separate workspace, with their "
            "names, paths and colors.",
        .config_version = CONFIG_VERSION,
        .capabilities = {"workspace"},
        .permissions = {"Read dashboard.projectData from the selected settings file",
                        "Check project folder availability",
                        "Open a project folder when you select it"},
        .fields = {std::move(settings_file)},
    };
}

// The environment is read on each call. With XDG_CONFIG_HOME unset and HOME "/home/user", the
// result is "/home/user/.config/Cursor/User/settings.json".
std::string default_settings_path() {
    std::string folder;
    const char* config_home = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // A relative or empty XDG_CONFIG_HOME counts as unset and falls through to HOME.
    if (config_home != nullptr && config_home[0] == '/')
        folder = config_home;
    else if (home != nullptr && home[0] != '\0')
        folder = join_path(home, ".config");
    else
        return "";
    return utf8_lossy(join_path(folder, "Cursor/User/settings.json"));
}

Result<std::string> read_cursor_config(const json::JsonValue& config) {
    Result<Config> read = config_from_value(config);
    if (!read)
        return fail(std::string(CHOOSE_SETTINGS_FILE));
    std::string& path = read->settings_path;
    // Trimming serves the blank test only, since white space may belong to a file name. "/a.json "
    // is accepted with its last space, while " /a.json" is refused because its first byte is not
    // "/". A path of exactly 32,768 bytes still passes.
    if (trim_unicode_whitespace(path).empty() || path.size() > MAX_SETTINGS_PATH_BYTES ||
        !path.starts_with('/'))
        return fail(std::string(SETTINGS_PATH_NOT_ABSOLUTE));
    // The name is a reference into the local result, so without the explicit move the string would
    // be copied.
    return std::move(path);
}

Result<IntegrationWorkspace> load_cursor_workspace(const json::JsonValue& config) {
    std::string path = TRY(read_cursor_config(config));
    std::string text = TRY(read_settings_file(path));
    if (!is_valid_utf8(text))
        return fail(std::string(SETTINGS_NOT_UTF8));
    // Counts every leading byte order mark and removes them in one erase: two marks give 6. The
    // offset grows only after a match, so it cannot pass the end of the text and substr cannot
    // throw.
    size_t marks = 0;
    while (std::string_view(text).substr(marks).starts_with(BYTE_ORDER_MARK))
        marks += BYTE_ORDER_MARK.size();
    text.erase(0, marks);

    // The reader blanks trailing commas inside this string, so from here on the text is no longer
    // the file's exact content.
    std::optional<json::JsonValue> project_data = TRY(read_project_data(text));
    text = std::string();  // the tree holds what is needed; free the 16 MiB early
    // An absent value and a JSON null both arrive here as no value, so both give this sentence.
    if (!project_data)
        return fail(std::string(NO_PROJECT_DATA));
    if (!project_data->is_array())
        return fail(std::string(PROJECT_DATA_NOT_ARRAY));
    // The reader keeps at most one group entry past the limit. A file with 5,000 entries arrives
    // as 1,001, which is enough to be refused here.
    if (project_data->items().size() > MAX_GROUP_ENTRIES)
        return fail(std::string(TOO_MANY_GROUPS));

    IntegrationWorkspace workspace;
    // Taken before the folders are examined, so no folder status in the workspace predates it,
    // provided the clock is not set back.
    workspace.checked_at = now_millis();
    GroupsBuilt built = TRY(build_groups(project_data->items()));
    workspace.groups = std::move(built.groups);
    // Skipped entries do not fail the load. One malformed group and two projects without a path
    // together give "Skipped 3".
    if (built.skipped > 0) {
        workspace.warnings.push_back("Skipped " + std::to_string(built.skipped) +
                                     " malformed groups or projects without a path.");
    }
    return workspace;
}

std::string cursor_entry_id(std::initializer_list<std::string_view> parts) {
    std::string framed;
    for (std::string_view part : parts) {
        // Widened to 64 bits so that the shifts up to 56 are defined and the prefix is 8 bytes on
        // every platform. A length of 300 (0x012C) is written as 2C 01 and six zero bytes,
        // whatever the machine's byte order. Changing this framing would change every id.
        uint64_t length = part.size();
        for (int byte = 0; byte < 8; ++byte)
            framed.push_back(static_cast<char>((length >> (8 * byte)) & 0xFF));
        framed.append(part);
    }
    return sha256_hex(framed);
}

std::string project_color(const json::JsonValue* color) {
    static constexpr std::string_view DEFAULT_COLOR = "#b4c6ec";
    static constexpr std::pair<std::string_view, std::string_view> THEME_COLORS[] = {
        {"var(--vscode-gitDecoration-addedResourceForeground)", "#83c99c"},
        {"var(--vscode-gitDecoration-deletedResourceForeground)", "#e88585"},
        {"var(--vscode-gitDecoration-modifiedResourceForeground)", "#e9b466"},
    };
    if (color == nullptr || !color->is_string())
        return std::string(DEFAULT_COLOR);
    // The trimmed text is also what is returned, with its letter case kept: " #FFF " gives "#FFF".
    std::string_view value = trim_unicode_whitespace(color->as_string());
    if (value.starts_with('#')) {
        std::string_view digits = value.substr(1);
        // Starts false for a lone "#", which has no digits to test.
        bool hexadecimal = !digits.empty();
        for (char digit : digits)
            hexadecimal = hexadecimal && hex_digit_value(digit) >= 0;
        size_t count = digits.size();
        // Other lengths, such as the five digits of "#12345", fall through to the default, as no
        // theme variable begins with "#".
        if (hexadecimal && (count == 3 || count == 4 || count == 6 || count == 8))
            return std::string(value);
    }
    for (const auto& [variable, mapped] : THEME_COLORS) {
        if (value == variable)
            return std::string(mapped);
    }
    return std::string(DEFAULT_COLOR);
}

}  // namespace cursor_dashboard

const IntegrationProvider& cursor_dashboard_provider() {
    // Built on the first call, which the language makes thread-safe, and kept until the program
    // exits, so callers may hold the reference.
    static const cursor_dashboard::CursorDashboardProvider PROVIDER;
    return PROVIDER;
}

}  // namespace quillet
