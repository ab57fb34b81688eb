// Creating a project: a new folder directly inside a connected source, filled from a template,
// then registered in the library. The folder is always new, so nothing existing is reused or
// overwritten, and a failure while filling it removes it again.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "records/identifiers.h"
#include "records/library.h"
#include "records/templates.h"
#include "workspace/workspace_state.h"

namespace quillet {

inline constexpr size_t CLIENT_MAX_BYTES = 300;

// The template text with every "{{name}}" replaced by `name`, then every "{{client}}" by
// `client`; inserted text is never scanned again by the same step.
std::string fill_placeholders(std::string_view text, std::string_view name,
                              std::string_view client);

// Creates the template's folders and files inside the existing, empty project folder. Fails with
// a path rule's sentence or the system's text, stopping at the first failure. Blocking.
Result<void> materialize_template(const std::string& project_folder, const Template& value,
                                  std::string_view name, std::string_view client);

// Creates, fills and registers the project. Fails with the name rule's sentence, "That name is
// reserved for Quillet's temporary files." (a ".quillet-XXXXXX.tmp" name), "Client name is
// too long." (also for a client holding U+0000), "Source not found.", "Template not found.",
// the engine's message of a failed template lookup, a template rule's sentence, "Source is
// unavailable: " + system text, "Cannot create project; the folder may already exist: " + system
// text, "Project creation failed: " + the failure (the folder is removed), or the registration's
// text (the folder is removed too: a failed creation leaves nothing on disk). Takes the library
// lock for the whole creation. Blocking.
Result<Project> create_project(WorkspaceState& workspace, const SourceId& source_id,
                               const std::string& name, const TemplateId& template_id,
                               const std::string& client);

}  // namespace quillet
