// The visual Word parsing commands. See word_commands.h.
#include "commands/word_commands.h"

#include <fcntl.h>

#include <asio/post.hpp>
#include <chrono>
#include <optional>
#include <utility>

#include "ai/ai_target.h"
#include "ai/chat_completion.h"
#include "ai/cli_discovery.h"
#include "assistant/source_extraction.h"
#include "assistant/source_registries.h"
#include "base/fs.h"
#include "base/hash.h"
#include "base/work_folder.h"
#include "commands/ai_commands.h"
#include "commands/workspace_access.h"
#include "runtime/runtime.h"
#include "word/word_completion.h"
#include "word/word_document.h"
#include "word/word_package_scan.h"
#include "word/word_page_request.h"
#include "workspace/settings_store.h"

namespace quillet::commands {

namespace {

// Turns a Word document into Markdown in stages: preparation renders a PDF and registers a
// session, each page image then goes to the AI model, and the closing commands assemble the stored
// pages if the file's hash still matches. The guarded session map is the state shared by these
// stages, and a session is found by its id and project. The coroutines take its lock only in short
// blocking steps and release it while the model works. Preparation has to come first, since it
// creates the session that the other stages look up.
constexpr size_t MAX_WORD_INSTRUCTIONS_BYTES = 4000;
constexpr std::string_view WORKSPACE_CLOSED = "The workspace is not open. Restart the app.";

// Carries the bytes that passed the eligibility check, so the hash, the extraction and the
// rendered copy all come from one read of the file.
struct PreparationInputs {
    std::string bytes;
    Settings target;
};

constexpr uint64_t MAX_WORD_PAGES = 500;
constexpr size_t MAX_PAGE_TEXT_BYTES = 98'304;
// Measured on the whole data URL. Base64 spends four characters on three bytes, so 6,291,456
// characters hold less than 4,718,592 bytes of JPEG.
constexpr size_t MAX_PAGE_IMAGE_BYTES = 6'291'456;
// Counts the Markdown of a session's pages together, including the page about to be stored.
constexpr size_t MAX_STORED_PAGE_MARKDOWN = 2'097'152;
// This and the time limit below apply to one page's completion, not to the whole document.
constexpr uint32_t PAGE_OUTPUT_TOKENS = 8192;
constexpr std::chrono::minutes PAGE_TIME_LIMIT{3};
constexpr std::string_view JPEG_DATA_URL_PREFIX = "data:image/jpeg;base64,";

// What the first locked section of a page request leaves for the request itself.
struct PageRequest {
    std::optional<std::string> stored;  // the page was parsed before: its Markdown
    // Empty, like target, when stored is set, because no model request follows then.
    std::vector<json::JsonValue> messages;
    Settings target;
};

// Takes a page out of its session's in-flight set when the request ends by any way other than
// the final locked section (an aborted task included); the removal runs on the blocking pool.
class PageInFlight {
public:
    PageInFlight(std::shared_ptr<Guarded<word::WordSessionMap>> sessions, std::string id,
                 uint64_t page)
        : m_sessions(std::move(sessions)), m_id(std::move(id)), m_page(page) {}
    // Moving a shared_ptr leaves the source null, so only the receiving guard frees the page.
    PageInFlight(PageInFlight&&) noexcept = default;
    // A memberwise assignment would overwrite the page this guard holds without freeing it.
    PageInFlight& operator=(PageInFlight&&) = delete;
    ~PageInFlight() {
        // Null after a move or dismiss(): there is nothing left to free.
        if (!m_sessions)
            return;
        // Waiting for the lock could block the thread that destroys the guard, so the removal is
        // posted. The captured shared_ptr keeps the map alive until it runs.
        asio::post(runtime::Runtime::shared().blocking_executor(),
                   [sessions = std::move(m_sessions), id = m_id, page = m_page] {
                       auto held = sessions->lock();
                       if (!held)
                           return;
                       // The session may have left the map by the time this runs, so the id is
                       // looked up again.
                       auto found = (*held)->find(id);
                       if (found != (*held)->end())
                           found->second.pages_in_flight.erase(page);
                   });
    }
    // Call it once the page has been erased under the lock. Otherwise the destructor's later
    // removal could free the same page after a newer request has claimed it.
    void dismiss() { m_sessions.reset(); }

private:
    std::shared_ptr<Guarded<word::WordSessionMap>> m_sessions;
    std::string m_id;
    uint64_t m_page;
};

// The .docx on disk must still be the one that was rendered.
Result<void> check_word_unchanged(WorkspaceState& workspace, const word::WordSession& session) {
    // Repeats the eligibility check made at preparation, so a file that no longer passes it fails
    // here before any hash is compared.
    std::string bytes =
        TRY(assistant::check_visual_word_eligibility(workspace, session.project_id, session.path));
    // Compares content rather than file times: saving identical bytes again still passes.
    if (sha256_hex(bytes) != session.document_hash)
        return fail(
            std::string("The Word file changed after rendering. Parse it again before using the "
                        "result."));
    return {};
}

// The folder is removed when the copy is dropped: after rendering, or with the task's frame when
// the task is dropped while a renderer runs (the process layer has killed the renderer's group
// by then).
struct PreparedCopy {
    word::WordExtraction extraction;
    std::vector<word::EvidenceKey> evidence_keys;
    WorkFolder folder;
};

}  // namespace

// Tries Word first and falls back to LibreOffice. The folder must already contain the document
// copy and must outlive the call, since only its path is passed in. The parameters are taken by
// value because they are used after suspensions.
asio::awaitable<Result<RenderedPdf>> render_document_pdf(std::string folder,
                                                         word::RendererSetup setup) {
    auto write_step = [folder]() -> Result<void> { return word::write_render_script(folder); };
    Result<void> written = co_await runtime::run_blocking(write_step);
    if (!written)
        co_return fail(std::move(written).error());

    std::string pdf_path = join_path(folder, word::RENDER_OUTPUT);
    ProcessCommand word_command = word::word_render_command(folder, setup);
    auto word_run = word::run_document_renderer(std::move(word_command), setup.time_limit);
    Result<void> word_outcome = co_await std::move(word_run);
    (void)word_outcome;  // a failed Word attempt only leads to LibreOffice

    // The file decides, not the reported outcome: a Word run that failed after writing its PDF
    // counts, and one that succeeded without a PDF leads to LibreOffice.
    auto exists_step = [pdf_path]() -> Result<bool> { return is_regular_file(pdf_path); };
    Result<bool> word_made_pdf = co_await runtime::run_blocking(exists_step);
    if (!word_made_pdf)
        co_return fail(std::move(word_made_pdf).error());
    std::string renderer(word::LIBREOFFICE_RENDERER);
    if (*word_made_pdf) {
        renderer = word::WORD_RENDERER;
    } else {
        // Built only when needed, so an error from here cannot fail a document that Word has
        // already rendered.
        Result<ProcessCommand> office_command = word::libreoffice_command(folder, setup);
        if (!office_command)
            co_return fail(std::move(office_command).error());
        // LibreOffice gets the full time limit again, regardless of how long Word took.
        auto office_run = word::run_document_renderer(std::move(*office_command), setup.time_limit);
        Result<void> office_outcome = co_await std::move(office_run);
        if (!office_outcome)
            co_return fail(std::string(word::RENDERER_MISSING));
    }

    auto read_step = [folder]() -> Result<std::string> { return word::read_rendered_pdf(folder); };
    Result<std::string> pdf = co_await runtime::run_blocking(read_step);
    if (!pdf)
        co_return fail(std::move(pdf).error());
    co_return RenderedPdf{std::move(*pdf), std::move(renderer)};
}

// Checks the file, then either returns a matching session or renders a private copy and registers
// a new one. The session lock is taken once for each of these and is free during rendering. state
// is read again after suspensions, so it must outlive the coroutine.
asio::awaitable<Result<WordParseSession>> render_word_document(runtime::AppState& state,
                                                               ProjectId project_id,
                                                               std::string path,
                                                               std::string instructions,
                                                               word::RendererSetup setup) {
    // size() counts bytes, not characters: 2,000 two-byte letters make exactly 4,000 bytes and
    // pass, while one more fails.
    if (instructions.size() > MAX_WORD_INSTRUCTIONS_BYTES)
        co_return fail(std::string("Keep formatting instructions under 4,000 bytes."));
    // The steps below dereference these handles on the blocking pool, so they are tested first.
    if (!state.workspace || !state.ai_store || !state.word_sessions ||
        state.word_work_folder.empty())
        co_return fail(std::string(WORKSPACE_CLOSED));

    // Copies of the shared handles keep the workspace and the store alive for as long as the step
    // exists.
    auto check_step = [workspace = state.workspace, store = state.ai_store, id = project_id.value,
                       path]() -> Result<PreparationInputs> {
        std::string bytes = TRY(assistant::check_visual_word_eligibility(*workspace, id, path));
        Settings settings = TRY(load_settings(*workspace));
        Settings target = TRY(resolve_word_parser_endpoint(*store, std::move(settings),
                                                           ProcessEnvironment::of_this_process()));
        return PreparationInputs{std::move(bytes), std::move(target)};
    };
    Result<PreparationInputs> inputs = co_await runtime::run_blocking(check_step);
    if (!inputs)
        co_return fail(std::move(inputs).error());

    std::string document_hash = sha256_hex(inputs->bytes);
    // Built from the content hash, endpoint, model and instructions, so that a session can be
    // matched on what shapes its result and not on the path alone.
    std::string session_key = word::word_session_key(document_hash, inputs->target.ai_base_url,
                                                     inputs->target.ai_model, instructions);

    // Comes after the eligibility check, so even a reused session needs a file that passes now,
    // and before the copy, so a match skips extraction and rendering.
    auto reuse_step = [sessions = state.word_sessions, clock = state.word_clock,
                       id = project_id.value, path,
                       session_key]() -> Result<std::optional<WordParseSession>> {
        auto held = TRY(sessions->lock());
        return word::reuse_word_session(*held, id, path, session_key, clock());
    };
    Result<std::optional<WordParseSession>> reused = co_await runtime::run_blocking(reuse_step);
    if (!reused)
        co_return fail(std::move(reused).error());
    if (*reused)
        co_return std::move(**reused);

    auto copy_step = [bytes = inputs->bytes,
                      root = state.word_work_folder]() -> Result<PreparedCopy> {
        // Extraction and the package scan come before the folder is created, so a document that
        // fails either one leaves nothing on disk.
        word::WordExtraction extraction = TRY(word::extract_word_document(bytes));
        TRY(word::scan_word_package(bytes));
        WorkFolder folder = TRY(WorkFolder::create(root));
        // O_CREAT with O_EXCL fails if the name already exists, and mode 0600 gives access to the
        // owner alone.
        auto file = TRY(open_no_follow(join_path(folder.path(), word::RENDER_DOCUMENT),
                                       O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        TRY(write_all(file.get(), bytes));
        // Must precede the return, which moves the extraction away.
        std::vector<word::EvidenceKey> keys = word::word_evidence_keys(extraction);
        return PreparedCopy{std::move(extraction), std::move(keys), std::move(folder)};
    };
    Result<PreparedCopy> copy = co_await runtime::run_blocking(copy_step);
    if (!copy)
        co_return fail(std::move(copy).error());

    auto render = render_document_pdf(copy->folder.path(), std::move(setup));
    Result<RenderedPdf> rendered = co_await std::move(render);
    // Runs before the rendering result is examined, so the folder is also removed after a failed
    // rendering. The lambda is mutable because it moves the folder out of its capture.
    auto remove_step = [folder = std::move(copy->folder)]() mutable -> Result<void> {
        // The local ends with this body, so the deletion happens on the blocking pool and not
        // where the lambda is later destroyed.
        WorkFolder done = std::move(folder);
        return {};
    };
    Result<void> removed = co_await runtime::run_blocking(remove_step);
    (void)removed;  // removal errors are ignored
    if (!rendered)
        co_return fail(std::move(rendered).error());

    word::WordSession session;
    session.project_id = project_id.value;
    session.path = path;
    session.document_hash = std::move(document_hash);
    session.session_key = std::move(session_key);
    session.pdf = std::move(rendered->pdf);
    session.renderer = std::move(rendered->renderer);
    session.extraction = std::move(copy->extraction);
    session.evidence_keys = std::move(copy->evidence_keys);
    // The session keeps the endpoint resolved now, so its later pages use it even if the settings
    // change in between.
    session.target = std::move(inputs->target);
    session.instructions = std::move(instructions);
    // Mutable so that the session, with its whole PDF, is moved into the map's registration and
    // not copied.
    auto register_step = [sessions = state.word_sessions, clock = state.word_clock,
                          session = std::move(session)]() mutable -> Result<WordParseSession> {
        auto held = TRY(sessions->lock());
        return word::register_word_parse_session(*held, std::move(session), clock());
    };
    Result<WordParseSession> registered = co_await runtime::run_blocking(register_step);
    co_return registered;
}

// Unwraps the typed path and supplies a default-constructed RendererSetup; the work is done by
// render_word_document.
asio::awaitable<Result<WordParseSession>> prepare_word_document(runtime::AppState& state,
                                                                ProjectId project_id,
                                                                ProjectPath path,
                                                                std::string instructions) {
    auto preparation = render_word_document(state, std::move(project_id), std::move(path.value),
                                            std::move(instructions), word::RendererSetup());
    Result<WordParseSession> session = co_await std::move(preparation);
    co_return session;
}

// Validates the input, then puts two locked steps around the model call: the first claims the page
// and builds the request, the second releases the page and stores its Markdown. A page that is
// already stored returns after the first step without another model call.
asio::awaitable<Result<std::string>> parse_word_page(runtime::AppState& state, ProjectId project_id,
                                                     WordSessionId id, uint64_t page,
                                                     uint64_t total_pages, std::string page_text,
                                                     std::string image) {
    // Page 0, page 3 of 2 and a total of 501 are all refused with this one sentence.
    if (total_pages < 1 || total_pages > MAX_WORD_PAGES || page < 1 || page > total_pages)
        co_return fail(std::string(
            "Visual parsing supports 1 to 500 pages per document. Split larger documents."));
    if (page_text.size() > MAX_PAGE_TEXT_BYTES || image.size() > MAX_PAGE_IMAGE_BYTES)
        co_return fail(
            std::string("This page exceeds the visual input limit. Split or simplify the page; "
                        "no content was truncated."));
    // The match is exact, and the substr below relies on it to skip the prefix.
    if (!image.starts_with(JPEG_DATA_URL_PREFIX))
        co_return fail(std::string("Expected a rendered JPEG page."));
    {
        // Decoding only validates the image, since the request uses the original data URL. The
        // block frees the decoded bytes before the long wait.
        auto decoded =
            word::decode_strict_base64(std::string_view(image).substr(JPEG_DATA_URL_PREFIX.size()));
        if (!decoded)
            co_return fail(std::string("Invalid page image."));
        // Checks the JPEG signature in the content itself, because the prefix is only the caller's
        // label.
        if (decoded->size() < 3 || !decoded->starts_with("\xFF\xD8\xFF"))
            co_return fail(std::string("Invalid rendered JPEG page."));
    }

    if (!state.word_sessions)
        co_return fail(std::string(WORKSPACE_CLOSED));
    auto before_step = [sessions = state.word_sessions, clock = state.word_clock,
                        project = project_id.value, id = id.value, page, total_pages, page_text,
                        image]() -> Result<PageRequest> {
        auto held = TRY(sessions->lock());
        word::SessionInstant now = clock();
        word::WordSession* session = TRY(word::find_word_parse_session(*held, id, project, now));
        // The first request fixes the page count for the session: after a call with 12 pages, one
        // with 13 fails.
        if (session->total_pages && *session->total_pages != total_pages)
            return fail(std::string("The page count changed. Prepare the document again."));
        session->total_pages = total_pages;
        // Comes before the busy test, so finished pages can be fetched again while another page is
        // being analysed.
        if (auto stored = session->pages.find(page); stored != session->pages.end())
            return PageRequest{stored->second, {}, {}};
        // This test and the insert below share one hold of the lock, so two requests cannot both
        // pass it and claim a page.
        if (session->busy())
            return fail(std::string(
                "A page is already being analysed. Wait for it to finish, then resume."));
        PageRequest request{
            std::nullopt,
            word::build_word_page_request(*session, page, total_pages, page_text, image),
            session->target};
        // Marked only after the request has been built, so an exception while building leaves no
        // page claimed.
        session->pages_in_flight.insert(page);
        session->last_used = now;
        return request;
    };
    Result<PageRequest> request = co_await runtime::run_blocking(before_step);
    if (!request)
        co_return fail(std::move(request).error());
    if (request->stored)
        co_return std::move(*request->stored);

    // Created only after the claim succeeded; a guard made earlier could free a page that belongs
    // to another request.
    PageInFlight in_flight(state.word_sessions, id.value, page);
    CompletionServices services{&read_ai_key_blocking};
    std::optional<CompletionLimits> limits = CompletionLimits{PAGE_OUTPUT_TOKENS, PAGE_TIME_LIMIT};
    // The model may take minutes, so the lock is not held here; the in-flight entry keeps other
    // pages of this session out meanwhile.
    auto completion = request_chat_completion(
        std::move(request->target), std::move(request->messages), limits, std::move(services));
    // A failed reply is not returned at once, because it must still pass through the locked step
    // that frees the page.
    CompletionOutcome reply = co_await std::move(completion);

    // The guard travels with the step: a step that never runs still frees the page.
    auto after_step = [sessions = state.word_sessions, clock = state.word_clock,
                       project = project_id.value, id = id.value, page, reply = std::move(reply),
                       in_flight = std::move(in_flight)]() mutable -> Result<std::string> {
        auto held = TRY(sessions->lock());
        word::SessionInstant now = clock();
        // Frees the page before the lookup below, which can fail and would otherwise end the step
        // with the page still claimed.
        if (auto entry = held->find(id); entry != held->end())
            entry->second.pages_in_flight.erase(page);
        in_flight.dismiss();
        word::WordSession* session = TRY(word::find_word_parse_session(*held, id, project, now));
        // Set before the reply is examined, so a failed page also counts as use of the session.
        session->last_used = now;
        if (!reply)
            return fail("Page " + std::to_string(page) +
                        " could not be parsed: " + reply.error().message +
                        " Check the vision model or retry; completed pages are retained.");
        std::string markdown = word::strip_page_fence(*reply);
        // Adds the new page to those already kept. With 2,000,000 bytes stored, a page of 97,152
        // bytes reaches the limit exactly and fits, while one byte more is refused. The refused
        // page is not stored and the earlier ones stay.
        size_t stored = markdown.size();
        for (const auto& [number, text] : session->pages)
            stored += text.size();
        if (stored > MAX_STORED_PAGE_MARKDOWN)
            return fail(
                std::string("Parsed Markdown exceeds 2 MiB. Split the document; no partial "
                            "document was attached."));
        session->pages[page] = markdown;
        return markdown;
    };
    Result<std::string> stored = co_await runtime::run_blocking(after_step);
    co_return stored;
}

// Holds the lock to the end, because session points into the guarded map while the file is checked
// and the pages are assembled. The page count comes from the caller.
Result<WordDocumentResult> complete_word_document(runtime::AppState& state,
                                                  const ProjectId& project_id,
                                                  const WordSessionId& id, uint64_t total_pages) {
    auto workspace = TRY(workspace_of(state));
    if (!state.word_sessions)
        return fail(std::string(WORKSPACE_CLOSED));
    auto held = TRY(state.word_sessions->lock());
    word::WordSession* session =
        TRY(word::find_word_parse_session(*held, id.value, project_id.value, state.word_clock()));
    // Checked before assembly, so pages parsed from an older version of the file are never
    // returned.
    TRY(check_word_unchanged(*workspace, *session));
    auto assembled = TRY(word::assemble_parsed_word_markdown(*session, total_pages));
    // The path is copied, since the session stays in the map and may be used again.
    return WordDocumentResult{std::move(assembled.markdown), "docx", session->path,
                              std::move(assembled.warnings)};
}

// Follows the same order as complete_word_document, but hands the Markdown and its warnings to the
// assistant's source registries.
Result<SourcePreparation> prepare_word_source(runtime::AppState& state, const ProjectId& project_id,
                                              const WordSessionId& id) {
    auto workspace = TRY(workspace_of(state));
    if (!state.word_sessions)
        return fail(std::string(WORKSPACE_CLOSED));
    auto held = TRY(state.word_sessions->lock());
    word::WordSession* session =
        TRY(word::find_word_parse_session(*held, id.value, project_id.value, state.word_clock()));
    TRY(check_word_unchanged(*workspace, *session));
    // Uses the count fixed by the first page request; a session without one passes 0.
    auto assembled =
        TRY(word::assemble_parsed_word_markdown(*session, session->total_pages.value_or(0)));
    assistant::SourceRegistries registries{*state.source_approvals, *state.prepared_sources,
                                           state.source_clock};
    // The lock is still held here, which keeps session->path valid during the call.
    return assistant::attach_visual_word_result(registries, *workspace, project_id.value,
                                                session->path, assembled.markdown,
                                                assembled.warnings);
}

}  // namespace quillet::commands
