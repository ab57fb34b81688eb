// The source, template, project-creation and link commands. See source_commands.h.
#include "commands/source_commands.h"

#include "ai/key_flags.h"
#include "ai/keyring.h"
#include "integrations/web_links.h"
#include "runtime/reconciliation.h"
#include "runtime/running_chats.h"
#include "workspace/project_creation.h"
#include "workspace/sources.h"
#include "workspace/templates.h"

namespace quillet::commands {

namespace {

// A blocking step that runs the library work and passes its snapshot through the keyring's
// hasKey flags. A plain function: the step must be a named variable when it is awaited.
template <typename Work>
auto with_key_flags(Work work) {
    return [work = std::move(work), keyring = app_keyring()]() -> Result<LibrarySnapshot> {
        LibrarySnapshot snapshot = TRY(work());
        return refresh_snapshot_key_flags(std::move(snapshot), *keyring);
    };
}

}  // namespace

asio::awaitable<Result<LibrarySnapshot>> add_source(runtime::AppState& state,
                                                    runtime::AppHandle app, std::string path) {
    auto workspace = state.workspace;
    auto step = with_key_flags(
        [workspace, path = std::move(path)] { return add_source_body(*workspace, path); });
    Result<LibrarySnapshot> result = co_await runtime::run_blocking(step);
    if (result)
        runtime::request_reconciliation(state, app);
    co_return result;
}

asio::awaitable<Result<LibrarySnapshot>> set_source_connected(runtime::AppState& state,
                                                              runtime::AppHandle app,
                                                              std::string id, bool connected) {
    auto workspace = state.workspace;
    auto step = with_key_flags([chats = state.running_chats, workspace, id = std::move(id),
                                connected]() -> Result<LibrarySnapshot> {
        LibrarySnapshot snapshot = TRY(set_source_connected_body(*workspace, id, connected));
        TRY(runtime::prune_state_for_missing_projects(*chats, *workspace));
        return snapshot;
    });
    Result<LibrarySnapshot> result = co_await runtime::run_blocking(step);
    if (result && connected)
        runtime::request_reconciliation(state, app);
    co_return result;
}

asio::awaitable<Result<LibrarySnapshot>> remove_source(runtime::AppState& state, std::string id) {
    auto workspace = state.workspace;
    auto step = with_key_flags(
        [chats = state.running_chats, workspace, id = std::move(id)]() -> Result<LibrarySnapshot> {
            LibrarySnapshot snapshot = TRY(remove_source_body(*workspace, id));
            TRY(runtime::prune_state_for_missing_projects(*chats, *workspace));
            return snapshot;
        });
    Result<LibrarySnapshot> result = co_await runtime::run_blocking(step);
    co_return result;
}

asio::awaitable<Result<LibrarySnapshot>> scan_sources(runtime::AppState& state,
                                                      runtime::AppHandle app) {
    auto workspace = state.workspace;
    auto step = with_key_flags([workspace] { return reconcile_library(*workspace); });
    Result<LibrarySnapshot> result = co_await runtime::run_blocking(step);
    if (result)
        runtime::request_reconciliation(state, app);
    co_return result;
}

asio::awaitable<Result<Project>> create_project(runtime::AppState& state, runtime::AppHandle app,
                                                std::string source_id, std::string name,
                                                std::string template_id, std::string client) {
    auto step = [workspace = state.workspace, source_id = std::move(source_id),
                 name = std::move(name), template_id = std::move(template_id),
                 client = std::move(client)]() {
        return create_project_body(*workspace, source_id, name, template_id, client);
    };
    Result<Project> result = co_await runtime::run_blocking(step);
    if (result)
        runtime::request_reconciliation(state, app);
    co_return result;
}

asio::awaitable<Result<Template>> save_template(runtime::AppState& state, Template value) {
    auto step = [workspace = state.workspace, value = std::move(value)]() {
        return save_template_body(*workspace, value);
    };
    Result<Template> result = co_await runtime::run_blocking(step);
    co_return result;
}

asio::awaitable<Result<void>> delete_template(runtime::AppState& state, std::string id) {
    auto step = [workspace = state.workspace, id = std::move(id)]() {
        return delete_template_body(*workspace, id);
    };
    Result<void> result = co_await runtime::run_blocking(step);
    co_return result;
}

asio::awaitable<Result<void>> open_external_url(runtime::AppHandle app, std::string url) {
    auto step = [app, url = std::move(url)]() { return open_web_link(url, app.opener()); };
    Result<void> result = co_await runtime::run_blocking(step);
    // Unlike the file commands, this one reports a failed background task by its own text.
    if (!result && result.error().starts_with(runtime::BACKGROUND_TASK_FAILED)) {
        co_return fail(result.error().substr(runtime::BACKGROUND_TASK_FAILED.size()));
    }
    co_return result;
}

}  // namespace quillet::commands
