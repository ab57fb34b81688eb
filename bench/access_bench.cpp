// The access-mode read under load: p50/p95 of get_assistant_access while approvals of 2 MiB file
// actions run back to back on another thread, beside the same read on an idle workspace. An
// approval writes its file with no database lock held, so the read should wait only for the
// short claim, final update and reload. Prints one figure per line; compare the ratio.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "assistant/file_actions.h"
#include "base/json_codec.h"
#include "bench_support.h"
#include "bench_workspace.h"
#include "commands/assistant_commands.h"
#include "records/library.h"
#include "workspace/project_files.h"

namespace quillet::bench {
namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

bool check(const Result<void>& done, const char* what) {
    if (!done)
        std::fprintf(stderr, "%s: %s\n", what, done.error().c_str());
    return static_cast<bool>(done);
}

// A chat of project p1 with a finished reply, and one 2 MiB action.
bool seed(WorkspaceState& workspace) {
    std::string content(EDITOR_LIMIT_BYTES, 'a');
    auto database = lock_database(workspace);
    if (!database)
        return false;
    sqlite::Connection& db = database->db();
    return check(db.execute("INSERT INTO chats(id,project_id,title,updated_at) "
                            "VALUES('c1','p1','Chat',1);"
                            "INSERT INTO chat_messages(id,chat_id,role,content,status,created_at) "
                            "VALUES('m1','c1','assistant','reply','complete',2);"),
                 "chat") &&
           check(db.run("INSERT INTO chat_file_actions(id,project_id,chat_id,message_id,path,"
                        "status,content,reason,created_at) "
                        "VALUES('a1','p1','c1','m1','big/file.md','pending',?1,'r',3)",
                        content),
                 "action");
}

// `samples` timed reads of the mode, in milliseconds.
std::vector<double> time_reads(WorkspaceState& workspace, int samples) {
    std::vector<double> times;
    times.reserve(static_cast<size_t>(samples));
    ProjectId project{"p1"};
    for (int i = 0; i < samples; ++i) {
        auto start = Clock::now();
        auto access = commands::get_assistant_access(workspace, project);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (!access) {
            std::fprintf(stderr, "get_assistant_access: %s\n", access.error().c_str());
            std::exit(1);
        }
    }
    return times;
}

int run(int samples) {
    ScratchFolder root("access");
    std::shared_ptr<WorkspaceState> opened =
        open_library_workspace(root.path() / "data", root.path() / "library");
    WorkspaceState& workspace = *opened;
    if (!seed(workspace))
        return 1;
    fs::path target = root.path() / "library" / "project" / "big" / "file.md";

    std::vector<double> idle = time_reads(workspace, samples);

    std::atomic<bool> stop{false};
    std::atomic<int> approvals{0};
    std::thread approver([&] {
        while (!stop.load()) {
            // Each round creates the file anew from the same pending action.
            std::error_code ignored;
            fs::remove(target, ignored);
            {
                auto database = lock_database(workspace);
                if (!database ||
                    !(*database)->run("UPDATE chat_file_actions SET status='pending',error=NULL"))
                    std::exit(1);
            }
            auto applied = decide_file_action(workspace, "p1", "c1", "a1", Decision::Approve);
            if (!applied || applied->status != "applied") {
                std::fprintf(
                    stderr, "approval: %s\n",
                    applied ? applied->error.value_or("?").c_str() : applied.error().c_str());
                std::exit(1);
            }
            approvals++;
        }
    });
    while (approvals.load() == 0)
        std::this_thread::yield();
    std::vector<double> loaded = time_reads(workspace, samples);
    stop = true;
    approver.join();

    double idle_p95 = percentile(idle, 0.95), loaded_p95 = percentile(loaded, 0.95);
    std::printf("get_assistant_access idle: p50 %.3f ms, p95 %.3f ms (%d reads)\n",
                percentile(idle, 0.5), idle_p95, samples);
    std::printf(
        "get_assistant_access during 2 MiB approvals: p50 %.3f ms, p95 %.3f ms "
        "(%d reads, %d approvals)\n",
        percentile(loaded, 0.5), loaded_p95, samples, approvals.load());
    std::printf("p95 ratio, loaded / idle: %.2fx\n", loaded_p95 / idle_p95);
    return 0;
}

}  // namespace
}  // namespace quillet::bench

int main(int argc, char** argv) {
    int samples = 2000;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::string_view(argv[i]) == "--samples")
            samples = std::max(1, std::atoi(argv[i + 1]));
    return quillet::bench::run(samples);
}
