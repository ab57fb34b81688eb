// The confirmation token text of a file operation, assembled from the records' own compact
// writer so that the request and the preview read exactly as they would as command results.
#include "records/file_operations.h"

#include "base/hash.h"

namespace quillet {
namespace {

// The remainders come out lowest digit first, so they are buffered and then appended backwards:
// 120 is stored as 0, 2, 1 and written as "120". The largest 128-bit value has 39 digits, which
// the 40-character buffer holds. Testing after the first pass makes zero come out as "0" rather
// than as nothing.
void append_decimal(std::string& text, UnixNanos value) {
    char digits[40];
    size_t length = 0;
    do {
        digits[length++] = static_cast<char>('0' + static_cast<int>(value % 10));
        value /= 10;
    } while (value != 0);
    while (length > 0)
        text.push_back(digits[--length]);
}

}  // namespace

std::string confirmation_token_text(std::string_view project_id,
                                    const FileOperationRequest& request,
                                    const FileOperationPreview& preview,
                                    const std::vector<CountedEntry>& entries) {
    // Clearing the token on a copy keeps the text the same before and after the token is filled
    // in; otherwise the token would have to contain its own hash.
    FileOperationPreview untokened = preview;
    untokened.confirmation_token.clear();

    std::string text = "[";
    json::append_quoted(text, project_id);
    text += ',';
    text += json::write_json(request);
    text += ',';
    text += json::write_json(untokened);
    text += ",[";
    for (size_t i = 0; i < entries.size(); ++i) {
        const CountedEntry& entry = entries[i];
        if (i > 0)
            text += ',';
        // A file "a/b" of 5 bytes with time 120 becomes ["a/b",false,5,120]. With no entries the
        // loop adds nothing and the text ends in ",[]]".
        text += '[';
        json::append_quoted(text, entry.path);
        text += entry.directory ? ",true," : ",false,";
        text += std::to_string(entry.size);
        text += ',';
        append_decimal(text, entry.modified_nanos);
        text += ']';
    }
    text += "]]";
    return text;
}

std::string confirmation_token(std::string_view project_id, const FileOperationRequest& request,
                               const FileOperationPreview& preview,
                               const std::vector<CountedEntry>& entries) {
    return content_revision(confirmation_token_text(project_id, request, preview, entries));
}

}  // namespace quillet
