// How listings and file operations ask whether the assistant may use a project path, without
// depending on the assistant subsystem: the caller builds the project's exclusion context once
// per operation and hands over a classifier bound to it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quillet {

// Classifies one project-relative path ("/" separators); `directory` tells whether its last name
// is a folder. Returns nullopt (not excluded), a reason text (excluded), or a failure text when the
// rules cannot be evaluated. Used on the thread that built it only.
using AiPathClassifier =
    std::function<Result<std::optional<std::string>>(std::string_view path, bool directory)>;

// Builds the classifier of one project for one operation, or returns the failure text of loading
// its exclusion rules.
using AiExclusionLoader = std::function<Result<AiPathClassifier>()>;

// The reason given to entries whose exclusion could not be decided.
inline constexpr std::string_view AI_EXCLUSION_UNCHECKED =
    "AI exclusion rules could not be checked: ";

}  // namespace quillet
