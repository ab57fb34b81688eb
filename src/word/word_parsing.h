// The visual parse of a Word document: preparing it (checks, package scan, rendering in a private
// working folder, a parsing session), parsing one page through the vision endpoint, and
// assembling the parsed pages for review or for filing elsewhere. The session lock is only taken
// on the blocking pool and never across rendering or a model request.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ai/ai_store.h"
#include "base/guarded.h"
#include "base/result.h"
#include "base/task_context.h"
#include "records/assistant_sources.h"
#include "records/word.h"
#include "word/word_renderer.h"
#include "word/word_sessions.h"
#include "workspace/workspace_state.h"

namespace quillet::word {

// The PDF of a rendered document and the label of the renderer that made it.
struct RenderedPdf {
    std::string pdf;  // Base64
    std::string renderer;
};

// The bytes of the project's .docx file that a visual parse may render, or the sentence why
// not. Blocking.
using ReadWordDocument = std::function<Result<std::string>(
    WorkspaceState& workspace, std::string_view project_id, std::string_view path)>;

// Everything a parse works with, filled from the program's state by its caller. A parse without
// a workspace, an AI store, a session map or a working folder fails with "The workspace is not
// open. Restart the app.".
struct WordParsing {
    std::shared_ptr<WorkspaceState> workspace;
    std::shared_ptr<AiStore> ai_store;
    // Guarded by its own plain lock (item 2 of the program's lock order).
    std::shared_ptr<Guarded<WordSessionMap>> sessions;
    SessionClock clock;
    // The folder of the program's own that holds the preparations' working folders.
    std::string work_folder;
    // The document check that decides what may be rendered and sent to the model.
    ReadWordDocument read_document;
    TaskContext tasks;
};

// Renders folder/document.docx: the Word attempt, then LibreOffice when no PDF exists; a PDF
// left by the Word attempt is labelled "Microsoft Word" whatever its exit code. Fails with the
// system's text when render.ps1 cannot be written, the texts of libreoffice_command (a missing
// LibreOffice and every failed LibreOffice run give RENDERER_MISSING), then those of
// read_rendered_pdf. File work runs through `run`; the processes are awaited.
asio::awaitable<Result<RenderedPdf>> render_document_pdf(std::string folder, RendererSetup setup,
                                                         BlockingRunner run);

// Prepares a document: instruction limit ("Keep formatting instructions under 4,000 bytes."),
// the document check, settings and endpoint checks, reuse of a live session of the same
// project, path and key, extraction, package scan, a private copy in a fresh ".tmp" folder
// inside parsing.work_folder (removed on every path), rendering and registration.
asio::awaitable<Result<WordParseSession>> prepare_word_parse(WordParsing parsing,
                                                             std::string project_id,
                                                             std::string path,
                                                             std::string instructions,
                                                             RendererSetup setup);

// Parses one page: the page checks ("Visual parsing supports 1 to 500 pages per document. Split
// larger documents.", "This page exceeds the visual input limit. Split or simplify the page; no
// content was truncated.", "Expected a rendered JPEG page.", "Invalid page image.", "Invalid
// rendered JPEG page."), the session lookup, the fixed page count ("The page count changed.
// Prepare the document again."), a stored page answered at once, one page in flight per session
// ("A page is already being analysed. Wait for it to finish, then resume."), then one vision
// request outside the lock; a failed request gives "Page N could not be parsed: <reason> Check
// the vision model or retry; completed pages are retained.", and a page that would take the
// stored Markdown past 2 MiB is refused. The page leaves the in-flight set on every path out,
// also when the task is dropped.
asio::awaitable<Result<std::string>> parse_word_page(WordParsing parsing, std::string project_id,
                                                     std::string session_id, uint64_t page,
                                                     uint64_t total_pages, std::string page_text,
                                                     std::string image);

// Under the session lock: the session, the unchanged .docx ("The Word file changed after
// rendering. Parse it again before using the result.") and the assembled Markdown for
// `total_pages`. Blocking.
Result<WordDocumentResult> complete_word_parse(const WordParsing& parsing,
                                               const std::string& project_id,
                                               const std::string& session_id, uint64_t total_pages);

// Files the parsed document (path, Markdown, warnings) elsewhere, while the session lock is
// held. Blocking.
using FileParsedWord = std::function<Result<SourcePreparation>(
    WorkspaceState& workspace, const std::string& path, const std::string& markdown,
    const std::vector<std::string>& warnings)>;

// As complete_word_parse with the session's own page count, then `file` with the result while
// the session lock is still held. Blocking.
Result<SourcePreparation> file_word_parse(const WordParsing& parsing, const std::string& project_id,
                                          const std::string& session_id,
                                          const FileParsedWord& file);

}  // namespace quillet::word
