// What the process layer and its guard program agree on. Every child that must end with the
// program is started through the guard: the guard leads the child's process group, starts the
// real program as its own child, and kills the whole group as soon as the program that started
// it has gone, however it went (a crash or SIGKILL included). A parent-death signal could do that
// only for the direct child, and only while the thread that started it lives; renderers and
// agents start grandchildren of their own.
#pragma once

#include <string_view>

namespace quillet {

// The guard's file name; it is installed beside the program's executable.
inline constexpr std::string_view PROCESS_GUARD_NAME = "quillet-process-guard";

// The guard's descriptors beyond the three standard streams:
// the read end of a pipe whose only write end the starting program holds, so the pipe reports
// its end of file exactly when the program has ended;
inline constexpr int GUARD_LIFELINE_FD = 3;
// and a local stream socket on which the guard reports the start of the real program with one
// int in host byte order: 0 once the program runs, with a pidfd of the program attached (so that
// whoever ends the group can kill the program first and let the guard reap it before the guard
// itself ends), or the errno value of a failed start. The guard closes it after that one report.
inline constexpr int GUARD_REPORT_FD = 4;

// Exit status of the guard when the real program could not be started (after the report).
inline constexpr int GUARD_START_FAILED_STATUS = 127;

}  // namespace quillet
