// Project templates: their rules, saving and deleting them, and the lookup by id that project
// creation uses. The built-in template "default" can be replaced but never deleted.
#pragma once

#include <string_view>

#include "base/result.h"
#include "records/identifiers.h"
#include "records/templates.h"
#include "workspace/workspace_state.h"

namespace quillet {

inline constexpr size_t TEMPLATE_NAME_MAX_BYTES = 200;
inline constexpr size_t TEMPLATE_MAX_ENTRIES = 1000;
inline constexpr size_t TEMPLATE_FILE_MAX_BYTES = 2 * 1024 * 1024;
inline constexpr size_t TEMPLATE_TOTAL_MAX_BYTES = 8 * 1024 * 1024;

// Checks a template against every rule, stopping at the first failure: "Template needs a name
// and at most 1,000 entries." (also for a name holding U+0000), "Template contents must total no
// more than 8 MiB.", a path rule's sentence, RESERVED_TEMPORARY_NAME (workspace/atomic_write.h)
// for a name of the temporary form anywhere in a path, "Template has duplicate paths.", "Template
// file exceeds 2 MiB.", "A template file cannot also be a parent directory.". Changes nothing.
// Any thread.
Result<void> validate_template(const Template& value);

// Validates and stores the template (a new id when it has none; an existing id is replaced) and
// returns it as stored. Fails with the rule's sentence, the database lock's or SQLite's text.
// Takes the database lock. Blocking.
Result<Template> save_template(WorkspaceState& workspace, Template value);

// Deletes the template with this id; an id without a row succeeds. The built-in one is refused
// with "Keep the standard template; you can edit it or create another.". Blocking.
Result<void> delete_template(WorkspaceState& workspace, const TemplateId& id);

// The stored template with this id. A missing row gives "Template not found."; a failed lookup
// gives the engine's message, and a stored text that does not decode the JSON reader's text.
// The caller holds the database lock.
Result<Template> find_template(DatabaseGuard& database, std::string_view id);

}  // namespace quillet
