/*
 * Sends events through an `AppHandle` to a shell that records each name with its payload text,
 * then compares the whole record, so names, JSON form and order are checked together.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "runtime/events.h"

namespace quillet::runtime {
namespace {

// Only `emit` is meant to be reached. A test that asked for dialogs would end the process, and
// `events` has no lock, so emitting and reading must not overlap across threads.
class RecordingApp : public ShellApp {
public:
    std::vector<std::pair<std::string, std::string>> events;
    void emit(std::string_view event, std::string payload_json) override {
        events.emplace_back(std::string(event), std::move(payload_json));
    }
    WindowHandle window(std::string_view) override { return nullptr; }
    Dialogs& dialogs() override { std::abort(); }
};

TEST(Events, PayloadsAreWrittenAsCompactJson) {
    auto app = std::make_shared<RecordingApp>();
    AppHandle handle(app);
    emit_maintenance_error(handle, "Cannot read \"index\"\nat all");
    emit_library_changed(handle);
    emit_event(handle, ASSISTANT_FILES_CHANGED_EVENT, std::vector<std::string>{"a", "b"});
    using Event = std::pair<std::string, std::string>;
    EXPECT_EQ(app->events,
              (std::vector<Event>{{"maintenance-error", R"("Cannot read \"index\"\nat all")"},
                                  {"library-changed", "null"},
                                  {"assistant-files-changed", R"(["a","b"])"}}));
    // A handle without an application drops events quietly.
    emit_library_changed(AppHandle());
}

}  // namespace
}  // namespace quillet::runtime
