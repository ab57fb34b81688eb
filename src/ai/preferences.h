// preferences.json in the AI folder: the user's model choice per AI feature and preferred model
// lists. A missing file means nothing has been chosen yet; a file that cannot be read is never
// replaced by defaults. Writes replace the file through a temporary sibling, so a reader sees
// either the old or the new content. Callers serialise access with the AI store's lock.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ai/ai_store.h"
#include "base/result.h"
#include "records/ai_preferences.h"

namespace quillet {

// The AI folder's preferences file name.
inline constexpr std::string_view AI_PREFERENCES_FILE_NAME = "preferences.json";

// Reads `ai_folder`/preferences.json. Returns the default (empty) preferences when the file does
// not exist, and creates nothing. Fails with "Could not open AI preferences: " + the system's
// error text when the file cannot be read (a link or a special file in its place included), with
// "Could not read AI preferences: the file is larger than the 1 MiB limit." for a larger file,
// and with "Could not read AI preferences: " + the JSON reader's message when its content is not
// a valid AiPreferences (an empty file included).
// Any thread; the caller holds the AI store's lock.
Result<AiPreferences> read_preferences_file(const std::string& ai_folder);

// Writes the indented form of `preferences` to `ai_folder`/preferences.json, creating the folder
// and its parents. The content goes to a new ".tmp" file of the same folder (six random letters
// and digits follow the dot-tmp), is flushed to disk and renamed over the old file. Fails with
// the system's error text alone when the folder or temporary file cannot be created, written or
// flushed, and with "Could not save AI preferences: failed to persist temporary file: " + the
// system's error text when the rename fails. On every failure the old file is unchanged and the
// temporary file is gone. Any thread; the caller holds the AI store's lock.
Result<void> write_preferences_file(const std::string& ai_folder, const AiPreferences& preferences);

// The preferences under the store's lock: read_preferences_file of its folder. Fails with
// "poisoned lock: another task failed inside" or the reader's sentences. Blocking.
Result<AiPreferences> load_ai_preferences(AiStore& store);

// Under the store's lock: reads the file, sets the selection of `mode` to `choice`, writes the
// file, returns the new preferences. A file that cannot be read is never replaced. Fails with
// the lock's, the reader's or the writer's sentences. Blocking.
Result<AiPreferences> store_ai_selection(AiStore& store, AiMode mode, ModelChoice choice);

// Under the store's lock: reads the file, stores `models` without repeats (the first of equal
// ids stays, ids compared byte for byte) as the provider's preferred list, for `local` also as
// preferredLocalModels, writes the file, returns the new preferences. Failures as
// store_ai_selection. Blocking.
Result<AiPreferences> store_preferred_models(AiStore& store, Provider provider,
                                             std::vector<std::string> models);

// A model id the changing commands accept: 1 to 200 bytes, no character below U+0020 or from
// U+007F to U+009F. Ids are never trimmed.
bool is_valid_model_id(std::string_view id);

}  // namespace quillet
