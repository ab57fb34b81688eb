// Reading and atomically replacing preferences.json. The steps of the temporary-sibling writer are
// taken one by one here because each fails with its own sentence: only the final rename carries
// the "Could not save" prefix.
#include "ai/preferences.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "base/fs.h"
#include "base/fs_read.h"
#include "base/fs_write.h"
#include "base/os_error.h"
#include "base/text.h"

namespace quillet {
namespace {

constexpr std::string_view OPEN_PREFIX = "Could not open AI preferences: ";
constexpr std::string_view READ_PREFIX = "Could not read AI preferences: ";
constexpr std::string_view SAVE_PREFIX =
    "Could not save AI preferences: failed to persist temporary file: ";

// Temporary files of a save: ".tmp" + six letters or digits.
constexpr TemporaryNameFormat PREFERENCES_TEMPORARY_NAME{
    ".tmp", 6, "", "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"};

// The preferences file is small; anything larger is not one the program wrote.
constexpr uint64_t PREFERENCES_LIMIT_BYTES = 1'048'576;

}  // namespace

Result<AiPreferences> read_preferences_file(const std::string& ai_folder) {
    // Only a regular file is read (a FIFO planted at the path never blocks the worker), never
    // through a link, and never beyond the limit.
    const std::string path = join_path(ai_folder, AI_PREFERENCES_FILE_NAME);
    ReadResult<std::string> bytes = read_regular_file_at(AT_FDCWD, path, PREFERENCES_LIMIT_BYTES);
    if (!bytes) {
        const ReadFailure& failure = bytes.error();
        switch (failure.refusal) {
            case ReadRefusal::NotFound:
                return AiPreferences{};
            case ReadRefusal::Link:
            case ReadRefusal::BecameLink:
                return fail(std::string(OPEN_PREFIX) + os_error_text(ELOOP));
            case ReadRefusal::NotRegular:
            case ReadRefusal::Replaced:
                return fail(std::string(OPEN_PREFIX) +
                            os_error_text(S_ISDIR(failure.type) ? EISDIR : EINVAL));
            case ReadRefusal::TooLarge:
            case ReadRefusal::GrewBeyondLimit:
                return fail(std::string(READ_PREFIX) + "the file is larger than the 1 MiB limit.");
            case ReadRefusal::CannotInspect:
            case ReadRefusal::CannotRead:
                break;
        }
        return fail(std::string(OPEN_PREFIX) + failure.system_text());
    }
    auto preferences = parse_ai_preferences_json(*bytes);
    if (!preferences)
        return fail(std::string(READ_PREFIX) + preferences.error());
    return std::move(*preferences);
}

Result<void> write_preferences_file(const std::string& ai_folder,
                                    const AiPreferences& preferences) {
    TRY(create_directories(ai_folder));
    UniqueFd folder(::open(ai_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid())
        return fail(last_os_error_text());
    const std::string target(AI_PREFERENCES_FILE_NAME);
    TemporarySibling temporary =
        TRY(TemporarySibling::create(folder.get(), PREFERENCES_TEMPORARY_NAME, 0600));
    TRY(write_all(temporary.fd(), write_ai_preferences_json(preferences)));
    // Keep the permission bits of the file being replaced; a first save stays private (0600).
    struct stat existing;
    if (::fstatat(folder.get(), target.c_str(), &existing, 0) == 0)
        ::fchmod(temporary.fd(), existing.st_mode & 07777);
    if (::fsync(temporary.fd()) != 0)
        return fail(last_os_error_text());
    // The rename flushes the folder afterwards; a failure of that flush changes nothing the
    // caller could act on and is not reported.
    Result<void> renamed = temporary.commit_replace(target, std::nullopt);
    if (!renamed)
        return fail(std::string(SAVE_PREFIX) + renamed.error());
    return {};
}

Result<AiPreferences> load_ai_preferences(AiStore& store) {
    auto guard = TRY(store.lock.lock());
    return read_preferences_file(store.dir);
}

Result<AiPreferences> store_ai_selection(AiStore& store, AiMode mode, ModelChoice choice) {
    auto guard = TRY(store.lock.lock());
    AiPreferences preferences = TRY(read_preferences_file(store.dir));
    preferences.selections.insert_or_assign(mode, std::move(choice));
    TRY(write_preferences_file(store.dir, preferences));
    return preferences;
}

Result<AiPreferences> store_preferred_models(AiStore& store, Provider provider,
                                             std::vector<std::string> models) {
    auto guard = TRY(store.lock.lock());
    AiPreferences preferences = TRY(read_preferences_file(store.dir));
    std::set<std::string> seen;
    std::vector<std::string> unique;
    for (auto& model : models) {
        if (seen.insert(model).second)
            unique.push_back(std::move(model));
    }
    if (provider == Provider::Local)
        preferences.preferred_local_models = unique;
    preferences.preferred_models.insert_or_assign(provider, std::move(unique));
    TRY(write_preferences_file(store.dir, preferences));
    return preferences;
}

bool is_valid_model_id(std::string_view id) {
    return !id.empty() && id.size() <= 200 && !contains_control_character(id);
}

}  // namespace quillet
