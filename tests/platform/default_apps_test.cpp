// Opening with the default application through GIO, in a probe process that sees a private set
// of applications (XDG folders in a temporary folder): a URL scheme handler that records its
// working folder and argument, a folder opened by the folder handler, and the association-error
// sentences when no application is known or the item (or the working folder) does not exist.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/process.h"
#include "support/build_paths.h"
#include "support/eventually.h"
#include "support/temp_folder.h"

namespace quillet {
namespace {

using testing::eventually;
using testing::read_bytes;
using testing::TempFolder;
using testing::write_bytes;

// A desktop with no applications unless a test installs the recorder.
struct PrivateDesktop {
    TempFolder temp;
    std::filesystem::path root = temp.path();

    PrivateDesktop() {
        for (const char* folder : {"home", "data/applications", "config", "none", "work"})
            std::filesystem::create_directories(root / folder);
    }

    // An application for the scheme "quillet-probe" and for folders that writes "<working
    // folder>|<argument>" to `recorded`, installed as a desktop package would install it.
    void install_recorder() {
        write_bytes(root / "record.sh", "#!/bin/sh\nprintf '%s|%s' \"$PWD\" \"$1\" > \"" +
                                            (root / "recorded.tmp").string() + "\"\nmv \"" +
                                            (root / "recorded.tmp").string() + "\" \"" +
                                            (root / "recorded").string() + "\"\n");
        chmod((root / "record.sh").c_str(), 0755);
        write_bytes(root / "data/applications/quillet-recorder.desktop",
                    "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" +
                        (root / "record.sh").string() +
                        " %u\nMimeType=x-scheme-handler/quillet-probe;inode/directory;\n");
        // The index that update-desktop-database keeps beside the desktop files; GIO looks
        // handlers up there.
        write_bytes(root / "data/applications/mimeinfo.cache",
                    "[MIME Cache]\nx-scheme-handler/quillet-probe=quillet-recorder.desktop;\n"
                    "inode/directory=quillet-recorder.desktop;\n");
    }

    std::string probe(const std::vector<std::string>& arguments) const {
        ProcessEnvironment environment;
        environment.set("PATH", "/usr/bin:/bin");
        environment.set("HOME", (root / "home").string());
        environment.set("XDG_DATA_HOME", (root / "data").string());
        environment.set("XDG_DATA_DIRS", (root / "none").string());
        environment.set("XDG_CONFIG_HOME", (root / "config").string());
        environment.set("XDG_CONFIG_DIRS", (root / "none").string());
        environment.set("GIO_USE_VFS", "local");
        auto run = run_process(
            {testing::build_dir() + "/quillet-default-apps-probe", arguments, "/", environment},
            std::nullopt, {});
        EXPECT_TRUE(run.has_value() && run->exit_code == 0);
        return run ? run->stdout_bytes : std::string();
    }

    std::string recorded() const {
        std::filesystem::path file = root / "recorded";
        if (!eventually([&] { return std::filesystem::exists(file); }))
            return "(nothing recorded)";
        return read_bytes(file);
    }
};

std::string association_error(int code) {
    return "The system could not open this item (association error " + std::to_string(code) +
           "). Check its default application.\n";
}

TEST(DefaultApps, EmptyHandlerSetAndMissingItems) {
    PrivateDesktop desktop;
    std::string work = (desktop.root / "work").string();
    struct Case {
        std::vector<std::string> arguments;
        std::string answer;
    };
    for (const Case& test : std::vector<Case>{
             {{"open", work}, association_error(31)},
             {{"open", "quillet-probe://new?path=x"}, association_error(31)},
             {{"open", work + "/missing.txt"}, association_error(2)},
             {{"open", "file://" + work + "/missing.txt"}, association_error(2)},
             {{"open", "relative/name"}, association_error(2)},
             {{"registered", "quillet-probe"}, "no\n"},
         }) {
        EXPECT_EQ(desktop.probe(test.arguments), test.answer) << test.arguments[1];
    }
}

TEST(DefaultApps, SchemeHandlerStartsInTheWorkingFolder) {
    PrivateDesktop desktop;
    desktop.install_recorder();
    std::string work = (desktop.root / "work").string();
    EXPECT_EQ(desktop.probe({"registered", "quillet-probe"}), "yes\n");
    EXPECT_EQ(desktop.probe({"registered", "quillet-other"}), "no\n");
    EXPECT_EQ(desktop.probe({"open", "quillet-probe://new?path=%2Fa+b", work}), "opened\n");
    EXPECT_EQ(desktop.recorded(), work + "|quillet-probe://new?path=%2Fa+b");
    // A working folder that is missing, or no folder, is a missing item.
    write_bytes(desktop.root / "work/file.txt", "x");
    for (const std::string& folder : {work + "/missing", work + "/file.txt"})
        EXPECT_EQ(desktop.probe({"open", "quillet-probe://new", folder}), association_error(2))
            << folder;
}

TEST(DefaultApps, FolderOpensWithTheFolderHandler) {
    PrivateDesktop desktop;
    desktop.install_recorder();
    std::string work = (desktop.root / "work").string();
    EXPECT_EQ(desktop.probe({"open", work}), "opened\n");
    // Without a working folder the application starts where the opener runs (the probe: "/");
    // GIO hands a local folder to it as its path.
    EXPECT_EQ(desktop.recorded(), "/|" + work);
}

}  // namespace
}  // namespace quillet
