// quillet-large-write-child: replaces one file through the same commit steps as an editor save (a
// temporary sibling written and flushed, then renamed over the target), for contents far larger
// than the editor accepts. The reliability runner kills it at random moments and checks that the
// target always holds either its old bytes or the new ones, never a mix.
// Usage: quillet-large-write-child <folder> <target name> <file with the new bytes>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "base/fs.h"
#include "base/os_error.h"
#include "workspace/atomic_write.h"
#include "workspace/project_io.h"

namespace {

quillet::Result<void> replace_file(const std::string& folder, const std::string& target_name,
                                   const std::string& content_path) {
    quillet::UniqueFd content_fd(::open(content_path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!content_fd.valid())
        return quillet::fail(quillet::last_os_error_text());
    std::string bytes = TRY(quillet::read_at_most(content_fd.get(), uint64_t{1} << 30));
    quillet::UniqueFd folder_fd(
        ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder_fd.valid())
        return quillet::fail(quillet::last_os_error_text());
    auto temporary = TRY(quillet::write_project_temporary(folder_fd.get(), bytes));
    TRY(temporary.commit_replace(target_name, std::nullopt));
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: quillet-large-write-child <folder> <target name> <content>\n");
        return 2;
    }
    auto replaced = replace_file(argv[1], argv[2], argv[3]);
    if (!replaced) {
        std::fprintf(stderr, "%s\n", replaced.error().c_str());
        return 1;
    }
    std::printf("replaced\n");
    return 0;
}
