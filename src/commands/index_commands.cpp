// The index and search commands. See index_commands.h.
#include "commands/index_commands.h"
#include "commands/workspace_access.h"

#include "indexing/index_driver.h"
#include "indexing/index_statistics.h"
#include "indexing/search.h"
#include "runtime/events.h"
#include "runtime/reconciliation.h"
#include "runtime/runtime.h"
#include "workspace/project_rows.h"

namespace quillet::commands {

asio::awaitable<Result<IndexStatus>> rebuild_index(runtime::AppState& state,
                                                   runtime::AppHandle app) {
    state.reconcile_full->store(true);
    runtime::request_reconciliation(state, app);
    Result<std::shared_ptr<WorkspaceState>> opened = workspace_of(state);
    if (!opened)
        co_return fail(std::move(opened).error());
    auto step = [workspace = std::move(*opened)]() { return snapshot_index_status(*workspace); };
    Result<IndexStatus> status = co_await runtime::run_blocking(step);
    co_return status;
}

asio::awaitable<Result<IndexStatus>> index_status(runtime::AppState& state) {
    Result<std::shared_ptr<WorkspaceState>> opened = workspace_of(state);
    if (!opened)
        co_return fail(std::move(opened).error());
    auto step = [workspace = std::move(*opened)]() { return snapshot_index_status(*workspace); };
    Result<IndexStatus> status = co_await runtime::run_blocking(step);
    co_return status;
}

asio::awaitable<Result<std::vector<ProjectIndexStats>>> index_statistics(runtime::AppState& state) {
    Result<std::shared_ptr<WorkspaceState>> opened = workspace_of(state);
    if (!opened)
        co_return fail(std::move(opened).error());
    auto step = [workspace = std::move(*opened)]() { return load_index_statistics(*workspace); };
    Result<std::vector<ProjectIndexStats>> statistics = co_await runtime::run_blocking(step);
    co_return statistics;
}

asio::awaitable<Result<IndexStatus>> clear_project_index(runtime::AppState& state,
                                                         runtime::AppHandle app,
                                                         std::string project_id) {
    Result<std::shared_ptr<WorkspaceState>> opened = workspace_of(state);
    if (!opened)
        co_return fail(std::move(opened).error());
    auto step = [workspace = std::move(*opened), project_id = std::move(project_id)]() {
        return clear_project_index_data(*workspace, project_id);
    };
    Result<IndexStatus> status = co_await runtime::run_blocking(step);
    if (status)
        runtime::emit_library_changed(app);
    co_return status;
}

asio::awaitable<Result<IndexStatus>> reindex_project(runtime::AppState& state,
                                                     runtime::AppHandle app,
                                                     std::string project_id) {
    Result<std::shared_ptr<WorkspaceState>> opened = workspace_of(state);
    if (!opened)
        co_return fail(std::move(opened).error());
    auto step = [workspace = std::move(*opened),
                 project_id = std::move(project_id)]() -> Result<IndexStatus> {
        TRY(load_project(*workspace, project_id));
        return refresh_index(*workspace, project_id, IndexForce::Full);
    };
    Result<IndexStatus> status = co_await runtime::run_blocking(step);
    if (status)
        runtime::emit_library_changed(app);
    co_return status;
}

asio::awaitable<Result<std::vector<SearchHit>>> search_files(runtime::AppState& state,
                                                             std::string query,
                                                             std::optional<std::string> project_id,
                                                             std::string mode) {
    Result<std::shared_ptr<WorkspaceState>> opened = workspace_of(state);
    if (!opened)
        co_return fail(std::move(opened).error());
    auto step = [workspace = std::move(*opened), query = std::move(query),
                 project_id = std::move(project_id), mode = std::move(mode)]() {
        return search_index(*workspace, query, project_id, search_mode_named(mode),
                            SearchDepth::Unlimited, SEARCH_FILES_LIMIT);
    };
    Result<std::vector<SearchHit>> hits = co_await runtime::run_blocking(step);
    co_return hits;
}

asio::awaitable<Result<std::vector<SearchHit>>> search_folders(runtime::AppState& state,
                                                               std::string query) {
    Result<std::shared_ptr<WorkspaceState>> opened = workspace_of(state);
    if (!opened)
        co_return fail(std::move(opened).error());
    auto step = [workspace = std::move(*opened), query = std::move(query)]() {
        return search_index(*workspace, query, std::nullopt, SearchMode::Folder,
                            SearchDepth::TopLevels, SEARCH_FOLDERS_LIMIT);
    };
    Result<std::vector<SearchHit>> hits = co_await runtime::run_blocking(step);
    co_return hits;
}

}  // namespace quillet::commands
