// The desktop program. Until the window exists it only reports that it cannot open one.
#include <cstdio>

int main() {
    std::fputs("Quillet: the desktop window is not available in this build yet.\n", stderr);
    return 1;
}
