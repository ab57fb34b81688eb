// The workspace reference: the second message of every assistant request, telling the model
// where it is and giving it bounded, privacy-filtered evidence. A project chat names its project
// and may add the project's overview document; the global assistant lists the library as a
// catalog of one-line JSON records ranked by the prompt, and may add overview documents and
// Markdown excerpts found through the index. Each JSON-line buffer stays under 28,000 bytes; only
// paths that pass the AI exclusion rules are read, through the inspector's document reader.
// Credentials in the documents and excerpts are replaced by "[redacted]" before any budget
// applies: always in the global assistant (its catalog's names, aliases, clients and tags too),
// and in a project chat (the heading's project name too) unless the project has full access.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_value.h"
#include "base/result.h"
#include "inspector/context_document.h"
#include "records/library.h"
#include "records/results.h"
#include "workspace/workspace_state.h"

namespace quillet {

inline constexpr size_t REFERENCE_BUFFER_LIMIT = 28000;
inline constexpr size_t PROJECT_OVERVIEW_BUDGET = 16000;
inline constexpr size_t GLOBAL_OVERVIEW_BUDGET = 2500;
inline constexpr size_t OVERVIEW_PROJECTS_TRIED = 8;
inline constexpr uint32_t EXCERPT_SEARCH_HITS = 150;
inline constexpr size_t EXCERPT_FILES_EXAMINED = 30;
inline constexpr size_t EXCERPT_LIMIT = 12;
inline constexpr size_t EXCERPT_DOCUMENT_LIMIT = 65536;
inline constexpr size_t EXCERPT_LEAD_BYTES = 160;
inline constexpr size_t EXCERPT_WINDOW_BYTES = 600;

inline constexpr std::string_view SELECTED_PROJECT_MISSING =
    "The selected project no longer exists: ";

// How the global assistant's requests give every project label they carry (the catalog's names,
// aliases, clients and tags, the projects of its documents and excerpts, the labels of attached
// sources): with credentials replaced whatever the projects' access modes, since it speaks of
// every project at once.
inline constexpr SecretRedaction GLOBAL_LABEL_REDACTION = SecretRedaction::Redact;

// Whether the user asked for project documents with the message.
enum class IncludeOverview { No, Yes };

// A project's root overview document as the reference carries it.
struct OverviewDocument {
    std::string path;     // one of the candidate names
    std::string project;  // the project's name, cut to 200 bytes
    std::string text;
    bool truncated = false;

    bool operator==(const OverviewDocument&) const = default;
};

// The one index query of the excerpts: a lower-case word searched in file text over every
// project. Passed in so that a measurement can count or time the searches.
using ReferenceSearch = std::function<Result<std::vector<SearchHit>>(std::string_view word)>;

// search_index in content mode over all projects, at most EXCERPT_SEARCH_HITS hits.
ReferenceSearch index_reference_search(WorkspaceState& workspace);

// Appends the compact JSON of `record` (members in byte order) and a line feed when the buffer
// and the record together hold at most 27,999 bytes, and returns true; otherwise leaves the
// buffer unchanged and returns false.
bool append_catalog_line(std::string& buffer, const json::JsonValue& record);

// The document as a JSON record: {"path","project","text","truncated"}.
json::JsonValue overview_document_record(const OverviewDocument& document);

// The excerpt of `text` for `word` (lower case): found in the ASCII-lower-cased text at byte p,
// the text from p - 160 (at least 0, moved back to a character start), cut to 600 bytes;
// otherwise the first line (a "\r" before its line feed dropped) whose Unicode lower-case form
// holds the word, cut to 600 bytes; nothing when no line holds it. Cuts end on character
// boundaries. Any thread.
std::optional<std::string> excerpt_around(std::string_view text, std::string_view word);

// The first candidate of "PROJECT.md", "README.md", "readme.md", "README.markdown", "README",
// "README.txt" (names compared exactly) that the AI exclusion rules admit and the inspector's
// reader returns text for, within `budget` bytes (read_context_document with `redaction`).
// Nothing for an unavailable project, when the exclusion context cannot be built, or when no
// candidate qualifies; a failing classification or read only skips its candidate. Blocking;
// takes the database lock briefly.
std::optional<OverviewDocument> find_project_overview_doc(WorkspaceState& workspace,
                                                          const Project& project, size_t budget,
                                                          SecretRedaction redaction);

// The reference text. With a project id, the project heading and, when asked, its overview
// document, both redacted unless the project's access mode is Full; fails with load_project's or
// load_assistant_access's sentence. Without one, the catalog of the connected
// projects (only those of `scope_project_ids` when any are given) and, when asked, overview
// documents and excerpts, searched with `search`; fails with list_connected_projects' text or
// SELECTED_PROJECT_MISSING followed by the first given id that is not a connected project. The
// caller holds no lock. Blocking.
Result<std::string> build_workspace_reference(WorkspaceState& workspace,
                                              const std::optional<std::string>& project_id,
                                              std::string_view prompt, IncludeOverview overview,
                                              const std::vector<std::string>& scope_project_ids,
                                              const ReferenceSearch& search);

// The same with the index searched directly.
Result<std::string> build_workspace_reference(WorkspaceState& workspace,
                                              const std::optional<std::string>& project_id,
                                              std::string_view prompt, IncludeOverview overview,
                                              const std::vector<std::string>& scope_project_ids);

}  // namespace quillet
