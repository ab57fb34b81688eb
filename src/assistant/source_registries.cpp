// The registries' filing, answering and discarding. A registry lock is held only for the purge,
// the limit check and the insert or removal; collection and extraction run under assistant_lock
// alone, and an answer frees the approvals lock before it takes assistant_lock.
#include "assistant/source_registries.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "assistant/access_modes.h"
#include "base/clock.h"
#include "base/json_value.h"
#include "inspector/inspector_privacy.h"
#include "records/enums.h"
#include "workspace/project_rows.h"

namespace quillet::assistant {

namespace {

constexpr std::string_view APPROVALS_FULL =
    "Too many sources are waiting for permission. Close unused permission dialogs or select "
    "smaller folders, then try again.";
constexpr std::string_view PREPARED_FULL =
    "Too many prepared sources. Remove unused attachments or restart the app.";
constexpr std::string_view UNKNOWN_APPROVAL =
    "This source permission request has expired or was already answered. Include the sources "
    "again.";
constexpr std::string_view FOREIGN_APPROVAL =
    "This source permission request belongs to another project.";
constexpr std::string_view EXPIRED_APPROVAL =
    "This source permission request has expired. Include the sources again.";

size_t text_bytes(const std::vector<std::string>& texts) {
    size_t total = 0;
    for (const auto& text : texts)
        total += text.size();
    return total;
}

// Drops every entry whose age reached `lifetime`; returns the held bytes of the rest.
template <typename Map>
size_t purge_expired(Map& entries, MonotonicInstant now, int64_t lifetime) {
    // The total is summed from the surviving entries on each purge, so no running counter has to
    // be kept in step when a send, an answer or a discard removes entries.
    size_t held = 0;
    for (auto entry = entries.begin(); entry != entries.end();) {
        if (age_in_seconds(entry->second.created, now) >= lifetime) {
            // Erasing invalidates the iterator, so the loop goes on from the one that erase
            // returns.
            entry = entries.erase(entry);
        } else {
            held += entry->second.held_size;
            ++entry;
        }
    }
    return held;
}

// Copies what the caller may see of a source; the evidence, project, size and creation instant
// stay in the registry. The initialisers have to follow the field order of AssistantSource.
AssistantSource view_of(const PreparedSource& source) {
    return {source.id,         source.path,  source.directory,
            source.file_count, source.files, source.warnings};
}

ExclusionRules rules_for(AccessMode mode) {
    return mode == AccessMode::Full ? ExclusionRules::Off : ExclusionRules::Apply;
}

// Extracts an allowed or unrestricted collection and files the result. Under assistant_lock.
Result<SourcePreparation> extract_and_register(SourceRegistries& registries,
                                               WorkspaceState& workspace,
                                               std::string_view project_id,
                                               CollectedSelection collected, AccessMode mode) {
    // The mode read by the caller picks the rules here. Should a credential turn up,
    // register_source_preparation reads the mode again before deciding whether to ask.
    ExtractedSources extracted = TRY(extract_sources(workspace, project_id, std::move(collected),
                                                     rules_for(mode), registries.clock));
    return register_source_preparation(registries, workspace, project_id,
                                       std::move(extracted.sources), extracted.credential_paths);
}

}  // namespace

// Counts the bytes of text held by either kind of waiting request, so that both can be charged
// against one limit.
size_t held_size_of(const WaitingSources& waiting) {
    if (const auto* collected = std::get_if<CollectedSelection>(&waiting)) {
        size_t total =
            text_bytes(collected->excluded_entries) + text_bytes(collected->excluded_paths);
        for (const auto& selection : collected->selections)
            total += selection.path.size() + text_bytes(selection.files) +
                     text_bytes(selection.warnings);
        return total;
    }
    size_t total = 0;
    // `held_size` covers a source's evidence but not its list of file paths, so those are added
    // here.
    for (const auto& source : std::get<std::vector<PreparedSource>>(waiting))
        total += source.held_size + text_bytes(source.files);
    return total;
}

Result<SourceApproval> register_source_approval(SourceRegistries& registries,
                                                std::string_view project_id,
                                                SourceApprovalKind kind, WaitingSources waiting,
                                                const std::vector<std::string>& paths) {
    // Has to be measured before `waiting` is moved into the registry; doing it ahead of the lock
    // also keeps the lock short.
    size_t size = held_size_of(waiting);
    auto approvals = TRY(registries.approvals.lock());
    MonotonicInstant now = registries.clock();
    size_t held = purge_expired(*approvals, now, APPROVAL_LIFETIME_SECONDS);
    // Expired entries are already gone and do not count. One entry is about to be added, so a
    // count equal to the limit refuses, while bytes that exactly reach their limit are accepted.
    if (approvals->size() >= MAX_PENDING_APPROVALS || held + size > MAX_PENDING_APPROVAL_BYTES)
        return fail(std::string(APPROVALS_FULL));
    // The last field takes the full number of paths, while the list filled below may be cut short,
    // so a dialog can still tell how many there are.
    SourceApproval approval{new_record_id(), kind, {}, paths.size()};
    // The smaller of the two counts keeps the range inside the vector when fewer paths exist than
    // may be shown.
    approval.paths.assign(paths.begin(),
                          paths.begin() + std::min(paths.size(), MAX_APPROVAL_PATHS_SHOWN));
    // The entry keeps the size measured above, which later purges add up without walking the
    // waiting request again. The id is copied as the key because the approval is still to be
    // returned.
    approvals->insert_or_assign(
        approval.id, PendingSourceApproval{std::string(project_id), std::move(waiting), now, size});
    return approval;
}

Result<std::vector<AssistantSource>> register_prepared_sources(
    SourceRegistries& registries, std::vector<PreparedSource> sources) {
    size_t size = 0;
    for (const auto& source : sources)
        size += source.held_size;
    auto prepared = TRY(registries.prepared.lock());
    size_t held = purge_expired(*prepared, registries.clock(), PREPARED_SOURCE_LIFETIME_SECONDS);
    // The batch is checked as a whole before the first insert, so it is filed completely or not at
    // all. A refusal still leaves expired entries purged. With room for exactly three more
    // sources, a batch of three passes and one of four is refused.
    if (prepared->size() + sources.size() > MAX_PREPARED_SOURCES ||
        held + size > MAX_PREPARED_SOURCE_BYTES)
        return fail(std::string(PREPARED_FULL));
    std::vector<AssistantSource> views;
    views.reserve(sources.size());
    for (auto& source : sources) {
        // The view copies from the source, so it must be made before the source is moved into the
        // registry.
        views.push_back(view_of(source));
        // Copied out first, because the source holding the id is moved in the same call that takes
        // the key.
        std::string id = source.id;
        prepared->insert_or_assign(std::move(id), std::move(source));
    }
    return views;
}

Result<SourcePreparation> register_source_preparation(SourceRegistries& registries,
                                                      WorkspaceState& workspace,
                                                      std::string_view project_id,
                                                      std::vector<PreparedSource> sources,
                                                      const std::vector<std::string>& credentials) {
    // The access mode matters only when a possible credential was found, so it is not loaded
    // otherwise. With full access the sources are filed without asking.
    if (!credentials.empty()) {
        AccessMode mode = TRY(load_assistant_access(workspace, project_id));
        if (mode != AccessMode::Full) {
            // All sources of the call wait together, including those without a credential, while
            // the approval lists only the paths with a hit. They wait fully extracted, so allowing
            // them later needs no second read.
            SourceApproval approval = TRY(
                register_source_approval(registries, project_id, SourceApprovalKind::Credentials,
                                         std::move(sources), credentials));
            return SourcePreparation::approval_required(std::move(approval));
        }
    }
    return SourcePreparation::ready(TRY(register_prepared_sources(registries, std::move(sources))));
}

Result<SourcePreparation> prepare_sources(SourceRegistries& registries, WorkspaceState& workspace,
                                          std::string_view project_id,
                                          const std::vector<std::string>& paths) {
    // Held until the function returns, so the access mode, the collection and the extraction
    // belong to one uninterrupted preparation.
    auto assistant = TRY(lock_assistant(workspace));
    AccessMode mode = TRY(load_assistant_access(workspace, project_id));
    CollectedSelection collected =
        TRY(collect_source_files(workspace, project_id, paths, rules_for(mode)));
    // Asks before any file content is extracted: what waits is the collected selection, with paths
    // and warnings but no content. Extraction follows only if the user allows it.
    if (mode != AccessMode::Full && !collected.excluded_entries.empty()) {
        // A copy is needed because the call below moves `collected` away while it still reads this
        // list.
        std::vector<std::string> shown = collected.excluded_paths;
        SourceApproval approval = TRY(register_source_approval(
            registries, project_id, SourceApprovalKind::Excluded, std::move(collected), shown));
        return SourcePreparation::approval_required(std::move(approval));
    }
    return extract_and_register(registries, workspace, project_id, std::move(collected), mode);
}

Result<SourcePreparation> answer_source_approval(SourceRegistries& registries,
                                                 WorkspaceState& workspace,
                                                 std::string_view project_id,
                                                 std::string_view approval_id, bool allow) {
    PendingSourceApproval pending;
    {
        auto approvals = TRY(registries.approvals.lock());
        auto found = approvals->find(approval_id);
        if (found == approvals->end())
            return fail(std::string(UNKNOWN_APPROVAL));
        // Checked before anything is removed, so an answer naming the wrong project leaves the
        // request waiting for its own.
        if (found->second.project_id != project_id)
            return fail(std::string(FOREIGN_APPROVAL));
        // The request is taken out before its age and the answer are looked at, so it can be used
        // once only. A refusal, an expired request or a failure further down uses it up too, and a
        // second answer finds nothing.
        pending = std::move(found->second);
        approvals->erase(found);
        // Approvals are purged only when a new one is registered, so an expired request can still
        // be found here and needs its own age check.
        if (age_in_seconds(pending.created, registries.clock()) >= APPROVAL_LIFETIME_SECONDS)
            return fail(std::string(EXPIRED_APPROVAL));
    }
    // A refusal needs neither the assistant lock nor the project; the waiting data is freed with
    // `pending`.
    if (!allow)
        return SourcePreparation::cancelled();
    auto assistant = TRY(lock_assistant(workspace));
    // Only the failure matters: a project that no longer loads ends the answer here. The loaded
    // value is dropped.
    TRY(load_project(workspace, project_id));
    // Prepared sources wait only because of possible credentials, which the user has now allowed,
    // so they are filed directly instead of going through the credential check again. They keep
    // the creation instant of their extraction: an answer given after 100 s leaves 1,700 of 1,800
    // s.
    if (auto* sources = std::get_if<std::vector<PreparedSource>>(&pending.waiting))
        return SourcePreparation::ready(
            TRY(register_prepared_sources(registries, std::move(*sources))));
    // Read again because the mode may have changed while the request waited.
    AccessMode mode = TRY(load_assistant_access(workspace, project_id));
    // Extraction can still find a possible credential, so allowing excluded files may return a
    // second approval request instead of ready sources.
    return extract_and_register(registries, workspace, project_id,
                                std::move(std::get<CollectedSelection>(pending.waiting)), mode);
}

Result<void> discard_assistant_sources(Guarded<PreparedSources>& prepared,
                                       std::string_view project_id,
                                       const std::vector<std::string>& source_ids) {
    // One lock covers the whole list, so a send sees the registry either before or after the
    // discard, not in between.
    auto held = TRY(prepared.lock());
    for (const auto& id : source_ids) {
        auto found = held->find(id);
        // Ids that are unknown or belong to another project are passed over without an error, so
        // success does not mean that something was removed.
        if (found != held->end() && found->second.project_id == project_id)
            held->erase(found);
    }
    return {};
}

Result<SourcePreparation> attach_visual_word_result(
    SourceRegistries& registries, WorkspaceState& workspace, std::string_view project_id,
    std::string_view path, std::string_view markdown, const std::vector<std::string>& warnings) {
    auto assistant = TRY(lock_assistant(workspace));
    Project project = TRY(load_project(workspace, project_id));
    AccessMode mode = TRY(load_assistant_access(workspace, project_id));
    // The attached text comes from the caller; collection is repeated only to check the path and
    // to learn whether it is excluded now.
    CollectedSelection collected =
        TRY(collect_source_files(workspace, project_id, {std::string(path)}, rules_for(mode)));
    // Unlike prepare_sources, this fails outright instead of registering an approval.
    if (mode != AccessMode::Full && !collected.excluded_entries.empty())
        return fail(std::string(
            "This Word file is excluded from AI sources. Change its exclusion rule or explicitly "
            "enable Full access before attaching the visual result."));
    std::vector<json::JsonValue> warning_values;
    for (const auto& warning : warnings)
        warning_values.push_back(json::JsonValue::string(warning));
    // The members are written in byte order already, so no sort is needed, and there is no
    // `formatting` member as in extracted evidence.
    json::JsonValue evidence = json::JsonValue::object({
        {"content", json::JsonValue::string(std::string(markdown))},
        {"format", json::JsonValue::string("docx-visual-markdown")},
        {"path", json::JsonValue::string(std::string(path))},
        {"warnings", json::JsonValue::array(std::move(warning_values))},
    });
    std::vector<json::JsonValue> one{evidence};
    // Must be measured before `one` is moved into the source. The size includes JSON escapes, so
    // Markdown just under the limit can still be refused.
    size_t size = json::write_json(one).size();
    if (size > MAX_PREPARED_CONTEXT_BYTES)
        return fail(std::string(
            "The parsed document exceeds the 512 KiB attachment limit. Save it as Markdown and "
            "include smaller sections."));
    PreparedSource source;
    source.id = new_record_id();
    source.path = std::string(path);
    source.file_count = 1;
    source.files = {std::string(path)};
    source.warnings = warnings;
    source.project_id = std::string(project_id);
    source.project_label = project_label(project);
    source.evidence = std::move(one);
    // The lifetime starts at attachment, however long ago the document was parsed.
    source.created = registries.clock();
    source.held_size = size;
    std::vector<std::string> credentials;
    // A hit does not fail the call: it makes register_source_preparation ask for approval unless
    // the project has full access.
    if (contains_secret(markdown))
        credentials.push_back(std::string(path));
    std::vector<PreparedSource> sources;
    sources.push_back(std::move(source));
    return register_source_preparation(registries, workspace, project_id, std::move(sources),
                                       credentials);
}

}  // namespace quillet::assistant
