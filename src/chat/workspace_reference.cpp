// Building the workspace reference. Records are generic JSON values written with their members
// in byte order; every text cut ends on a character boundary.
#include "chat/workspace_reference.h"

#include <algorithm>
#include <array>
#include <set>
#include <unordered_set>
#include <utility>

#include "assistant/access_modes.h"
#include "assistant/ai_exclusion.h"
#include "assistant/ai_exclusion_services.h"
#include "assistant/load_ai_exclusions.h"
#include "base/json_sort.h"
#include "base/json_writer.h"
#include "base/text.h"
#include "chat/reference_words.h"
#include "indexing/search.h"
#include "inspector/context_document.h"
#include "workspace/project_rows.h"

namespace quillet {

namespace {

// These limits count bytes, not characters, and apply before JSON escaping, so a written label can
// be longer.
constexpr size_t LABEL_BYTES = 200;
constexpr size_t TAG_BYTES = 80;
constexpr size_t TAG_COUNT = 8;
constexpr size_t EXCERPT_PATH_BYTES = 400;

// In order of preference: the first name that is neither excluded nor unreadable is used, and the
// rest are not tried.
constexpr std::array<std::string_view, 6> OVERVIEW_CANDIDATES{
    "PROJECT.md", "README.md", "readme.md", "README.markdown", "README", "README.txt"};

constexpr std::string_view PROJECT_HEADING = "Workspace reference. Current project: ";
constexpr std::string_view PROJECT_DOCUMENTATION = "\nProject documentation:\n";
constexpr std::string_view DOCUMENT_OVER_BUDGET = "This document exceeded the context budget.";
constexpr std::string_view NO_OVERVIEW_DOCUMENT =
    "\nNo readable, non-excluded root PROJECT.md or README was found. Excluded paths are omitted "
    "unless explicitly attached with permission.";
constexpr std::string_view CATALOG_HEADING = "Workspace reference. Project catalog (";
constexpr std::string_view CATALOG_HEADING_END =
    " registered projects within the context budget, including hidden and offline projects):\n";
constexpr std::string_view DOCUMENTS_HEADING =
    "\nSelected project documents and matching Markdown excerpts found through the local index. "
    "Coverage depends on the index and context budget.\n";
constexpr std::string_view NO_DOCUMENTATION =
    "\nNo documentation was found within the context budget.";

// Returns an owned string, so the result does not depend on the life of the text it was cut from.
std::string cut(std::string_view text, size_t bytes) {
    return std::string(utf8_prefix(text, bytes));
}

// A project's name, alias, client or tag as the global assistant sends it: credentials replaced
// as in its documents, then cut to `bytes`. A value that cannot be cleared goes as "[redacted]".
std::string redacted_label(std::string_view text, size_t bytes) {
    // The label is redacted whole and cut afterwards. In the other order the cut could split a
    // credential and leave a part that is no longer recognized.
    return cut(context_label(text, GLOBAL_LABEL_REDACTION), bytes);
}

// Changes no byte count, so an offset found in the result is valid in the original text;
// excerpt_around depends on that. Bytes outside ASCII stay as they are.
std::string ascii_lower(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lowered;
}

// Expects a path from ascii_lower; "NOTES.MD" as it stands would not match.
bool ends_with_markdown(std::string_view lowered_path) {
    return lowered_path.ends_with(".md") || lowered_path.ends_with(".mdx") ||
           lowered_path.ends_with(".markdown");
}

json::JsonValue text_value(std::string text) {
    return json::JsonValue::string(std::move(text));
}

// Offline and hidden projects get an entry as well, marked by their flags. Tags after the first
// TAG_COUNT are left out.
json::JsonValue catalog_entry(const Project& project) {
    std::vector<json::JsonValue> tags;
    for (size_t i = 0; i < project.tags.size() && i < TAG_COUNT; ++i)
        tags.push_back(text_value(redacted_label(project.tags[i], TAG_BYTES)));
    return json::JsonValue::object({
        {"alias", text_value(redacted_label(project.alias, LABEL_BYTES))},
        {"available", json::JsonValue::boolean(project.available)},
        {"client", text_value(redacted_label(project.client, LABEL_BYTES))},
        {"hidden", json::JsonValue::boolean(project.hidden)},
        {"name", text_value(redacted_label(project.name, LABEL_BYTES))},
        {"tags", json::JsonValue::array(std::move(tags))},
    });
}

// A file seen by the reference: the project id and the path in ASCII lower case.
using SeenFile = std::pair<std::string, std::string>;

// An unknown project or unreadable access settings fail the whole reference, whereas a missing
// overview document only changes its closing sentence.
Result<std::string> project_reference(WorkspaceState& workspace, const std::string& project_id,
                                      IncludeOverview overview) {
    Project project = TRY(load_project(workspace, project_id));
    // The heading's name follows the access rule of the documents: a name can carry a
    // credential as well as the text.
    SecretRedaction redaction =
        context_redaction(TRY(load_assistant_access(workspace, project_id)));
    std::string reference(PROJECT_HEADING);
    json::append_quoted(reference, cut(context_label(project.name, redaction), LABEL_BYTES));
    reference += '.';
    if (overview == IncludeOverview::No)
        return reference;
    std::optional<OverviewDocument> document =
        find_project_overview_doc(workspace, project, PROJECT_OVERVIEW_BUDGET, redaction);
    if (!document) {
        reference += NO_OVERVIEW_DOCUMENT;
        return reference;
    }
    reference += PROJECT_DOCUMENTATION;
    // The heading is already in `reference` and counts towards the buffer limit. A refused record
    // leaves the string untouched, so the sentence lands directly under the documentation heading.
    if (!append_catalog_line(reference, overview_document_record(*document)))
        reference += DOCUMENT_OVER_BUDGET;
    return reference;
}

// Keeps the projects named by `scope` (in their list order), or fails naming the first given id
// that is not among them. An empty scope keeps every project.
Result<std::vector<Project>> apply_scope(std::vector<Project> projects,
                                         const std::vector<std::string>& scope) {
    if (scope.empty())
        return projects;
    std::unordered_set<std::string> known;
    for (const Project& project : projects)
        known.insert(project.id);
    for (const std::string& id : scope)
        if (!known.contains(id))
            return fail(std::string(SELECTED_PROJECT_MISSING) + id);
    // The set drops repeated ids in the scope, and erasing from the list, not building it from the
    // scope, is what keeps the list's order.
    std::unordered_set<std::string> wanted(scope.begin(), scope.end());
    std::erase_if(projects, [&](const Project& project) { return !wanted.contains(project.id); });
    return projects;
}

// Sorts keys with indexes rather than the projects themselves. With scores 12, 3 and 12 and
// last-opened values 5, 9 and 7, the third project comes first, then the first, then the second.
void rank_projects(std::vector<Project>& projects, std::string_view lowered_prompt) {
    if (projects.size() < 2)
        return;
    std::unordered_set<std::string> words;
    split_reference_words(lowered_prompt, words);
    std::vector<std::pair<std::pair<int64_t, int64_t>, size_t>> keys;
    for (size_t i = 0; i < projects.size(); ++i)
        keys.emplace_back(score_project_relevance(projects[i], lowered_prompt, words), i);
    // Ties keep the list's own order (by path), so the sort is stable.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<Project> ranked;
    ranked.reserve(projects.size());
    // Each index occurs once in `keys`, so no project is moved from twice.
    for (const auto& key : keys)
        ranked.push_back(std::move(projects[key.second]));
    projects = std::move(ranked);
}

// Adds Markdown excerpts for the prompt's words to `documents` until a limit is met.
void add_excerpts(WorkspaceState& workspace, const std::vector<Project>& projects,
                  std::string_view lowered_prompt, std::set<SeenFile>& seen, std::string& documents,
                  const ReferenceSearch& search) {
    // The search is given only a word, so its hits can come from projects outside the scope or
    // offline. This set holds them back; `projects` must already be scoped.
    std::unordered_set<std::string> searchable;
    for (const Project& project : projects)
        if (project.available)
            searchable.insert(project.id);
    size_t examined = 0;
    size_t excerpts = 0;
    for (const std::string& word : select_excerpt_words(lowered_prompt)) {
        Result<std::vector<SearchHit>> hits = search(word);
        // A failed search costs only its own word; the reference is still built from the others.
        if (!hits)
            continue;
        for (const SearchHit& hit : *hits) {
            std::string lowered_path = ascii_lower(hit.path);
            // `seen` starts with the overview documents and grows with each excerpt, so no file is
            // quoted twice. Paths are compared in ASCII lower case on both sides.
            if (!searchable.contains(hit.project_id) || hit.path.empty() ||
                !ends_with_markdown(lowered_path) || seen.contains({hit.project_id, lowered_path}))
                continue;
            // Stands after the cheap filters, so only hits that go on to the exclusion check and
            // file reading use up the allowance. A file that gave no excerpt is not in `seen`; it
            // may be examined again for another word and counts again.
            if (examined == EXCERPT_FILES_EXAMINED)
                return;
            ++examined;
            Result<AiExclusionContext> context =
                load_ai_exclusions(workspace, hit.project_id, inspector_privacy_services());
            // When the exclusion rules cannot be loaded, the file is left out rather than read
            // without them. A failed classification below is treated the same way.
            if (!context)
                continue;
            Result<std::optional<ExclusionReason>> excluded =
                classify_ai_path(*context, hit.path, EntryKind::File);
            if (!excluded || excluded->has_value())
                continue;
            // The global assistant serves no project's access mode: its excerpts are always
            // redacted, and the window is taken from the redacted text.
            Result<std::optional<ProjectDocument>> document = read_context_document(
                [&](size_t limit) {
                    return read_project_document(workspace, hit.project_id, hit.path, limit);
                },
                EXCERPT_DOCUMENT_LIMIT, SecretRedaction::Redact);
            if (!document || !document->has_value())
                continue;
            // The index matched the word, but the redacted and size-limited text may no longer
            // hold it; such a file yields no record.
            std::optional<std::string> excerpt = excerpt_around((*document)->text, word);
            if (!excerpt)
                continue;
            // The path can be moved because nothing after this uses it in this round.
            seen.insert({hit.project_id, std::move(lowered_path)});
            json::JsonValue record = json::JsonValue::object({
                {"excerpt", text_value(std::move(*excerpt))},
                {"path", text_value(cut(hit.path, EXCERPT_PATH_BYTES))},
                {"project", text_value(redacted_label(hit.project_name, LABEL_BYTES))},
            });
            // A full buffer ends the whole search, not just this word. What was added before
            // stays.
            if (!append_catalog_line(documents, record))
                return;
            if (++excerpts == EXCERPT_LIMIT)
                return;
        }
    }
}

// The order matters: the scope is applied before the ranking, and the ranking before anything is
// written, since catalog, overviews and excerpts all work from this one list and the buffers fill
// from its front.
Result<std::string> global_reference(WorkspaceState& workspace, std::string_view prompt,
                                     IncludeOverview overview,
                                     const std::vector<std::string>& scope,
                                     const ReferenceSearch& search) {
    std::vector<Project> projects = TRY(list_connected_projects(workspace));
    projects = TRY(apply_scope(std::move(projects), scope));
    std::string lowered_prompt = unicode_lower(prompt);
    rank_projects(projects, lowered_prompt);

    std::string catalog;
    size_t taken = 0;
    // An entry that does not fit is passed over and the loop goes on, so a shorter one further
    // down can still get in. `taken` therefore counts lines written, not a prefix of the list.
    for (const Project& project : projects)
        if (append_catalog_line(catalog, catalog_entry(project)))
            ++taken;
    // Written after the catalog because it states the count, such as "12 of 40"; the second number
    // is the size of the scoped list.
    std::string reference(CATALOG_HEADING);
    reference += std::to_string(taken) + " of " + std::to_string(projects.size());
    reference += CATALOG_HEADING_END;
    reference += catalog;
    if (overview == IncludeOverview::No)
        return reference;

    // A buffer of its own: the documents have the full REFERENCE_BUFFER_LIMIT however long the
    // catalog is, and the joined reference can be longer than one limit.
    std::string documents;
    std::set<SeenFile> seen;
    size_t tried = 0;
    for (const Project& project : projects) {
        if (tried == OVERVIEW_PROJECTS_TRIED)
            break;
        if (!project.available)
            continue;
        // Counts available projects whether or not they have a document, which bounds the file
        // reading. Offline ones cost no try.
        ++tried;
        std::optional<OverviewDocument> document = find_project_overview_doc(
            workspace, project, GLOBAL_OVERVIEW_BUDGET, SecretRedaction::Redact);
        if (!document)
            continue;
        // Recorded even if the line below does not fit, so the same file does not come back as an
        // excerpt.
        seen.insert({project.id, ascii_lower(document->path)});
        append_catalog_line(documents, overview_document_record(*document));
    }
    // Runs after the overviews and shares their buffer, so excerpts get only the room that is
    // left.
    add_excerpts(workspace, projects, lowered_prompt, seen, documents, search);

    if (documents.empty()) {
        reference += NO_DOCUMENTATION;
    } else {
        reference += DOCUMENTS_HEADING;
        reference += documents;
    }
    return reference;
}

}  // namespace

// The returned function holds a reference to `workspace`, which must outlive it.
ReferenceSearch index_reference_search(WorkspaceState& workspace) {
    return [&workspace](std::string_view word) {
        return search_index(workspace, word, std::nullopt, SearchMode::Content,
                            SearchDepth::Unlimited, EXCERPT_SEARCH_HITS);
    };
}

// Writes the record as one JSON line, or leaves `buffer` unchanged and returns false. Sorting the
// keys makes the output independent of the order in which the caller listed the members.
bool append_catalog_line(std::string& buffer, const json::JsonValue& record) {
    json::JsonWriter writer;
    writer.value(sort_json_object_keys(record));
    const std::string& line = writer.text();
    // The 1 is kept for the line break: with 100 bytes left, a line of 99 fits and fills the
    // buffer exactly, and one of 100 is refused.
    if (buffer.size() + line.size() > REFERENCE_BUFFER_LIMIT - 1)
        return false;
    buffer += line;
    buffer += '\n';
    return true;
}

// Does no redaction or cutting itself; find_project_overview_doc has already done both.
json::JsonValue overview_document_record(const OverviewDocument& document) {
    return json::JsonValue::object({
        {"path", text_value(document.path)},
        {"project", text_value(document.project)},
        {"text", text_value(document.text)},
        {"truncated", json::JsonValue::boolean(document.truncated)},
    });
}

// `word` must be lower case, as select_excerpt_words gives it for a lower-cased prompt; a capital
// letter in it would never match.
std::optional<std::string> excerpt_around(std::string_view text, std::string_view word) {
    size_t found = ascii_lower(text).find(word);
    if (found != std::string::npos) {
        // The guard keeps the unsigned subtraction from wrapping: a hit closer to the start than
        // the lead opens the window at 0.
        size_t start = found > EXCERPT_LEAD_BYTES ? found - EXCERPT_LEAD_BYTES : 0;
        // Steps back over UTF-8 continuation bytes. If the start falls on the second byte of "é"
        // (C3 A9), it moves to C3, so the excerpt does not open in the middle of a character.
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        return cut(text.substr(start), EXCERPT_WINDOW_BYTES);
    }
    // Reached for words whose capitals lie outside ASCII: "école" is not found in "École" above
    // but matches here. Unicode lower-casing can change byte lengths, so the offset is not used
    // and the line is quoted from its beginning.
    for (std::string_view line : split_lines(text, LineTrim::None)) {
        if (unicode_lower(line).find(word) != std::string::npos)
            return cut(line, EXCERPT_WINDOW_BYTES);
    }
    return std::nullopt;
}

// No result covers every reason alike: an offline project, exclusion rules that did not load, or
// no usable candidate. Callers cannot tell them apart.
std::optional<OverviewDocument> find_project_overview_doc(WorkspaceState& workspace,
                                                          const Project& project, size_t budget,
                                                          SecretRedaction redaction) {
    if (!project.available)
        return std::nullopt;
    Result<AiExclusionContext> context =
        load_ai_exclusions(workspace, project.id, inspector_privacy_services());
    if (!context)
        return std::nullopt;
    for (std::string_view name : OVERVIEW_CANDIDATES) {
        Result<std::optional<ExclusionReason>> excluded =
            classify_ai_path(*context, name, EntryKind::File);
        // Skips only this name: with PROJECT.md excluded, README.md is still tried. An error in
        // the check counts as excluded.
        if (!excluded || excluded->has_value())
            continue;
        // The reader is handed over as a function of a byte limit, so read_context_document
        // decides how much to ask for. The lambda refers to local variables and is valid only
        // during this round.
        Result<std::optional<ProjectDocument>> document = read_context_document(
            [&](size_t limit) { return read_root_document(workspace, project.id, name, limit); },
            budget, redaction);
        if (!document || !document->has_value())
            continue;
        return OverviewDocument{std::string(name),
                                cut(context_label(project.name, redaction), LABEL_BYTES),
                                std::move((*document)->text), (*document)->truncated};
    }
    return std::nullopt;
}

// With a project id, the prompt, the scope and the search have no effect; without one, an empty
// scope means the whole catalog.
Result<std::string> build_workspace_reference(WorkspaceState& workspace,
                                              const std::optional<std::string>& project_id,
                                              std::string_view prompt, IncludeOverview overview,
                                              const std::vector<std::string>& scope_project_ids,
                                              const ReferenceSearch& search) {
    if (project_id)
        return project_reference(workspace, *project_id, overview);
    return global_reference(workspace, prompt, overview, scope_project_ids, search);
}

// The same with the local index as the search. The search object is a temporary that lives until
// the inner call has returned, which is long enough because the result is a plain string.
Result<std::string> build_workspace_reference(WorkspaceState& workspace,
                                              const std::optional<std::string>& project_id,
                                              std::string_view prompt, IncludeOverview overview,
                                              const std::vector<std::string>& scope_project_ids) {
    return build_workspace_reference(workspace, project_id, prompt, overview, scope_project_ids,
                                     index_reference_search(workspace));
}

}  // namespace quillet
