// The project file commands. See file_commands.h.
#include "commands/file_commands.h"

#include "app/runtime.h"
#include "workspace/project_file_bodies.h"

namespace quillet::commands {

namespace {

// The commands need the workspace that start-up opened; without one they refuse at once.
Result<std::shared_ptr<WorkspaceState>> workspace_of(const app::AppState& state) {
    if (!state.workspace)
        return fail("The workspace is not open. Restart the app.");
    return state.workspace;
}

}  // namespace

asio::awaitable<Result<FileContent>> read_file(app::AppState& state, std::string project_id,
                                               std::string path) {
    Result<std::shared_ptr<WorkspaceState>> opened = workspace_of(state);
    if (!opened)
        co_return fail(std::move(opened).error());
    auto step = [workspace = std::move(*opened), project_id = std::move(project_id),
                 path = std::move(path)]() { return read_file_body(*workspace, project_id, path); };
    Result<FileContent> content = co_await app::run_blocking(step);
    co_return content;
}

asio::awaitable<Result<std::string>> read_image(app::AppState& state, std::string project_id,
                                                std::string path) {
    Result<std::shared_ptr<WorkspaceState>> opened = workspace_of(state);
    if (!opened)
        co_return fail(std::move(opened).error());
    auto step = [workspace = std::move(*opened), project_id = std::move(project_id),
                 path = std::move(path)]() {
        return read_image_body(*workspace, project_id, path);
    };
    Result<std::string> url = co_await app::run_blocking(step);
    co_return url;
}

asio::awaitable<Result<FileContent>> write_file(app::AppState& state, std::string project_id,
                                                std::string path, std::string content,
                                                std::optional<std::string> revision, bool force) {
    Result<std::shared_ptr<WorkspaceState>> opened = workspace_of(state);
    if (!opened)
        co_return fail(std::move(opened).error());
    auto step = [workspace = std::move(*opened), project_id = std::move(project_id),
                 path = std::move(path), content = std::move(content),
                 revision = std::move(revision), force]() {
        return write_file_body(*workspace, project_id, path, content, revision,
                               force ? Overwrite::Force : Overwrite::IfRevisionMatches);
    };
    Result<FileContent> written = co_await app::run_blocking(step);
    co_return written;
}

asio::awaitable<Result<void>> create_entry(app::AppState& state, std::string project_id,
                                           std::string path, bool directory) {
    Result<std::shared_ptr<WorkspaceState>> opened = workspace_of(state);
    if (!opened)
        co_return fail(std::move(opened).error());
    auto step = [workspace = std::move(*opened), project_id = std::move(project_id),
                 path = std::move(path), directory]() {
        return create_entry_body(*workspace, project_id, path,
                                 directory ? NewEntryKind::Folder : NewEntryKind::File);
    };
    Result<void> created = co_await app::run_blocking(step);
    co_return created;
}

}  // namespace quillet::commands
