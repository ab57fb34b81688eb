// The shell interface's default opener, console launcher and tool starter, for shells that open
// nothing.
#include "runtime/shell.h"

namespace quillet::runtime {

namespace {

// Supplies the default answers behind ShellApp's opener, consoles and tools accessors. The three
// classes hold no state, ignore their arguments and fail at once, so a shell that overrides none
// of the accessors still hands its callers a valid object and an ordinary error result.
class RefusingOpener : public DefaultOpener {
public:
    Result<void> open(const std::string&) override {
        return fail("No application is available to open this item.");
    }
};

constexpr std::string_view NO_CONSOLE = "No terminal is available to open a console.";

class RefusingConsoles : public ConsoleLauncher {
public:
    Result<void> open(const ProcessCommand&) override { return fail(std::string(NO_CONSOLE)); }
    // Reports the failure as kind Start because no process was launched; the deadline and the
    // cancel object are never consulted.
    std::expected<int, ConsoleFailure> run(const ProcessCommand&,
                                           std::optional<std::chrono::steady_clock::time_point>,
                                           std::shared_ptr<ProcessCancel>) override {
        return std::unexpected(ConsoleFailure{ConsoleFailureKind::Start, std::string(NO_CONSOLE)});
    }
};

class RefusingTools : public ToolStarter {
public:
    Result<void> start(const ProcessCommand&) override {
        return fail("No tool can be started here.");
    }
};

}  // namespace

DefaultOpener& ShellApp::opener() {
    // Built on the first call and shared by all shells that keep the default, so the returned
    // reference outlives any single shell.
    static RefusingOpener refusing;
    return refusing;
}

ConsoleLauncher& ShellApp::consoles() {
    static RefusingConsoles refusing;
    return refusing;
}

ToolStarter& ShellApp::tools() {
    static RefusingTools refusing;
    return refusing;
}

}  // namespace quillet::runtime
