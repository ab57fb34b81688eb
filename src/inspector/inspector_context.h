// Reviewed inspector contexts kept in memory between their preparation and their one use: at
// most 4 for the whole program, each live for less than 600 seconds on a monotonic clock, taken
// at most once. Expiry is noticed when the list is touched; no timer runs. The list's lock is
// held for list operations only, never across a scan, a dialog or a request.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/ai_target.h"
#include "base/guarded.h"
#include "base/json_value.h"
#include "base/result.h"
#include "records/inspector.h"

namespace quillet {

inline constexpr size_t MAX_INSPECTOR_CONTEXTS = 4;
inline constexpr std::chrono::seconds INSPECTOR_CONTEXT_LIFETIME{600};

using MonotonicInstant = std::chrono::steady_clock::time_point;

// One prepared review: exactly what was shown and what the draft will send.
struct PreparedInspectorContext {
    std::string id;  // version-4 UUID text
    std::string project_id;
    std::string destination;                // ai_target_label of the target
    std::vector<json::JsonValue> messages;  // the system and the user message
    std::string prompt;                     // what the target receives, as measured
    std::string system_prompt;              // after e-mail redaction
    std::vector<std::string> tree;
    std::vector<ReviewDocument> documents;
    InspectorCoverage coverage;
    uint64_t input_bytes = 0;
    uint64_t budget_bytes = 0;
    uint32_t output_tokens = 0;
    uint64_t timeout_minutes = 0;
    AiTarget target;
    std::optional<std::string> overview_revision;  // of the PROJECT.md the scan read
    std::optional<std::string> write_blocked;      // why saving PROJECT.md stays disabled
    MonotonicInstant created;
};

// Oldest first. Guarded by its own lock (see the lock order in runtime/app_state.h).
using InspectorContexts = std::vector<PreparedInspectorContext>;

// True when at least 600 whole seconds passed between `created` and `now`.
bool inspector_context_expired(MonotonicInstant created, MonotonicInstant now);

// Prunes the expired contexts, drops the oldest when 4 remain, and appends `context`. Fails only
// with "poisoned lock: another task failed inside". Any thread.
Result<void> store_inspector_context(Guarded<InspectorContexts>& contexts,
                                     PreparedInspectorContext context, MonotonicInstant now);

// Prunes the expired contexts, then removes and returns the first whose id and project both
// equal the given ones byte for byte. Fails with "This context review expired or was used. Scan
// and review the project again." (the list otherwise unchanged) or the poisoned-lock sentence.
// Any thread.
Result<PreparedInspectorContext> take_inspector_context(Guarded<InspectorContexts>& contexts,
                                                        std::string_view project_id,
                                                        std::string_view context_id,
                                                        MonotonicInstant now);

// Removes, in one pass, every context with `context_id` (whatever its project) and every expired
// one. An unknown id is no failure; a poisoned lock fails with its sentence. Any thread.
Result<void> discard_context_entry(Guarded<InspectorContexts>& contexts,
                                   std::string_view context_id, MonotonicInstant now);

// The reviewable copy of `context`; outputTokens only for an endpoint target. Any thread.
InspectorContextView inspector_context_view(const PreparedInspectorContext& context);

}  // namespace quillet
