// The project file commands. See file_commands.h.
#include "commands/file_commands.h"
#include "commands/workspace_access.h"

#include "assistant/ai_exclusion_services.h"

#include "runtime/runtime.h"
#include "workspace/project_file_bodies.h"

namespace quillet::commands {

asio::awaitable<Result<FileContent>> read_file(runtime::AppState& state, std::string project_id,
                                               std::string path) {
    Result<std::shared_ptr<WorkspaceState>> opened = workspace_of(state);
    if (!opened)
        co_return fail(std::move(opened).error());
    auto step = [workspace = std::move(*opened), project_id = std::move(project_id),
                 path = std::move(path)]() { return read_file_body(*workspace, project_id, path); };
    Result<FileContent> content = co_await runtime::run_blocking(step);
    co_return content;
}

asio::awaitable<Result<std::string>> read_image(runtime::AppState& state, std::string project_id,
                                                std::string path) {
    Result<std::shared_ptr<WorkspaceState>> opened = workspace_of(state);
    if (!opened)
        co_return fail(std::move(opened).error());
    auto step = [workspace = std::move(*opened), project_id = std::move(project_id),
                 path = std::move(path)]() {
        return read_image_body(*workspace, project_id, path);
    };
    Result<std::string> url = co_await runtime::run_blocking(step);
    co_return url;
}

asio::awaitable<Result<FileContent>> write_file(runtime::AppState& state, std::string project_id,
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
    Result<FileContent> written = co_await runtime::run_blocking(step);
    co_return written;
}

asio::awaitable<Result<void>> create_entry(runtime::AppState& state, std::string project_id,
                                           std::string path, bool directory) {
    Result<std::shared_ptr<WorkspaceState>> opened = workspace_of(state);
    if (!opened)
        co_return fail(std::move(opened).error());
    auto step = [workspace = std::move(*opened), project_id = std::move(project_id),
                 path = std::move(path), directory]() {
        return create_entry_body(*workspace, project_id, path,
                                 directory ? NewEntryKind::Folder : NewEntryKind::File);
    };
    Result<void> created = co_await runtime::run_blocking(step);
    co_return created;
}

asio::awaitable<Result<std::vector<DirectoryEntry>>> list_directory(runtime::AppState& state,
                                                                    std::string project_id,
                                                                    std::string path) {
    Result<std::shared_ptr<WorkspaceState>> opened = workspace_of(state);
    if (!opened)
        co_return fail(std::move(opened).error());
    auto step = [workspace = std::move(*opened), project_id = std::move(project_id),
                 path = std::move(path)]() {
        return list_directory_body(*workspace, project_id, path,
                                   ai_exclusion_loader(*workspace, project_id));
    };
    Result<std::vector<DirectoryEntry>> entries = co_await runtime::run_blocking(step);
    co_return entries;
}

asio::awaitable<Result<FileOperationPreview>> preview_file_operation(runtime::AppState& state,
                                                                     std::string project_id,
                                                                     FileOperationRequest request) {
    Result<std::shared_ptr<WorkspaceState>> opened = workspace_of(state);
    if (!opened)
        co_return fail(std::move(opened).error());
    auto step = [workspace = std::move(*opened), project_id = std::move(project_id),
                 request = std::move(request)]() {
        return preview_file_operation_body(*workspace, project_id, request,
                                           ai_exclusion_loader(*workspace, project_id));
    };
    Result<FileOperationPreview> preview = co_await runtime::run_blocking(step);
    co_return preview;
}

asio::awaitable<Result<FileOperationResult>> execute_file_operation(
    runtime::AppState& state, std::string project_id, FileOperationRequest request,
    std::string confirmation_token) {
    Result<std::shared_ptr<WorkspaceState>> opened = workspace_of(state);
    if (!opened)
        co_return fail(std::move(opened).error());
    auto step = [workspace = std::move(*opened), project_id = std::move(project_id),
                 request = std::move(request), token = std::move(confirmation_token)]() {
        return execute_file_operation_body(*workspace, project_id, request, token,
                                           ai_exclusion_loader(*workspace, project_id));
    };
    Result<FileOperationResult> result = co_await runtime::run_blocking(step);
    co_return result;
}

}  // namespace quillet::commands
