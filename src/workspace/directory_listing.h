// One level of a project folder for the file browser: its entries in display order (folders
// first, then by lower-cased name), each marked with whether the assistant may use it. Links are
// never listed or followed, nor are the temporary files of our own writes, and a listing is all
// or nothing.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "records/results.h"
#include "workspace/ai_exclusion_check.h"

namespace quillet {

// The most entries one listing returns; a folder with more is refused, links not counted.
inline constexpr size_t MAX_LISTED_ENTRIES = 20'000;

// The entries of the folder `path` ("" for the project folder) of the project registered at
// `registered_folder`. Entry paths are the normalised requested path, "/", and the name; names
// that are not UTF-8 are shown with U+FFFD. When `load_exclusions` fails, or one entry cannot be
// classified, the entry is excluded with "AI exclusion rules could not be checked: " + the failure
// and the listing still succeeds. Fails with the path sentences, the system text of enumeration or
// of an entry's metadata, or "This folder has more than 20,000 entries. Open it in the file
// manager.". Blocking; takes no lock of its own.
Result<std::vector<DirectoryEntry>> list_project_folder(std::string_view registered_folder,
                                                        std::string_view path,
                                                        const AiExclusionLoader& load_exclusions);

}  // namespace quillet
