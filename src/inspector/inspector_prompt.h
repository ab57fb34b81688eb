// The two messages the inspector sends and the input budget they must fit: fixed drafting rules
// with the user's saved instructions and templates, and the project evidence as JSON. The size
// measured is the exact text the chosen target receives, re-measured after every trim, so the
// budget is a hard limit on what leaves the machine.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "ai/ai_target.h"
#include "base/json_value.h"
#include "base/result.h"
#include "inspector/inspector_scan.h"
#include "records/inspector_settings.h"

namespace quillet {

inline constexpr std::string_view EVIDENCE_MESSAGE_LEAD = "Project evidence in JSON:";

// The system prompt for `profile`: the fixed drafting rules, "# Saved drafting instructions" and
// the profile's prompt trimmed; with templates, "# Attached Markdown templates", the fixed rules
// for templates and each template as stored after a line of three hyphens. Parts are separated
// by two line feeds. The caller passes the result through sanitize_for_ai. Any thread.
std::string compose_inspector_system_prompt(const InspectorProfile& profile);

// The prompt that fits the budget.
struct BudgetedPrompt {
    // {"content","role"} objects: the system message, then the user message with the evidence.
    std::vector<json::JsonValue> messages;
    // What the target receives (prompt_payload_text); its length is the measured input size.
    std::string payload;
};

// Measures prompt_payload_text of the two messages against `budget_bytes` and, while it is over,
// trims `snapshot`'s evidence in place: the last tree path (counted in omittedPaths) while the
// tree's size estimate, the sum of each path's bytes + 3, exceeds a quarter of the budget, no
// document is left or the last document is the approved excerpt; else the last document
// (counted in omittedDocuments). Never drops the approved excerpt or cuts a document. Fails with
// "The prompt, templates, or approved excerpt exceed the input budget. Increase the budget or
// shorten the prompt profile." when nothing more may go, and with "No evidence fits this review.
// {excluded} entries excluded and {withheld} documents withheld. Choose a different folder or
// increase the input budget." when what fits holds no path and no document. Any thread.
Result<BudgetedPrompt> check_prompt_budget(const AiTarget& target, const std::string& system_prompt,
                                           InspectorSnapshot& snapshot, size_t budget_bytes);

}  // namespace quillet
