// A private folder of one task, made fresh in a temporary location (a console's script and status
// files, a downloaded installer) and removed with everything inside when its owner lets go.
// Unlike a WorkFolder it takes no lock, so nothing sweeps it after a crash: use it only where the
// system's temporary folder is the right home.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quillet {

// One temporary folder, removed with its contents when dropped (a failure to remove is ignored).
// Movable; one owner at a time.
class TemporaryFolder {
public:
    // Makes a new folder in `parent` named `prefix` and six random characters, mode 0700. Fails
    // with the system's text. Blocking.
    static Result<TemporaryFolder> create(const std::filesystem::path& parent,
                                          std::string_view prefix);

    TemporaryFolder(TemporaryFolder&& other) noexcept;
    TemporaryFolder& operator=(TemporaryFolder&&) = delete;
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder();

    // The folder's full path; empty once removed, kept or moved from.
    const std::string& path() const { return m_path; }

    // Removes the folder now, with everything inside (a failure is ignored). Idempotent.
    void remove();
    // Gives up ownership without removing the folder (someone else has removed it, or will).
    void keep() { m_path.clear(); }

private:
    explicit TemporaryFolder(std::string path) : m_path(std::move(path)) {}

    std::string m_path;
};

}  // namespace quillet
