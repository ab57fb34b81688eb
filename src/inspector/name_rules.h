// The inspector's rules for single file and folder names: which names are private and never
// inspected (credentials, keys, secret stores, data dumps, archives, logs, bulky generated
// folders), and which files are project documents, manifests or source files. They look at one
// name only; the walks that apply them to every component of a path live elsewhere.
#pragma once

#include <optional>
#include <string_view>

#include "indexing/ignore_rules.h"

namespace quillet {

// The configuration file of projects built on a desktop web-view shell; a manifest.
inline constexpr std::string_view WEB_VIEW_SHELL_CONFIG_NAME = "tauri.conf.json";

// The kinds of project files, in the order documents are chosen.
enum class ProjectFileKind {
    Primary = 0,        // a project overview or read-me
    Manifest = 1,       // a build, package or project file
    Documentation = 2,  // any other documentation file
    Source = 3,         // a source file
};

// All of these take a name in any letter case and compare its full Unicode lower case. The
// extension is the text after the last "." (none without a "."). Any thread.

// True when the name must never be inspected: it begins with "."; contains "credential",
// "secret" or "password"; begins with an SSH key file name; is an auth or token file; has a
// private extension (data, archive, key, certificate, log and state files, folders included); or,
// for a folder, is a generated, vendored or backup folder name such as "build" or "node_modules".
bool is_private_name(std::string_view name, EntryKind kind);

// is_private_name, or the stem before the first "." is "secure", "private", "payroll",
// "invoices", "personal" or "confidential". The rule of every inspection except the one-time
// approved extra file.
bool is_private_path(std::string_view name, EntryKind kind);

// The kind of a project document or manifest: primary for a "project" or "readme" stem with no
// extension, "txt" or a documentation extension; manifest for a known build or package file name
// or a solution or project extension; documentation for any other documentation extension
// ("md", "mdx", "rst", "adoc", "markdown"). Nothing when the name is none of these.
std::optional<ProjectFileKind> classify_root_document(std::string_view name);

// True for a source-code extension ("c", "h", "ts", "py", "rs", "java", "svelte" and the like).
bool is_source_file(std::string_view name);

}  // namespace quillet
