// The two in-memory registries of attached sources: permission requests waiting for the user's
// answer (8 at most, 8 MiB, 600 s) and prepared sources waiting for a send (256, 16 MiB,
// 1,800 s). Expired entries are dropped only when something new is filed; no timer runs.
// Nothing here survives the process. Each registry has its own lock, never held together with
// the other; assistant_lock, when held, is taken before either.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "assistant/source_collection.h"
#include "assistant/source_extraction.h"
#include "base/guarded.h"
#include "base/result.h"
#include "records/assistant_sources.h"
#include "workspace/workspace_state.h"

namespace quillet::assistant {

inline constexpr size_t MAX_PENDING_APPROVALS = 8;
inline constexpr size_t MAX_PENDING_APPROVAL_BYTES = 8'388'608;
inline constexpr int64_t APPROVAL_LIFETIME_SECONDS = 600;
inline constexpr size_t MAX_PREPARED_SOURCES = 256;
inline constexpr size_t MAX_PREPARED_SOURCE_BYTES = 16'777'216;
inline constexpr int64_t PREPARED_SOURCE_LIFETIME_SECONDS = 1'800;
// Most paths a permission request shows.
inline constexpr size_t MAX_APPROVAL_PATHS_SHOWN = 200;

// What a permission request keeps until it is answered: the collection (excluded paths, nothing
// extracted yet) or the extracted sources (possible credentials, waiting to be filed).
using WaitingSources = std::variant<CollectedSelection, std::vector<PreparedSource>>;

struct PendingSourceApproval {
    std::string project_id;
    WaitingSources waiting;
    MonotonicInstant created{};  // when the request was filed
    size_t held_size = 0;
};

// Approval id → request, and source id → prepared source.
using SourceApprovals = std::map<std::string, PendingSourceApproval, std::less<>>;
using PreparedSources = std::map<std::string, PreparedSource, std::less<>>;

// The registries and the clock their ages are read from, as one operation uses them.
struct SourceRegistries {
    Guarded<SourceApprovals>& approvals;
    Guarded<PreparedSources>& prepared;
    MonotonicClock clock;
};

// Bytes of text a waiting content holds: every path, file, warning and excluded entry of a
// collection; each source's held size plus its file paths for extracted sources.
size_t held_size_of(const WaitingSources& waiting);

// Files a request after dropping expired ones; shows the first 200 of `paths`. Fails with "Too
// many sources are waiting for permission. Close unused permission dialogs or select smaller
// folders, then try again." when 8 remain or their held bytes and the new ones pass 8 MiB (the
// content is dropped), or with the poisoned-lock sentence. Takes the approvals lock.
Result<SourceApproval> register_source_approval(SourceRegistries& registries,
                                                std::string_view project_id,
                                                SourceApprovalKind kind, WaitingSources waiting,
                                                const std::vector<std::string>& paths);

// Files the sources after dropping expired ones, replacing entries with the same ids, and
// returns their views in order. Fails with "Too many prepared sources. Remove unused attachments
// or restart the app." when the remaining and new entries pass 256 or 16 MiB (nothing is filed),
// or with the poisoned-lock sentence. Takes the prepared-sources lock.
Result<std::vector<AssistantSource>> register_prepared_sources(SourceRegistries& registries,
                                                               std::vector<PreparedSource> sources);

// Files extracted sources: at once when no credential was found or the project has full access,
// otherwise behind a "credentials" request. Fails with the access mode's or a registry's
// sentence. The caller holds assistant_lock. Blocking.
Result<SourcePreparation> register_source_preparation(SourceRegistries& registries,
                                                      WorkspaceState& workspace,
                                                      std::string_view project_id,
                                                      std::vector<PreparedSource> sources,
                                                      const std::vector<std::string>& credentials);

// The command prepare_assistant_sources: under assistant_lock, collects the paths, files an
// "excluded" request when the rules exclude any entry (unless full access), otherwise extracts
// and files as register_source_preparation does. Fails with the first failing step's sentence;
// nothing is filed then. Blocking.
Result<SourcePreparation> prepare_sources(SourceRegistries& registries, WorkspaceState& workspace,
                                          std::string_view project_id,
                                          const std::vector<std::string>& paths);

// The command approve_assistant_sources. The request is taken out before any work, so it is
// answered once whatever follows. Fails with "This source permission request has expired or was
// already answered. Include the sources again." (unknown id), "This source permission request
// belongs to another project." (the request stays), "This source permission request has
// expired. Include the sources again." (600 s or older; removed). A denial returns cancelled.
// An allowed "credentials" request files its sources; an allowed "excluded" request is
// extracted under assistant_lock and may end in a new "credentials" request. Blocking.
Result<SourcePreparation> answer_source_approval(SourceRegistries& registries,
                                                 WorkspaceState& workspace,
                                                 std::string_view project_id,
                                                 std::string_view approval_id, bool allow);

// The command discard_assistant_sources: removes each named source of this project; unknown
// ids and other projects' sources are passed over. Purges nothing. Fails only with the
// poisoned-lock sentence. Takes the prepared-sources lock briefly; never blocks on I/O.
Result<void> discard_assistant_sources(Guarded<PreparedSources>& prepared,
                                       std::string_view project_id,
                                       const std::vector<std::string>& source_ids);

// Turns a finished visual parse of the .docx file `path` into one prepared source and files it
// as register_source_preparation does. Fails with "This Word file is excluded from AI sources.
// Change its exclusion rule or explicitly enable Full access before attaching the visual
// result." (not full access and excluded), "The parsed document exceeds the 512 KiB attachment
// limit. Save it as Markdown and include smaller sections." (its one-element evidence array
// passes 524,288 bytes), or the sentence of a step it uses. The caller holds its Word-session
// lock; this takes assistant_lock. Blocking.
Result<SourcePreparation> attach_visual_word_result(
    SourceRegistries& registries, WorkspaceState& workspace, std::string_view project_id,
    std::string_view path, std::string_view markdown, const std::vector<std::string>& warnings);

}  // namespace quillet::assistant
