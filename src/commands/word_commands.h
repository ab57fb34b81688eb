// The visual Word parsing commands: preparing a document (checks, package scan, rendering in a
// private working folder, a parsing session), parsing one page through the vision endpoint, and
// assembling the parsed pages for review or as an assistant source. The session lock is only
// taken on the blocking pool and never across rendering or a model request.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <string>

#include "base/result.h"
#include "records/assistant_sources.h"
#include "records/identifiers.h"
#include "records/word.h"
#include "runtime/app_state.h"
#include "word/word_renderer.h"

namespace quillet::commands {

// The PDF of a rendered document and the label of the renderer that made it.
struct RenderedPdf {
    std::string pdf;  // Base64
    std::string renderer;
};

// Renders folder/document.docx: the Word attempt, then LibreOffice when no PDF exists; a PDF
// left by the Word attempt is labelled "Microsoft Word" whatever its exit code. Fails with the
// system's text when render.ps1 cannot be written, the texts of libreoffice_command (a missing
// LibreOffice and every failed LibreOffice run give RENDERER_MISSING), then those of
// read_rendered_pdf. File work runs on the blocking pool; the processes are awaited.
asio::awaitable<Result<RenderedPdf>> render_document_pdf(std::string folder,
                                                         word::RendererSetup setup);

// The body of prepare_word_document: instruction limit ("Keep formatting instructions under
// 4,000 bytes."), eligibility, settings and endpoint checks, reuse of a live session of the same
// project, path and key, extraction, package scan, a private copy in a fresh ".tmp" folder
// inside the state's word_work_folder (removed on every path), rendering and registration.
asio::awaitable<Result<WordParseSession>> render_word_document(runtime::AppState& state,
                                                               ProjectId project_id,
                                                               std::string path,
                                                               std::string instructions,
                                                               word::RendererSetup setup);

// The command prepare_word_document: render_word_document with the program's own renderers.
asio::awaitable<Result<WordParseSession>> prepare_word_document(runtime::AppState& state,
                                                                ProjectId project_id,
                                                                ProjectPath path,
                                                                std::string instructions);

// The command parse_word_page: the page checks ("Visual parsing supports 1 to 500 pages per
// document. Split larger documents.", "This page exceeds the visual input limit. Split or
// simplify the page; no content was truncated.", "Expected a rendered JPEG page.", "Invalid page
// image.", "Invalid rendered JPEG page."), the session lookup, the fixed page count ("The page
// count changed. Prepare the document again."), a stored page answered at once, one page in
// flight per session ("A page is already being analysed. Wait for it to finish, then
// resume."), then one vision request outside the lock; a failed request gives "Page N could not
// be parsed: <reason> Check the vision model or retry; completed pages are retained.", and a
// page that would take the stored Markdown past 2 MiB is refused. The page leaves the in-flight
// set on every path out, also when the task is dropped.
asio::awaitable<Result<std::string>> parse_word_page(runtime::AppState& state, ProjectId project_id,
                                                     WordSessionId id, uint64_t page,
                                                     uint64_t total_pages, std::string page_text,
                                                     std::string image);

// The command complete_word_document: under the session lock, the session, the unchanged .docx
// ("The Word file changed after rendering. Parse it again before using the result.") and the
// assembled Markdown for `total_pages`. Blocking.
Result<WordDocumentResult> complete_word_document(runtime::AppState& state,
                                                  const ProjectId& project_id,
                                                  const WordSessionId& id, uint64_t total_pages);

// The command prepare_word_source: as complete_word_document with the session's own page count,
// then the Markdown filed as an assistant source (attach_visual_word_result) while the session
// lock is held. Blocking.
Result<SourcePreparation> prepare_word_source(runtime::AppState& state, const ProjectId& project_id,
                                              const WordSessionId& id);

}  // namespace quillet::commands
