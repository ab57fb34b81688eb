// The check of the inspector's settings, run when the settings are saved and again before a
// review uses them. Pure, any thread.
#pragma once

#include "base/result.h"
#include "records/inspector_settings.h"

namespace quillet {

// The inspector: its exclusion patterns (their builder's sentence), limits, 1–20 profiles with
// unique ids, names, prompts and bounded attachments, and a default profile that exists; the
// first failing check's sentence.
Result<void> validate_inspector_settings(const InspectorSettings& inspector);

}  // namespace quillet
