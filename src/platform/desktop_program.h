// The production wiring of the desktop program: the embedded front end, the back end's setup and
// the command table behind the desktop shell.
#pragma once

namespace quillet::platform {

// Runs the program; returns the process exit status.
int run_desktop_program(int argc, char** argv);

}  // namespace quillet::platform
