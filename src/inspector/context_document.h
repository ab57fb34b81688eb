// Documents the program gathers on its own for an AI request (a project's overview, the
// documents and excerpts of the workspace reference): read under the AI-access rules of the
// document reader, then with every credential replaced by "[redacted]" unless the project grants
// full access, and only then fitted to the caller's byte budget, so the budget counts the text
// that is sent.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "inspector/project_document.h"
#include "records/enums.h"

namespace quillet {

// Whether credentials in gathered text are replaced before the text joins a request.
enum class SecretRedaction { Keep, Redact };

// Redact for every access mode but Full.
SecretRedaction context_redaction(AccessMode mode);

// A project's name, alias, client or tag as gathered context carries it: with Redact, every
// credential replaced as in documents (redact_secrets), or "[redacted]" whole when the value
// cannot be cleared; with Keep, unchanged. Any thread.
std::string context_label(std::string_view label, SecretRedaction redaction);

// One read of the document with a byte limit, such as read_root_document or
// read_project_document bound to a project and a path.
using ContextDocumentRead = std::function<Result<std::optional<ProjectDocument>>(size_t limit)>;

// The document within `budget` bytes. With Keep, `read` with `budget` as it returns it. With
// Redact, `read` with the reader's whole 32 KiB, less the last word when the file was longer
// (a credential cut by the read limit no longer matches its pattern), every credential replaced
// by "[redacted]", then cut to `budget` on a character boundary; `truncated` is true when the file
// was longer than the read or the redacted text longer than the budget. Nothing when `read`
// gives nothing, when the text cannot be cleared (redact_secrets) or when nothing is left. A
// failure of `read` passes through. Blocking when `read` is.
Result<std::optional<ProjectDocument>> read_context_document(const ContextDocumentRead& read,
                                                             size_t budget,
                                                             SecretRedaction redaction);

}  // namespace quillet
