// Supported-tool detection against fake installations: Cursor's program at its install place or
// three levels above a command-line shim on PATH (relative PATH entries and the current folder
// never searched, the result canonical), the URL handlers of Claude and Codex as the opener
// answers them, and the three keys of the result whatever is found.
#include "integrations/tool_detection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "support/temp_folder.h"

namespace quillet {
namespace {

using testing::TempFolder;
using testing::write_bytes;

void write_program(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    write_bytes(path, "#!/bin/sh\nexit 0\n");
    chmod(path.c_str(), 0755);
}

class SchemeOpener : public DefaultOpener {
public:
    explicit SchemeOpener(std::vector<std::string> schemes) : m_schemes(std::move(schemes)) {}
    Result<void> open(const std::string&) override { return {}; }
    bool url_protocol_registered(std::string_view scheme) override {
        return std::ranges::find(m_schemes, scheme) != m_schemes.end();
    }

private:
    std::vector<std::string> m_schemes;
};

TEST(FindCursorDesktop, InstallPlaceThenPathShimCanonicalised) {
    TempFolder temp;
    std::string root = std::filesystem::canonical(temp.path()).string();
    std::string installed = root + "/usr/share/cursor/cursor";
    std::string shim_folder = root + "/opt/Cursor/resources/app/bin";
    write_program(root + "/opt/Cursor/cursor");
    write_program(shim_folder + "/cursor-agent");
    std::filesystem::create_directories(root + "/links");
    std::filesystem::create_directory_symlink(root + "/opt/Cursor", root + "/links/Cursor");
    std::filesystem::create_directories(root + "/empty");

    struct Case {
        std::string path;
        bool installed;
        std::optional<std::string> found;
    };
    std::string via_link = root + "/links/Cursor/resources/app/bin";
    for (const Case& test : std::vector<Case>{
             {root + "/empty:" + shim_folder, false, root + "/opt/Cursor/cursor"},
             {via_link, false, root + "/opt/Cursor/cursor"},
             {"opt/Cursor:" + root + "/empty", false, std::nullopt},
             {"", false, std::nullopt},
             {shim_folder, true, installed},
         }) {
        if (test.installed)
            write_program(installed);
        ProcessEnvironment environment{{"PATH", test.path}};
        EXPECT_EQ(find_cursor_desktop(environment, {installed}), test.found) << test.path;
    }
    // A folder at the install place is no program, and the current folder is never searched.
    std::filesystem::remove(installed);
    std::filesystem::create_directories(installed);
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(root + "/opt/Cursor");
    auto found = find_cursor_desktop(ProcessEnvironment{{"PATH", "."}}, {installed, "cursor"});
    std::filesystem::current_path(previous);
    EXPECT_EQ(found, std::nullopt);
}

TEST(DetectSupportedTools, DesktopAndCliAreIndependent) {
    TempFolder temp;
    std::string bin = std::filesystem::canonical(temp.path()).string() + "/bin";
    write_program(bin + "/claude");
    ProcessEnvironment environment{{"PATH", bin}, {"HOME", temp.path().string() + "/home"}};
    SchemeOpener opener({"codex"});
    DetectedTools tools = detect_supported_tools(environment, opener);
    EXPECT_EQ(tools, (DetectedTools{{"claude", {.desktop = false, .cli = true}},
                                    {"codex", {.desktop = true, .cli = false}},
                                    {"cursor", {.desktop = false, .cli = false}}}));
}

}  // namespace
}  // namespace quillet
