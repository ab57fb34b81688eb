// Whether the assistant may see a project path without the user's permission, and why not.
// Four rule sources are tried per path component, outermost first: private or credential-like
// names, the global exclusion lists, the AI inspection patterns with .inspectorignore, and the
// project's .gitignore and .ignore files (read lazily, once per folder and context).
#pragma once

#include "base/result.h"
#include "indexing/exclusion_rules.h"
#include "indexing/ignore_rules.h"
#include "workspace/ai_exclusion_check.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quillet {

// Why a path is excluded from the assistant.
enum class ExclusionReason { PrivateName, GlobalLists, InspectionSettings, ProjectIgnore };

// The user-facing sentence of a reason.
std::string_view exclusion_reason_text(ExclusionReason reason);

enum class FollowGitignore { No, Yes };

// The test for sensitive text in one name (control or bidirectional formatting characters,
// possible credentials, e-mail addresses) that the privacy module provides.
using SensitiveTextTest = std::function<bool(std::string_view text)>;

// The rules of one project for one operation. Built and used by one blocking task; the ignore
// cache is filled by classification, so the context must not be shared between threads.
struct AiExclusionContext {
    std::string root;  // absolute location of the project folder
    IgnoreRules folder_matcher;
    IgnoreRules file_matcher;
    IgnoreRules inspector_matcher;
    FollowGitignore follow_gitignore = FollowGitignore::Yes;
    SensitiveTextTest contains_sensitive_text;
    // Folder location -> the rules of its .gitignore and .ignore.
    std::map<std::string, IgnoreRules> ignore_cache;
};

// Builds a project's context from the parts that the workspace provides: the project folder
// (absolute, already resolved), the index settings and the inspection matcher (rooted at the
// project folder). Compiles the exclusion lists at `root` and starts with an empty ignore
// cache; reads no ignore file. Fails with the sentence of compile_exclusion_matcher.
Result<AiExclusionContext> build_ai_exclusion_context(std::string root,
                                                      const IndexSettings& indexing,
                                                      IgnoreRules inspector_matcher,
                                                      SensitiveTextTest contains_sensitive_text);

// True when one path component is private or credential-like by name alone (lower-cased: a
// leading ".", the words credential/secret/password, SSH key prefixes, private stems such as
// vault or payroll, token and auth files, key and secret-store extensions), or when the
// sensitive-text test holds for the component as written.
bool is_private_component(std::string_view component, const SensitiveTextTest& sensitive);

// Classifies a project-relative path ("/" separators, no leading "/"); `kind` says what the last
// component is, every earlier one is a folder. Returns nullopt when the assistant may use the
// path, or the reason of the first excluded component. Fails only while reading a folder's
// ignore files: "Ignore rules cannot be safely read. Review the project's ignore files." for
// one that is a folder, a link or over 64 KiB; the system's or reader's text for other read
// failures; "<file> is not valid UTF-8."; the engine's text for a bad line. A failed folder is
// not cached, so the next classification tries again. Blocking.
Result<std::optional<ExclusionReason>> classify_ai_path(AiExclusionContext& context,
                                                        std::string_view relative_path,
                                                        EntryKind kind);

// The classifier that directory listings and file operations take, bound to one context: reason
// texts for excluded paths, failures unchanged. It owns the context; use it on one thread.
AiPathClassifier make_ai_path_classifier(AiExclusionContext context);

}  // namespace quillet
