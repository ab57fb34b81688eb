// Typed emission of the back end's events: the payload is written with the one JSON writer, so a
// sentence or record reaches the front end exactly as its JSON form.
#pragma once

#include <string>
#include <string_view>

#include "base/json_codec.h"
#include "runtime/shell.h"

namespace quillet::runtime {

// Emits the event with the payload's compact JSON. Failures are ignored. Any thread.
template <typename T>
void emit_event(const AppHandle& app, std::string_view event, const T& payload) {
    app.emit(event, json::write_json(payload));
}

// "library-changed" with the payload null.
inline void emit_library_changed(const AppHandle& app) {
    app.emit(LIBRARY_CHANGED_EVENT, "null");
}

// "maintenance-error" with the error sentence as a JSON string.
inline void emit_maintenance_error(const AppHandle& app, const std::string& sentence) {
    emit_event(app, MAINTENANCE_ERROR_EVENT, sentence);
}

}  // namespace quillet::runtime
