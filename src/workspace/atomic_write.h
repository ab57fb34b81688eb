// The commit steps of project writes: a temporary sibling named ".quillet-XXXXXX.tmp" that is
// created exclusively, written and flushed, then either renamed over its target (replace), renamed
// only when the target is absent (create), or removed. The two steps are separate because the
// editor compares revisions again between writing the temporary file and the rename.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "workspace/project_io.h"

namespace quillet {

// A temporary file beside a target, inside an open folder. Removed when destroyed unless it was
// committed. Not thread-safe; one per write.
class TemporarySibling {
public:
    // Creates ".quillet-" + 6 random letters or digits + ".tmp" in the folder (O_CREAT|O_EXCL|
    // O_NOFOLLOW, another name on a clash), writes the bytes and fsyncs them. Fails with the
    // system text; nothing is left behind then.
    static Result<TemporarySibling> write(int folder_fd, std::string_view bytes);

    TemporarySibling(TemporarySibling&& other) noexcept;
    TemporarySibling& operator=(TemporarySibling&&) = delete;
    TemporarySibling(const TemporarySibling&) = delete;
    TemporarySibling& operator=(const TemporarySibling&) = delete;
    ~TemporarySibling();

    const std::string& name() const { return m_name; }

    // Gives the file the permission bits (when given), renames it over `target_name` in the same
    // folder and fsyncs the folder. Fails with the system text; the temporary file is then removed.
    Result<void> commit_replace(const std::string& target_name,
                                std::optional<mode_t> permission_bits);

    // Renames it to `target_name` only when no entry of that name exists, and fsyncs the folder.
    // Fails with the system text ("File exists (os error 17)" for an existing target, reported
    // through `target_exists`); the temporary file is then removed.
    Result<void> commit_create(const std::string& target_name, bool& target_exists);

private:
    TemporarySibling(int folder_fd, std::string name)
        : m_folder_fd(folder_fd), m_name(std::move(name)) {}
    void discard();

    int m_folder_fd = -1;  // Borrowed; the caller keeps the folder open.
    std::string m_name;
};

}  // namespace quillet
