// Other processes as /proc shows them, for tests that check what a kill or a time limit left
// running. A process may exit between the open of its file and the read (the read then fails with
// ESRCH, which a stream would throw), so the text is whatever could be read, perhaps nothing.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>

namespace quillet::testing {

inline std::string read_proc_file(const std::filesystem::path& path) {
    std::string text;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[4096];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return text;
}

// True when a /proc/<pid>/stat text shows no live process: empty (gone) or a zombie waiting for
// its parent.
inline bool stat_shows_no_live_process(std::string_view stat) {
    size_t paren = stat.rfind(')');
    return paren == std::string_view::npos || stat.size() <= paren + 2 || stat[paren + 2] == 'Z';
}

// True when no live process has this pid.
inline bool process_gone(long pid) {
    return stat_shows_no_live_process(read_proc_file("/proc/" + std::to_string(pid) + "/stat"));
}

}  // namespace quillet::testing
