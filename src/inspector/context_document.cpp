// Redacting gathered documents before their budget applies; see context_document.h.
#include "inspector/context_document.h"

#include <string>
#include <string_view>

#include "base/text.h"
#include "inspector/inspector_privacy.h"

namespace quillet {

namespace {

// Applies one redaction choice, derived from the access mode, to labels and gathered documents.
// With Redact, a document is read at the reader's own limit rather than the budget, redacted, and
// only then cut, because a credential split by the budget could slip past the redaction.
bool is_ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

SecretRedaction context_redaction(AccessMode mode) {
    return mode == AccessMode::Full ? SecretRedaction::Keep : SecretRedaction::Redact;
}

std::string context_label(std::string_view label, SecretRedaction redaction) {
    if (redaction == SecretRedaction::Keep)
        return std::string(label);
    std::optional<std::string> redacted = redact_secrets(label);
    return redacted ? std::move(*redacted) : std::string(REDACTED_SECRET);
}

Result<std::optional<ProjectDocument>> read_context_document(const ContextDocumentRead& read,
                                                             size_t budget,
                                                             SecretRedaction redaction) {
    if (redaction == SecretRedaction::Keep)
        return read(budget);
    std::optional<ProjectDocument> document = TRY(read(PROJECT_DOCUMENT_MAX_BYTES));
    if (!document)
        return std::nullopt;
    std::string_view text = document->text;
    if (document->truncated) {
        // With no white space in the cut text this removes everything, since the single word may
        // be incomplete.
        while (!text.empty() && !is_ascii_space(text.back()))
            text.remove_suffix(1);
    }
    std::optional<std::string> redacted = redact_secrets(text);
    if (!redacted || redacted->empty())
        return std::nullopt;
    // Must be worked out before the resize, which hides the overflow: 500 redacted bytes against a
    // budget of 300 give true even for a file read whole.
    bool truncated = document->truncated || redacted->size() > budget;
    redacted->resize(utf8_prefix(*redacted, budget).size());
    // A budget too small for the first character, such as 1 byte before a two-byte one, leaves
    // nothing.
    if (redacted->empty())
        return std::nullopt;
    return ProjectDocument{std::move(*redacted), truncated};
}

}  // namespace quillet
