# The desktop shell's tests: the probe program (the real shell with test pages embedded instead of
# the front end), the program with a hook that runs the tests' JavaScript in its real front end, a
# helper that sends a window manager's close request, and the script that runs the probe and the
# real program, each part under a virtual display of its own.
quillet_embed_assets(quillet_probe_assets "${CMAKE_SOURCE_DIR}/tests/desktop/pages"
    DEPENDS "${CMAKE_SOURCE_DIR}/tests/desktop/pages/index.html"
    "${CMAKE_SOURCE_DIR}/tests/desktop/pages/probe.js"
    "${CMAKE_SOURCE_DIR}/tests/desktop/pages/probe.css"
    "${CMAKE_SOURCE_DIR}/tests/desktop/pages/probe-worker.js")
add_executable(quillet_desktop_probe "${CMAKE_SOURCE_DIR}/tests/desktop/probe_main.cpp")
target_link_libraries(quillet_desktop_probe PRIVATE quillet_platform quillet_probe_assets
    quillet_warnings)
# The program with the real front end, whose page the tests can run JavaScript in.
add_executable(quillet_desktop_scripted "${CMAKE_SOURCE_DIR}/tests/desktop/scripted_main.cpp")
target_link_libraries(quillet_desktop_scripted PRIVATE quillet_platform quillet_ui_assets
    quillet_warnings)
find_package(X11 REQUIRED)
add_executable(desktop_xclose "${CMAKE_SOURCE_DIR}/tests/desktop/xclose.c")
target_link_libraries(desktop_xclose PRIVATE X11::X11)
# The parts run side by side; each waits for events with deadlines of its own, and the
# timeout only ends a run that is stuck.
add_test(NAME desktop_shell
    COMMAND "${CMAKE_SOURCE_DIR}/tests/desktop/run_desktop_tests" "${CMAKE_BINARY_DIR}" probe)
add_test(NAME desktop_program
    COMMAND "${CMAKE_SOURCE_DIR}/tests/desktop/run_desktop_tests" "${CMAKE_BINARY_DIR}" program)
add_test(NAME desktop_assistant_sources
    COMMAND "${CMAKE_SOURCE_DIR}/tests/desktop/run_desktop_tests" "${CMAKE_BINARY_DIR}" sources)
add_test(NAME desktop_sideways_scroll
    COMMAND "${CMAKE_SOURCE_DIR}/tests/desktop/run_desktop_tests" "${CMAKE_BINARY_DIR}" sideways)
add_test(NAME desktop_screen_looks
    COMMAND "${CMAKE_SOURCE_DIR}/tests/desktop/run_desktop_tests" "${CMAKE_BINARY_DIR}" screens)
set_tests_properties(desktop_shell desktop_program desktop_assistant_sources desktop_sideways_scroll
    desktop_screen_looks PROPERTIES TIMEOUT 900 COST 30)
# The web-view runtime check's prompts and progress dialog with a scripted probe and worker.
add_executable(quillet_setup_probe "${CMAKE_SOURCE_DIR}/tests/desktop/setup_probe_main.cpp")
target_link_libraries(quillet_setup_probe PRIVATE quillet_platform quillet_warnings)
add_test(NAME desktop_setup
    COMMAND "${CMAKE_SOURCE_DIR}/tests/desktop/run_setup_tests" "${CMAKE_BINARY_DIR}")
set_tests_properties(desktop_setup PROPERTIES TIMEOUT 600 COST 30)
