// The visual parse of a Word document. See word_parsing.h. Written under the coroutine rules of
// runtime/runtime.h: no TRY in a coroutine, every step and every awaited argument a named
// variable.
#include "word/word_parsing.h"

#include <fcntl.h>

#include <chrono>
#include <optional>
#include <utility>

#include "ai/ai_target.h"
#include "ai/chat_completion.h"
#include "ai/cli_discovery.h"
#include "base/fs.h"
#include "base/hash.h"
#include "base/work_folder.h"
#include "word/word_completion.h"
#include "word/word_document.h"
#include "word/word_package_scan.h"
#include "word/word_page_request.h"
#include "workspace/settings_store.h"

namespace quillet::word {

namespace {

// This and the size limits below count bytes, so text outside ASCII reaches them with fewer
// characters.
constexpr size_t MAX_WORD_INSTRUCTIONS_BYTES = 4000;
constexpr std::string_view WORKSPACE_CLOSED = "The workspace is not open. Restart the app.";

// The one reading of the document that a preparation works from: the same bytes are hashed,
// extracted, scanned and rendered, so the hash belongs to what was rendered.
struct PreparationInputs {
    std::string bytes;
    Settings target;
};

constexpr uint64_t MAX_WORD_PAGES = 500;
constexpr size_t MAX_PAGE_TEXT_BYTES = 98'304;
// 6 MiB for the whole data URL, prefix and Base64 included. Base64 turns 3 bytes into 4
// characters, so the image itself can have about 4.5 MiB.
constexpr size_t MAX_PAGE_IMAGE_BYTES = 6'291'456;
// 2 MiB for the pages of one session together, not for a single page.
constexpr size_t MAX_STORED_PAGE_MARKDOWN = 2'097'152;
constexpr uint32_t PAGE_OUTPUT_TOKENS = 8192;
constexpr std::chrono::minutes PAGE_TIME_LIMIT{3};
// Matched exactly, comma included; what follows it must be pure Base64.
constexpr std::string_view JPEG_DATA_URL_PREFIX = "data:image/jpeg;base64,";

// What the first locked section of a page request leaves for the request itself.
struct PageRequest {
    std::optional<std::string> stored;  // the page was parsed before: its Markdown
    // This and `target` stay empty when `stored` is set, since no request is sent then.
    std::vector<json::JsonValue> messages;
    Settings target;
};

// Takes a page out of its session's in-flight set on the blocking pool. A task of its own, so
// that it runs also when the request that started it is gone.
asio::awaitable<void> release_page(BlockingRunner run,
                                   std::shared_ptr<Guarded<WordSessionMap>> sessions,
                                   std::string id, uint64_t page) {
    auto step = [sessions = std::move(sessions), id = std::move(id), page]() -> Result<void> {
        auto held = sessions->lock();
        // Nobody waits for this result, so a lock that cannot be had ends the step quietly.
        if (!held)
            return {};
        // The session may have been removed while the request ran. Erasing a page that is no
        // longer in the set does nothing.
        auto found = (*held)->find(id);
        if (found != (*held)->end())
            found->second.pages_in_flight.erase(page);
        return {};
    };
    Result<void> released = co_await run_blocking(run, step);
    (void)released;  // a pool that is shutting down has no session left to free
}

// Takes a page out of its session's in-flight set when the request ends by any way other than
// the final locked section (an aborted task included); the removal runs on the blocking pool.
class PageInFlight {
public:
    PageInFlight(TaskContext tasks, std::shared_ptr<Guarded<WordSessionMap>> sessions,
                 std::string id, uint64_t page)
        : m_tasks(std::move(tasks)),
          m_sessions(std::move(sessions)),
          m_id(std::move(id)),
          m_page(page) {}
    // Moving empties the source's `m_sessions`, so its destructor does nothing and one object
    // alone remains responsible for the page.
    PageInFlight(PageInFlight&&) noexcept = default;
    // Assigning over a guard would lose the page it still holds without releasing it.
    PageInFlight& operator=(PageInFlight&&) = delete;
    // A destructor cannot await, so the release is handed to a new task that takes the lock on the
    // blocking pool.
    ~PageInFlight() {
        if (!m_sessions)
            return;
        m_tasks.spawn(release_page(m_tasks.run_blocking, std::move(m_sessions), m_id, m_page));
    }
    // To be called once the page has been taken out of the set under the lock; the destructor then
    // has nothing to do.
    void dismiss() { m_sessions.reset(); }

private:
    TaskContext m_tasks;
    // Doubles as the guard's state: null after dismiss() or a move means there is no page to
    // release.
    std::shared_ptr<Guarded<WordSessionMap>> m_sessions;
    std::string m_id;
    uint64_t m_page;
};

// The .docx on disk must still be the one that was rendered.
Result<void> check_word_unchanged(const WordParsing& parsing, const WordSession& session) {
    // Reads the file again by the session's project and path and compares SHA-256 hashes, so a
    // difference of a single byte fails, even one that leaves the text as it was. A failed read is
    // passed on as its own error.
    std::string bytes =
        TRY(parsing.read_document(*parsing.workspace, session.project_id, session.path));
    if (sha256_hex(bytes) != session.document_hash)
        return fail(
            std::string("The Word file changed after rendering. Parse it again before using the "
                        "result."));
    return {};
}

// A session of the project, looked up with the sessions' lock held, whose document is still the
// one that was rendered, and its parsed pages assembled.
struct HeldAssembly {
    Guarded<WordSessionMap>::Access held;  // kept while the caller uses the session
    // Points into the map that `held` guards, so it must not be used after `held` is gone.
    const WordSession* session;
    AssembledWordMarkdown assembled;
};

// Fails with the closed workspace's sentence, the lock's, the session look-up's, the changed
// document's or the assembly's. `total_pages` is the count the pages are assembled for; absent,
// the count the session has seen.
Result<HeldAssembly> assemble_unchanged_session(const WordParsing& parsing,
                                                const std::string& project_id,
                                                const std::string& session_id,
                                                std::optional<uint64_t> total_pages) {
    if (!parsing.workspace || !parsing.sessions)
        return fail(std::string(WORKSPACE_CLOSED));
    // Held across the look-up, the reading of the file and the assembly, so no other holder of the
    // lock can change the session between the check and the use of its pages.
    auto held = TRY(parsing.sessions->lock());
    WordSession* session =
        TRY(find_word_parse_session(*held, session_id, project_id, parsing.clock()));
    TRY(check_word_unchanged(parsing, *session));
    // The count falls to 0 when the caller gives none and no page request has set one.
    AssembledWordMarkdown assembled = TRY(assemble_parsed_word_markdown(
        *session, total_pages.value_or(session->total_pages.value_or(0))));
    // The lock moves out together with the pointer and is released when the caller drops the
    // result, not on return from here.
    return HeldAssembly{std::move(held), session, std::move(assembled)};
}

// The folder is removed when the copy is dropped: after rendering, or with the task's frame when
// the task is dropped while a renderer runs (the process layer has killed the renderer's group
// by then).
struct PreparedCopy {
    WordExtraction extraction;
    std::vector<EvidenceKey> evidence_keys;
    WorkFolder folder;
};

}  // namespace

// Tries Word first and LibreOffice only when no PDF appeared. The folder must already hold the
// document copy. File access goes through the blocking pool while the renderer processes are
// awaited, and both renderers get the same time limit.
asio::awaitable<Result<RenderedPdf>> render_document_pdf(std::string folder, RendererSetup setup,
                                                         BlockingRunner run) {
    auto write_step = [folder]() -> Result<void> { return write_render_script(folder); };
    Result<void> written = co_await run_blocking(run, write_step);
    if (!written)
        co_return fail(std::move(written).error());

    std::string pdf_path = join_path(folder, RENDER_OUTPUT);
    ProcessCommand word_command = word_render_command(folder, setup);
    auto word_run = run_document_renderer(std::move(word_command), setup.time_limit);
    Result<void> word_outcome = co_await std::move(word_run);
    (void)word_outcome;  // a failed Word attempt only leads to LibreOffice

    // The file decides, not the outcome of the run: a Word attempt that reported failure but left
    // a PDF still counts as Word's.
    auto exists_step = [pdf_path]() -> Result<bool> { return is_regular_file(pdf_path); };
    Result<bool> word_made_pdf = co_await run_blocking(run, exists_step);
    if (!word_made_pdf)
        co_return fail(std::move(word_made_pdf).error());
    std::string renderer(LIBREOFFICE_RENDERER);
    if (*word_made_pdf) {
        renderer = WORD_RENDERER;
    } else {
        // A command that cannot be built reports its own error, whereas a run that fails is
        // reported with the one fixed sentence.
        Result<ProcessCommand> office_command = libreoffice_command(folder, setup);
        if (!office_command)
            co_return fail(std::move(office_command).error());
        auto office_run = run_document_renderer(std::move(*office_command), setup.time_limit);
        Result<void> office_outcome = co_await std::move(office_run);
        if (!office_outcome)
            co_return fail(std::string(RENDERER_MISSING));
    }

    // Nothing has checked yet that LibreOffice left a file, so a missing PDF shows up here as a
    // read error.
    auto read_step = [folder]() -> Result<std::string> { return read_rendered_pdf(folder); };
    Result<std::string> pdf = co_await run_blocking(run, read_step);
    if (!pdf)
        co_return fail(std::move(pdf).error());
    co_return RenderedPdf{std::move(*pdf), std::move(renderer)};
}

// Reads and hashes the document, returns a matching session if there is one, and otherwise
// extracts, renders and registers a new one. The sessions' lock is taken for the reuse and for the
// registration only, so other sessions stay usable during a long render.
asio::awaitable<Result<WordParseSession>> prepare_word_parse(WordParsing parsing,
                                                             std::string project_id,
                                                             std::string path,
                                                             std::string instructions,
                                                             RendererSetup setup) {
    if (instructions.size() > MAX_WORD_INSTRUCTIONS_BYTES)
        co_return fail(std::string("Keep formatting instructions under 4,000 bytes."));
    if (!parsing.workspace || !parsing.ai_store || !parsing.sessions || parsing.work_folder.empty())
        co_return fail(std::string(WORKSPACE_CLOSED));
    // Refers to the coroutine's own parameter, which lives as long as its frame.
    const BlockingRunner& run = parsing.tasks.run_blocking;

    // Captures by value, so the step holds no reference into this frame while it runs on the pool.
    auto check_step = [workspace = parsing.workspace, store = parsing.ai_store,
                       read_document = parsing.read_document, id = project_id,
                       path]() -> Result<PreparationInputs> {
        std::string bytes = TRY(read_document(*workspace, id, path));
        Settings settings = TRY(load_settings(*workspace));
        Settings target = TRY(resolve_word_parser_endpoint(*store, std::move(settings),
                                                           ProcessEnvironment::of_this_process()));
        return PreparationInputs{std::move(bytes), std::move(target)};
    };
    Result<PreparationInputs> inputs = co_await run_blocking(run, check_step);
    if (!inputs)
        co_return fail(std::move(inputs).error());

    // The key is made from the document hash, endpoint address, model and instructions, so
    // preparing again with the same four can find the earlier session.
    std::string document_hash = sha256_hex(inputs->bytes);
    std::string session_key = word_session_key(document_hash, inputs->target.ai_base_url,
                                               inputs->target.ai_model, instructions);

    // Comes before extraction and rendering, the costly steps that a reused session saves.
    auto reuse_step = [sessions = parsing.sessions, clock = parsing.clock, id = project_id, path,
                       session_key]() -> Result<std::optional<WordParseSession>> {
        auto held = TRY(sessions->lock());
        return reuse_word_session(*held, id, path, session_key, clock());
    };
    Result<std::optional<WordParseSession>> reused = co_await run_blocking(run, reuse_step);
    if (!reused)
        co_return fail(std::move(reused).error());
    if (*reused)
        co_return std::move(**reused);

    // Extraction and scan come before the folder is made, so a document that either one refuses is
    // never written out for a renderer.
    auto copy_step = [bytes = inputs->bytes, root = parsing.work_folder]() -> Result<PreparedCopy> {
        WordExtraction extraction = TRY(extract_word_document(bytes));
        TRY(scan_word_package(bytes));
        WorkFolder folder = TRY(WorkFolder::create(root));
        // O_EXCL makes the creation fail if the name already exists, O_CLOEXEC keeps the
        // descriptor out of the renderer processes, and mode 0600 leaves the copy to its owner.
        auto file = TRY(open_no_follow(join_path(folder.path(), RENDER_DOCUMENT),
                                       O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        TRY(write_all(file.get(), bytes));
        // Built from the extraction before it is moved into the result.
        std::vector<EvidenceKey> keys = word_evidence_keys(extraction);
        return PreparedCopy{std::move(extraction), std::move(keys), std::move(folder)};
    };
    Result<PreparedCopy> copy = co_await run_blocking(run, copy_step);
    if (!copy)
        co_return fail(std::move(copy).error());

    // `copy` stays in this frame and owns the folder until the render has ended.
    auto render = render_document_pdf(copy->folder.path(), std::move(setup), run);
    Result<RenderedPdf> rendered = co_await std::move(render);
    // Runs before the render's result is examined, so the folder goes after a failed render too.
    // Moving it into the step puts the deletion on the blocking pool.
    auto remove_step = [folder = std::move(copy->folder)]() mutable -> Result<void> {
        // The local takes the folder over, so it is removed as the step runs and not later, when
        // the step object is destroyed.
        WorkFolder done = std::move(folder);
        return {};
    };
    Result<void> removed = co_await run_blocking(run, remove_step);
    (void)removed;  // removal errors are ignored
    if (!rendered)
        co_return fail(std::move(rendered).error());

    // The hash, key and target can be moved now because nothing after this point reads them. The
    // session keeps its own target, so its page requests use the endpoint and model its key was
    // made from.
    WordSession session;
    session.project_id = project_id;
    session.path = path;
    session.document_hash = std::move(document_hash);
    session.session_key = std::move(session_key);
    session.pdf = std::move(rendered->pdf);
    session.renderer = std::move(rendered->renderer);
    session.extraction = std::move(copy->extraction);
    session.evidence_keys = std::move(copy->evidence_keys);
    session.target = std::move(inputs->target);
    session.instructions = std::move(instructions);
    auto register_step = [sessions = parsing.sessions, clock = parsing.clock,
                          session = std::move(session)]() mutable -> Result<WordParseSession> {
        auto held = TRY(sessions->lock());
        return register_word_parse_session(*held, std::move(session), clock());
    };
    Result<WordParseSession> registered = co_await run_blocking(run, register_step);
    co_return registered;
}

// Works in three parts: under the lock it checks the session and claims the page, without the lock
// it waits for the model, and under the lock again it stores the reply. The session is looked up
// anew in the last part, as it may be gone after the wait.
asio::awaitable<Result<std::string>> parse_word_page(WordParsing parsing, std::string project_id,
                                                     std::string session_id, uint64_t page,
                                                     uint64_t total_pages, std::string page_text,
                                                     std::string image) {
    if (total_pages < 1 || total_pages > MAX_WORD_PAGES || page < 1 || page > total_pages)
        co_return fail(std::string(
            "Visual parsing supports 1 to 500 pages per document. Split larger documents."));
    // Checked before the image is decoded, so oversized input costs no decoding. Input over the
    // limit is refused, not shortened.
    if (page_text.size() > MAX_PAGE_TEXT_BYTES || image.size() > MAX_PAGE_IMAGE_BYTES)
        co_return fail(
            std::string("This page exceeds the visual input limit. Split or simplify the page; "
                        "no content was truncated."));
    if (!image.starts_with(JPEG_DATA_URL_PREFIX))
        co_return fail(std::string("Expected a rendered JPEG page."));
    {
        // Decoded only for the check; the request carries the original data URL. The block ends
        // before the first await, so the decoded bytes are not kept through the wait.
        auto decoded =
            decode_strict_base64(std::string_view(image).substr(JPEG_DATA_URL_PREFIX.size()));
        if (!decoded)
            co_return fail(std::string("Invalid page image."));
        // A JPEG file begins with these three bytes; a correct prefix on the data URL does not
        // show what the data is.
        if (decoded->size() < 3 || !decoded->starts_with("\xFF\xD8\xFF"))
            co_return fail(std::string("Invalid rendered JPEG page."));
    }

    if (!parsing.sessions)
        co_return fail(std::string(WORKSPACE_CLOSED));
    const BlockingRunner& run = parsing.tasks.run_blocking;
    auto before_step = [sessions = parsing.sessions, clock = parsing.clock, project = project_id,
                        id = session_id, page, total_pages, page_text,
                        image]() -> Result<PageRequest> {
        auto held = TRY(sessions->lock());
        SessionInstant now = clock();
        WordSession* session = TRY(find_word_parse_session(*held, id, project, now));
        // The first request fixes the count for the session, and a later one with another count is
        // refused.
        if (session->total_pages && *session->total_pages != total_pages)
            return fail(std::string("The page count changed. Prepare the document again."));
        session->total_pages = total_pages;
        // Answered before the busy check, so a client that resumes gets its finished pages at once
        // and without another model call.
        if (auto stored = session->pages.find(page); stored != session->pages.end())
            return PageRequest{stored->second, {}, {}};
        if (session->busy())
            return fail(std::string(
                "A page is already being analysed. Wait for it to finish, then resume."));
        // Built under the lock because it reads the session. The target is copied, since the
        // session may disappear during the wait.
        PageRequest request{std::nullopt,
                            build_word_page_request(*session, page, total_pages, page_text, image),
                            session->target};
        // In the same locked section as the busy check, so two requests cannot both find the
        // session free and claim a page.
        session->pages_in_flight.insert(page);
        session->last_used = now;
        return request;
    };
    Result<PageRequest> request = co_await run_blocking(run, before_step);
    if (!request)
        co_return fail(std::move(request).error());
    // No page was claimed on this path, so it returns before the guard exists.
    if (request->stored)
        co_return std::move(*request->stored);

    // Made only after the claim succeeded. A guard made earlier would, when this request is
    // refused as busy, free a page that another request holds.
    PageInFlight in_flight(parsing.tasks, parsing.sessions, session_id, page);
    CompletionServices services = keyring_completion_services(run);
    // The reply may take 8192 output tokens and three minutes.
    std::optional<CompletionLimits> limits = CompletionLimits{PAGE_OUTPUT_TOKENS, PAGE_TIME_LIMIT};
    auto completion = request_chat_completion(
        std::move(request->target), std::move(request->messages), limits, std::move(services));
    CompletionOutcome reply = co_await std::move(completion);

    // The guard travels with the step: a step that never runs still frees the page.
    auto after_step = [sessions = parsing.sessions, clock = parsing.clock, project = project_id,
                       id = session_id, page, reply = std::move(reply),
                       in_flight = std::move(in_flight)]() mutable -> Result<std::string> {
        auto held = TRY(sessions->lock());
        SessionInstant now = clock();
        // Looks in the map directly instead of through find_word_parse_session, which can fail;
        // the page is thus freed in this locked section whatever the checks below decide.
        if (auto entry = held->find(id); entry != held->end())
            entry->second.pages_in_flight.erase(page);
        // Not reached when the lock fails above; the guard then still releases the page through
        // its own task.
        in_flight.dismiss();
        WordSession* session = TRY(find_word_parse_session(*held, id, project, now));
        // Set before the reply is examined, so a failed page also counts as use of the session.
        session->last_used = now;
        // The session's pages are untouched on this path, so the same page can be requested again.
        if (!reply)
            return fail("Page " + std::to_string(page) +
                        " could not be parsed: " + reply.error().message +
                        " Check the vision model or retry; completed pages are retained.");
        std::string markdown = strip_page_fence(*reply);
        // Starts with the new page and adds the stored ones, and the page is kept only if the sum
        // fits. With 2,000,000 bytes stored, a page of 100,000 is refused because 2,100,000
        // exceeds 2,097,152.
        size_t stored = markdown.size();
        for (const auto& [number, text] : session->pages)
            stored += text.size();
        if (stored > MAX_STORED_PAGE_MARKDOWN)
            return fail(
                std::string("Parsed Markdown exceeds 2 MiB. Split the document; no partial "
                            "document was attached."));
        // A repeated request for this page now gets this text from the first locked section.
        session->pages[page] = markdown;
        return markdown;
    };
    Result<std::string> stored = co_await run_blocking(run, after_step);
    co_return stored;
}

// Runs straight through without awaiting: it reads the file again and holds the sessions' lock
// until it returns.
Result<WordDocumentResult> complete_word_parse(const WordParsing& parsing,
                                               const std::string& project_id,
                                               const std::string& session_id,
                                               uint64_t total_pages) {
    HeldAssembly found =
        TRY(assemble_unchanged_session(parsing, project_id, session_id, total_pages));
    // The path is copied from the session while `found` still holds the lock; the assembled text
    // is moved out.
    return WordDocumentResult{std::move(found.assembled.markdown), "docx", found.session->path,
                              std::move(found.assembled.warnings)};
}

// Takes no page count and relies on the one the page requests set in the session.
Result<SourcePreparation> file_word_parse(const WordParsing& parsing, const std::string& project_id,
                                          const std::string& session_id,
                                          const FileParsedWord& file) {
    HeldAssembly found =
        TRY(assemble_unchanged_session(parsing, project_id, session_id, std::nullopt));
    // The callback runs with the sessions' lock still held, which keeps the session's path valid
    // while it is used. Its result, error included, is returned as it is.
    return file(*parsing.workspace, found.session->path, found.assembled.markdown,
                found.assembled.warnings);
}

}  // namespace quillet::word
