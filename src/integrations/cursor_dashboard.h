// The Cursor dashboard provider: shows the project groups that the Cursor editor keeps under
// "dashboard.projectData" in its user settings as a workspace, with ids that stay the same across
// loads, display colours and a fresh availability check of every project folder. It reads
// Cursor's settings file and never writes it, and it never changes the project folders. Stateless:
// every load reads the file again and examines every distinct path once.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/json_value.h"
#include "base/result.h"
#include "integrations/integration_provider.h"
#include "records/integration.h"

namespace quillet {

// The registered instance.
const IntegrationProvider& cursor_dashboard_provider();

namespace cursor_dashboard {

inline constexpr size_t MAX_SETTINGS_PATH_BYTES = 32768;
inline constexpr uint64_t MAX_SETTINGS_BYTES = 16 * 1024 * 1024;
inline constexpr size_t MAX_GROUP_ENTRIES = 1000;
inline constexpr size_t MAX_PROJECT_ENTRIES = 20000;

inline constexpr std::string_view CHOOSE_SETTINGS_FILE = "Choose a Cursor settings.json file.";
inline constexpr std::string_view SETTINGS_PATH_NOT_ABSOLUTE =
    "The settings file must use an absolute path.";
inline constexpr std::string_view SETTINGS_NOT_A_FILE = "Select a settings file, not a folder.";

// The descriptor of the provider, its settings-file field defaulting to default_settings_path().
IntegrationProviderDescriptor describe();

// Where Cursor keeps its user settings: "$XDG_CONFIG_HOME/Cursor/User/settings.json" when that
// variable holds an absolute path, else the same under "$HOME/.config"; empty when neither is
// set. Bytes that are not UTF-8 become U+FFFD.
std::string default_settings_path();

// The settings path of a configuration, unchanged (untrimmed). The value is read as a `Config`
// (a value that is not an object reads as an empty object); a refusal gives "Choose a Cursor
// settings.json file.". A path that is blank after trimming Unicode white space, longer than
// 32,768 bytes or not absolute (not beginning with "/") gives "The settings file must use an
// absolute path.".
Result<std::string> read_cursor_config(const json::JsonValue& config);

// Loads the workspace: reads the settings file at the configured path (following links, at most
// 16 MiB, never blocking on a FIFO), takes "dashboard.projectData" from it and builds the groups.
// Fails with one sentence of the provider (see the sentences in cursor_dashboard.cpp). Blocking.
Result<IntegrationWorkspace> load_cursor_workspace(const json::JsonValue& config);

// The stable id of a group or project: the lowercase hexadecimal SHA-256 over each part's byte
// length (unsigned 64-bit, little-endian) followed by its bytes, in order. Length prefixes keep
// ("ab","c") and ("a","bc") apart.
std::string cursor_entry_id(std::initializer_list<std::string_view> parts);

// The display colour for a project's "color" value (nullptr when absent): a "#" colour of 3, 4, 6
// or 8 hexadecimal digits as trimmed, the three Git decoration theme variables as their colours,
// anything else the default "#b4c6ec".
std::string project_color(const json::JsonValue* color);

// Test seam: while alive, project folders are examined with `examine` instead of stat(2). It
// returns 0 and fills the metadata, or an errno value. Process-wide; install it before any load
// runs and keep it until the loads have ended. Never used in the program.
class ScopedPathExaminer {
public:
    using Examine = std::function<int(const std::string& path, struct stat& metadata)>;
    explicit ScopedPathExaminer(Examine examine);
    ~ScopedPathExaminer();
    ScopedPathExaminer(const ScopedPathExaminer&) = delete;
    ScopedPathExaminer& operator=(const ScopedPathExaminer&) = delete;
};

}  // namespace cursor_dashboard

}  // namespace quillet
