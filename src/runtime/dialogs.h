// Native dialogs as the back end sees them: a folder picker, a file picker and a confirmation
// with Yes/No(/Cancel). The desktop shell shows real ones owned by the main window; the test host
// answers from a scripted queue. Every method blocks until the user answers: call them only from
// blocking steps.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quillet::runtime {

enum class ConfirmButtons { YesNo, YesNoCancel };
enum class ConfirmAnswer { Yes, No, Cancel };

// The one file-type filter of a file picker: its display name and the file-name extensions it
// offers, without dots. Extensions match in any case ("json" offers "A.JSON" too).
struct FileTypeFilter {
    std::string name;
    std::vector<std::string> extensions;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // The chosen folder's absolute path, or nothing when the user cancelled.
    virtual std::optional<std::string> choose_directory(const std::string& title) = 0;
    // The chosen file's absolute path, or nothing when the user cancelled. No starting folder.
    virtual std::optional<std::string> choose_file(const std::string& title,
                                                   const FileTypeFilter& filter) = 0;
    // The user's answer; closing the dialog counts as Cancel (YesNoCancel) or No (YesNo).
    virtual ConfirmAnswer confirm(const std::string& title, const std::string& text,
                                  ConfirmButtons buttons) = 0;
};

}  // namespace quillet::runtime
