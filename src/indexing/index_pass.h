// The index pass: brings the index of the connected projects up to date with their folders.
// Each project is walked with the exclusion rules, staged on a connection of its own in a
// temporary table, and written in one transaction, so a reader sees either the previous or the
// new index of a project, never a mixture. Entries whose size, modification time and kind are
// unchanged keep their stored rows and text and are not opened again, unless the pass is full.
// A project that fails keeps its previous index and gets an error record; the pass goes on.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "records/index_settings.h"
#include "workspace/workspace_state.h"

namespace quillet {

// Whether every entry is re-read whatever its stored state.
enum class IndexForce { Incremental, Full };

// The note of every committed project's statistics.
inline constexpr std::string_view INDEX_PASS_NOTE =
    "Names include all file types. Text: supported UTF-8 files up to 512 KiB, first 64 KiB; "
    "binary/private content omitted. Excluded counts include explicit entries and links, with "
    "pruned folders counted once; .gitignore omissions are not counted.";

inline constexpr std::string_view PREVIOUS_INDEX_RETAINED = "Previous index retained: ";
inline constexpr std::string_view SOURCE_DISCONNECTED_DURING_SCAN =
    "Source was disconnected during the scan.";
inline constexpr std::string_view PROJECT_UNAVAILABLE = "Project is unavailable.";

// Entries written to the staging table at a time.
inline constexpr size_t INDEX_STAGE_BATCH = 256;

// The summary sentence: "Refreshed <n> projects." + (failed > 0: " <k> projects could not be
// read; their previous indexes were retained.") + " No global file-count limit.".
std::string index_pass_summary(uint64_t refreshed, uint64_t failed);

// Indexes every connected project in path order (only the one whose id equals `filter` when
// given), skipping projects whose status is "cleared" unless forced. `fingerprint` is the
// settings' hash, compared with and stored in project_indexes. Returns the summary sentence, or
// a whole-pass failure: the text of list_connected_projects or load_index_statistics, of a
// statistics save, or "poisoned lock: another task failed inside". Failures of one project are
// recorded in its statistics and counted in the summary. The caller holds index_lock. Blocking.
Result<std::string> run_index_pass(WorkspaceState& workspace,
                                   const std::optional<std::string>& filter, IndexForce force,
                                   const IndexSettings& settings, const std::string& fingerprint);

}  // namespace quillet
