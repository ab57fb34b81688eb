// The scratch set-up of the benchmarks that run on a real workspace: a folder of their own under
// the system's temporary folder, removed when the run ends, and a fresh workspace holding one
// connected source "s1" whose one project "p1" is the folder <library>/project.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "base/json_codec.h"
#include "bench_support.h"
#include "records/library.h"
#include "workspace/workspace_state.h"

namespace quillet::bench {

// The folder "quillet-<name>-bench-<pid>" under the temporary folder, created at once and
// removed with everything inside when the object goes (not on fail_with's early exit).
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& name)
        : m_path(std::filesystem::temp_directory_path() /
                 ("quillet-" + name + "-bench-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(m_path);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Opens a fresh workspace in `data` (created) and files the folder `library` as source "s1"
// with the project "p1" at <library>/project (created), as a library scan would. Ends the run
// through fail_with when a step fails.
inline std::shared_ptr<WorkspaceState> open_library_workspace(
    const std::filesystem::path& data, const std::filesystem::path& library) {
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(library / "project");
    std::shared_ptr<WorkspaceState> workspace = must(open_workspace(data));
    Source source;
    source.id = "s1";
    source.path = library.string();
    source.name = "library";
    source.available = true;
    source.connected = true;
    Project project;
    project.id = "p1";
    project.source_id = "s1";
    project.path = (library / "project").string();
    project.name = "project";
    project.color = "#a7b4d5";
    project.available = true;
    auto database = must(lock_database(*workspace));
    must(database->run("INSERT INTO sources(id,path,json,connected) VALUES(?1,?2,?3,1)", source.id,
                       source.path, json::write_json(source)));
    must(database->run("INSERT INTO projects(id,source_id,path,json) VALUES(?1,?2,?3,?4)",
                       project.id, source.id, project.path, json::write_json(project)));
    return workspace;
}

}  // namespace quillet::bench
