// The desktop program's entry.
#include "platform/desktop_program.h"

int main(int argc, char** argv) {
    return quillet::platform::run_desktop_program(argc, argv);
}
