# One interface target that carries the warning set and the sanitizer flags.
add_library(quillet_warnings INTERFACE)
target_compile_options(quillet_warnings INTERFACE
    -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Wunused
    -Woverloaded-virtual -Wnull-dereference -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough
    -Wmisleading-indentation -Wduplicated-cond -Wlogical-op -Wsuggest-override
    # Standard C++ only; the two GNU extensions in use (statement expressions in TRY and 128-bit
    # integers) are marked with __extension__ where they appear.
    -Wpedantic
    # A function with external linkage needs a declaration in a header; file-local helpers go in
    # an anonymous namespace.
    -Wmissing-declarations
    # Designated initializers that leave members at their defaults are the normal way to build
    # records.
    -Wno-missing-field-initializers)
if(QUILLET_WERROR)
    target_compile_options(quillet_warnings INTERFACE -Werror)
endif()
# The same warnings without the sanitizers, for the process guard: it starts beside every child
# and must start in a moment, which a sanitizer runtime slows tenfold.
add_library(quillet_warning_flags INTERFACE)
get_target_property(quillet_warning_options quillet_warnings INTERFACE_COMPILE_OPTIONS)
target_compile_options(quillet_warning_flags INTERFACE ${quillet_warning_options})
if(QUILLET_SANITIZE)
    target_compile_options(quillet_warnings INTERFACE -fsanitize=address,undefined
        -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    # Position-dependent executables: the sanitizers' metadata holds millions of pointers, and
    # a position-independent binary has the loader relocate each one at every start, which cost
    # a few seconds per test process.
    target_link_options(quillet_warnings INTERFACE -fsanitize=address,undefined -no-pie)
endif()
