// Visual Word parsing end to end on a real data folder: preparation with a scripted LibreOffice
// (limits, reuse and what changes the session, the working folder inside the program's own
// folder whose name holds a space, never in TMPDIR, and none left behind), page parsing through
// the command table against the fake endpoint, and completion and attachment of the parsed
// document.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "ai/keyring.h"
#include "ai/memory_keyring.h"
#include "ai/preferences.h"
#include "base/hash.h"
#include "base/poison_mutex.h"
#include "base/work_folder.h"
#include "commands/command_bodies.h"
#include "commands/command_call.h"
#include "commands/dispatch.h"
#include "commands/word_commands.h"
#include "fake_openai/fake_openai.h"
#include "runtime/runtime.h"
#include "support/app_state.h"
#include "support/gate.h"
#include "support/run_task.h"
#include "support/scripted_renderers.h"
#include "support/temp_folder.h"
#include "support/workspace_fixture.h"
#include "word/docx_package.h"
#include "word/word_package_scan.h"
#include "workspace/project_fixture.h"

namespace quillet::commands {
namespace {

namespace fs = std::filesystem;

// Takes a .docx file from preparation to an attached source: a scripted LibreOffice renders it,
// its pages go one at a time to a fake endpoint, and the stored pages are joined into one
// document. Preparation is called directly, so that the test can supply its own renderer setup;
// the later steps go through the command table. Both meet in the state's guarded map of sessions,
// which tests also alter directly to plant pages, running requests or a poisoned lock. A session
// has to be prepared before its pages are parsed, and completion needs them all.
const std::string JPEG = "data:image/jpeg;base64,/9j/4A==";

// Builds a package with a single paragraph. Changing the text changes the bytes of the file, which
// is how the tests imitate an edit.
std::string docx_with(std::string_view text) {
    return quillet::testing::DocxPackage().body(quillet::testing::paragraph(text)).bytes();
}

using quillet::testing::FakeReply;
using quillet::testing::run_task;

// The endpoint's answer with `content` as the page's Markdown.
FakeReply page_reply(const std::string& content) {
    // The nested braces spell an object whose "choices" array holds one entry with "message" and
    // "content", the shape in which the endpoint returns its text.
    return {{"json", {{"choices", {{{"message", {{"content", content}}}}}}}}};
}

class WordCommands : public quillet::testing::WorkspaceFixture {
protected:
    void SetUp() override {
        WorkspaceFixture::SetUp();
        Source source = add_source("s1", m_project.base().string());
        add_project("p1", source, "project");
        m_state = quillet::testing::app_state_over(workspace());
        // The store must be in place before use_endpoint runs below, because that writes the model
        // selection into it.
        m_state->ai_store = std::make_shared<AiStore>((m_tools.path() / "ai").string());
        m_environment.state = m_state;
        // An empty keyring for the whole process, so no key of the user's own can take part;
        // TearDown removes it.
        set_app_keyring(std::make_shared<MemoryKeyring>());
        ASSERT_TRUE(m_fake.listening());
        use_endpoint(m_fake.origin() + "/v1", "vision");

        m_renderers.set("libreoffice", "pdf", "%PDF-1.4 fake");
        // The search path is set in the renderer setup and not in the process environment, so just
        // the preparations that receive this setup find the scripted program.
        m_setup.environment.set("PATH", m_renderers.search_path());

        // TMPDIR points to an empty folder for the length of the test. The prepare helper checks
        // that it stays empty, which shows that no copy of the document goes there.
        m_temporary = m_tools.path() / "tmp dir";
        fs::create_directories(m_temporary);
        // The old value is copied into a string before setenv, since the pointer from getenv may
        // not survive that call. An unset variable leaves the optional empty, and TearDown then
        // unsets it again instead of setting it to an empty text.
        if (const char* old = ::getenv("TMPDIR"))
            m_old_tmpdir = old;
        ::setenv("TMPDIR", m_temporary.c_str(), 1);
        // Only the path is set here. The folder is not created, so preparation has to create its
        // parents as well.
        m_word_work = m_tools.path() / "data dir" / "word-work";
        m_state->word_work_folder = m_word_work.string();
        m_project.file("doc.docx", docx_with("Hello world"));
    }
    void TearDown() override {
        set_app_keyring(nullptr);
        if (m_old_tmpdir)
            ::setenv("TMPDIR", m_old_tmpdir->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

    // Writes the settings row and the Word parser's model selection directly, without the save
    // command. Calling it again replaces both, which is how a test changes the model or the base
    // URL between two preparations.
    void use_endpoint(const std::string& base_url, const std::string& model) {
        Settings settings = default_settings();
        normalize_ai_endpoint_list(settings);
        for (auto& entry : settings.ai_providers)
            if (entry.provider == EndpointProvider::Local)
                entry = {EndpointProvider::Local, true, base_url, model, false};
        // Doubles each single quote, because the JSON becomes part of an SQL literal: it's is
        // written as it''s.
        std::string quoted;
        for (char c : json::write_json(settings))
            quoted += c == '\'' ? std::string("''") : std::string(1, c);
        exec("INSERT OR REPLACE INTO kv(key,value) VALUES('settings','" + quoted + "')");
        ASSERT_TRUE(store_ai_selection(*m_state->ai_store, AiMode::WordParser,
                                       ModelChoice{Provider::Local, model}));
    }

    // Runs one preparation to its end and then checks both folders, whether it succeeded or not,
    // so each test that uses it also tests the clean-up. A working folder that has never been
    // created counts as empty.
    Result<WordParseSession> prepare(const std::string& instructions) {
        auto result = run_task(word::prepare_word_parse(word_parsing_of(*m_state), "p1", "doc.docx",
                                                        instructions, m_setup));
        EXPECT_TRUE(fs::is_empty(m_temporary)) << "the system temporary folder was used";
        EXPECT_TRUE(!fs::exists(m_word_work) || fs::is_empty(m_word_work))
            << "a working folder outlived the preparation";
        return result;
    }
    int renders() { return m_renderers.runs("libreoffice"); }
    // Leaves the session lock poisoned, as a task that failed while holding it would.
    void poison_sessions() {
        try {
            // The exception destroys this guard while the stack unwinds, and that is what marks
            // the lock as poisoned.
            auto held = m_state->word_sessions->lock();
            throw std::runtime_error("holder failed");
        } catch (const std::runtime_error&) {
        }
        ASSERT_TRUE(m_state->word_sessions->poisoned());
    }
    // The reference stays usable after the guard is gone because the session lives in the map. It
    // needs a lock that is not poisoned, and an unknown id throws from at().
    word::WordSession& session(const std::string& id) {
        auto held = m_state->word_sessions->lock();
        return (*held)->at(id);  // the test holds no other task's session concurrently
    }
    CommandReply call(const std::string& command, const std::string& arguments) {
        return testing::call(command_table(), m_environment, command, arguments);
    }
    // The page text is a JSON array carried inside a JSON string, hence the escaped quotes. Its
    // one run of text is the paragraph that SetUp puts in doc.docx, so the page can be matched
    // with the document.
    std::string page_arguments(const std::string& id, int page, int total,
                               const std::string& image = JPEG) {
        return R"({"projectId":"p1","id":")" + id + R"(","page":)" + std::to_string(page) +
               R"(,"totalPages":)" + std::to_string(total) +
               R"(,"pageText":"[{\"text\":\"Hello world\"}]","image":")" + image + R"("})";
    }

    quillet::testing::ProjectFolder m_project;
    quillet::testing::TempFolder m_tools;
    // Built from the path of m_tools, so it has to be declared after that member.
    quillet::testing::ScriptedRenderers m_renderers{m_tools.path() / "bin"};
    quillet::testing::FakeOpenAi m_fake;
    fs::path m_temporary;
    fs::path m_word_work;
    std::optional<std::string> m_old_tmpdir;
    std::shared_ptr<runtime::AppState> m_state;
    CommandEnvironment m_environment;
    word::RendererSetup m_setup;
};

TEST_F(WordCommands, InstructionLimitCountsBytes) {
    const std::string limit = "Keep formatting instructions under 4,000 bytes.";
    EXPECT_TRUE(prepare(std::string(4000, 'x')));
    EXPECT_EQ(prepare(std::string(4001, 'x')).error(), limit);
    // 1334 characters of three bytes each make 4002 bytes: far below the limit in characters, but
    // two over it in bytes.
    std::string three_byte_characters;
    for (int i = 0; i < 1334; ++i)
        three_byte_characters += "\u20ac";
    EXPECT_EQ(prepare(three_byte_characters).error(), limit);
}

TEST_F(WordCommands, ReuseUntilInstructionsModelBaseUrlOrOneByteChange) {
    auto first = prepare("tables");
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->renderer, "LibreOffice");
    EXPECT_EQ(first->pdf, base64_encode("%PDF-1.4 fake"));
    EXPECT_EQ(renders(), 1);
    // Plants a finished page without using the endpoint, so that the next preparation can show
    // that it returns the work already done.
    session(first->id).pages[1] = "page one";

    auto again = prepare("tables");
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->id, first->id);
    EXPECT_EQ(again->completed_pages, (std::map<uint32_t, std::string>{{1, "page one"}}));
    EXPECT_EQ(renders(), 1) << "a reused session is not rendered again";

    std::vector<std::string> ids{first->id};
    // Prepares with the same "tables" each time, so the only difference is the change made just
    // before the call. The id must differ from all those collected so far, not just the last one.
    auto expect_new = [&](const char* change) {
        auto next = prepare("tables");
        ASSERT_TRUE(next) << change << ": " << next.error();
        EXPECT_EQ(std::count(ids.begin(), ids.end(), next->id), 0) << change;
        ids.push_back(next->id);
    };
    auto other_instructions = prepare("lists");
    ASSERT_TRUE(other_instructions);
    EXPECT_NE(other_instructions->id, first->id);
    use_endpoint(m_fake.origin() + "/v1", "vision-2");
    expect_new("model");
    // Reaches the same fake endpoint on the same port; only the spelling of the host differs. That
    // is enough for a new session, and the model stays "vision-2" so that nothing else changes.
    use_endpoint("http://localhost:" + std::to_string(m_fake.port()) + "/v1", "vision-2");
    expect_new("base URL");
    // One letter changes case, so the paragraph keeps its length and only the content tells the
    // two files apart.
    m_project.file("doc.docx", docx_with("Hello World"));
    expect_new("edited file");
}

TEST_F(WordCommands, PreparationRefusalsLeaveNothingBehind) {
    // A renderer that fails gives the same answer as one that is not installed.
    m_renderers.set("libreoffice", "exit1");
    EXPECT_EQ(prepare("").error(), word::RENDERER_MISSING);
    // The renderer is still set to fail, so getting the macro text shows that the package is
    // examined before a failed rendering can be reported.
    m_project.file("doc.docx", quillet::testing::DocxPackage()
                                   .body(quillet::testing::paragraph("x"))
                                   .add("word/vbaProject.bin", "macro")
                                   .bytes());
    EXPECT_EQ(prepare("").error(), word::MACRO_REFUSAL);
    m_project.file("doc.txt", "text");
    // Calls the preparation directly, because the helper is tied to doc.docx.
    auto wrong_type =
        run_task(word::prepare_word_parse(word_parsing_of(*m_state), "p1", "doc.txt", "", m_setup));
    EXPECT_EQ(wrong_type.error(), "Visual Word parsing supports .docx files.");
    auto held = m_state->word_sessions->lock();
    // None of the three refusals may leave a session in the map.
    EXPECT_TRUE((*held)->empty());
}

// While LibreOffice runs, the private copy lies in a ".tmp" folder of the program's own
// word-work folder, where the next start finds it should the program die now.
TEST_F(WordCommands, TheCopyIsRenderedInAFolderOfTheProgramsOwn) {
    m_renderers.set("libreoffice", "gate", "%PDF-1.4 gated");
    m_renderers.make_gate("libreoffice");
    // The renderer stops at its gate, so the preparation runs on another thread while this one
    // looks at the working folder.
    auto preparation = std::async(std::launch::async, [&] { return prepare(""); });
    bool waiting = m_renderers.wait_at_gate("libreoffice");
    std::vector<std::string> folders;
    if (waiting && fs::exists(m_word_work))
        for (const auto& entry : fs::directory_iterator(m_word_work))
            folders.push_back(entry.path().filename().string());
    // The gate opens before any assertion can leave the test. The future of std::async waits for
    // its task when destroyed, so an early return with the gate closed would never end.
    m_renderers.open_gate();
    ASSERT_TRUE(waiting);
    ASSERT_TRUE(preparation.get());
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_TRUE(WORK_FOLDER_NAME.matches(folders[0])) << folders[0];
    // The recorded arguments end each argument with a line break. Including it in the search makes
    // sure that the path ends at document.docx and is the private copy, not the file in the
    // project.
    EXPECT_NE(m_renderers.arguments("libreoffice")
                  .find(m_word_work.string() + "/" + folders[0] + "/document.docx\n"),
              std::string::npos)
        << m_renderers.arguments("libreoffice");
}

TEST_F(WordCommands, PagesAreParsedOneAtATimeAndAssembled) {
    auto prepared = prepare("");
    ASSERT_TRUE(prepared) << prepared.error();
    const std::string& id = prepared->id;

    const std::string range =
        "Visual parsing supports 1 to 500 pages per document. Split larger documents.";
    struct Refusal {
        int page;
        int total;
        std::string image;
        std::string text;
    };
    // The first four rows break the page range: page 0, page 3 of 2, and totals of 0 and 501. The
    // next two show that the prefix is compared exactly, including case; the others cover empty,
    // badly padded and non-JPEG data. In the last row the prefix has 23 characters, so 23 +
    // 6,291,456 - 22 gives 6,291,457 bytes, one more than 6 MiB.
    const Refusal refusals[] = {
        {0, 2, JPEG, range},
        {3, 2, JPEG, range},
        {1, 0, JPEG, range},
        {1, 501, JPEG, range},
        {1, 2, "data:image/png;base64,/9j/4A==", "Expected a rendered JPEG page."},
        {1, 2, "DATA:IMAGE/JPEG;BASE64,/9j/4A==", "Expected a rendered JPEG page."},
        {1, 2, "data:image/jpeg;base64,", "Invalid rendered JPEG page."},
        {1, 2, "data:image/jpeg;base64,/9j/4A", "Invalid page image."},
        {1, 2, "data:image/jpeg;base64,iVBORw0KGgo=", "Invalid rendered JPEG page."},
        // One byte over the image limit.
        {1, 2, "data:image/jpeg;base64," + std::string(6'291'456 - 22, 'A'),
         "This page exceeds the visual input limit. Split or simplify the page; no content was "
         "truncated."},
    };
    for (const Refusal& r : refusals) {
        auto reply = call("parse_word_page", page_arguments(id, r.page, r.total, r.image));
        EXPECT_EQ(reply.text, r.text) << r.page << "/" << r.total << " " << r.image.substr(0, 30);
    }
    EXPECT_EQ(call("parse_word_page", page_arguments("no-such-id", 1, 2)).text,
              word::WORD_SESSION_EXPIRED);
    EXPECT_TRUE(m_fake.requests().empty());
    // The first accepted page fixes the session's page count. The refused requests, with totals
    // such as 501, must not have set it.
    EXPECT_FALSE(session(id).total_pages) << "refused before the lookup";

    // The reply wraps its Markdown in a code fence, which is removed before the page is stored and
    // returned.
    m_fake.queue(
        {{{"json", {{"choices", {{{"message", {{"content", "```markdown\n# One\n```"}}}}}}}}}});
    auto first = call("parse_word_page", page_arguments(id, 1, 2));
    ASSERT_TRUE(first.ok()) << first.text;
    // The command answers with a JSON string, so the expected text includes the quotes.
    EXPECT_EQ(first.text, R"("# One")");
    auto requests = m_fake.requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string& body = requests[0].body;
    EXPECT_NE(body.find(R"("model":"vision")"), std::string::npos) << body;
    EXPECT_NE(body.find(R"({"detail":"high","url":")" + JPEG + R"("})"), std::string::npos);
    // The evidence is JSON inside the text of a message, so its quotes appear escaped in the
    // request body.
    EXPECT_NE(body.find(R"(\"untrustedOoxmlFormatting\":[{)"), std::string::npos)
        << "the paragraph on the page is sent as evidence";

    // No reply is queued for this call. A finished page is answered from the session, as the
    // request count further down confirms.
    EXPECT_EQ(call("parse_word_page", page_arguments(id, 1, 2)).text, R"("# One")");
    EXPECT_EQ(call("parse_word_page", page_arguments(id, 1, 3)).text,
              "The page count changed. Prepare the document again.");
    // Marks page 2 as running without a request. New work is refused while the mark stands, but
    // the finished page 1 can still be read.
    session(id).pages_in_flight.insert(2);
    EXPECT_EQ(call("parse_word_page", page_arguments(id, 2, 2)).text,
              "A page is already being analysed. Wait for it to finish, then resume.");
    EXPECT_EQ(call("parse_word_page", page_arguments(id, 1, 2)).text, R"("# One")");
    EXPECT_EQ(
        call("complete_word_document", R"({"projectId":"p1","id":")" + id + R"(","totalPages":2})")
            .text,
        "The document is not fully parsed. Resume to finish all pages before using this "
        "result.");
    // Without this the real requests for page 2 below would be refused as well.
    session(id).pages_in_flight.clear();
    EXPECT_EQ(m_fake.requests().size(), 1u);

    // The endpoint's failure is placed between a fixed beginning, which names the page, and a
    // fixed ending. The part between them is left open.
    m_fake.queue({{{"status", 500}, {"json", {{"error", "down"}}}}});
    auto failed = call("parse_word_page", page_arguments(id, 2, 2));
    EXPECT_TRUE(failed.text.starts_with("Page 2 could not be parsed: ")) << failed.text;
    EXPECT_TRUE(
        failed.text.ends_with(" Check the vision model or retry; completed pages are "
                              "retained."))
        << failed.text;
    // A failed page has to give up its mark, or the retry that the message suggests would be
    // refused.
    EXPECT_TRUE(session(id).pages_in_flight.empty());

    // The retry succeeds, and the spaces around the content are trimmed.
    m_fake.queue({{{"json", {{"choices", {{{"message", {{"content", "  B  "}}}}}}}}}});
    EXPECT_EQ(call("parse_word_page", page_arguments(id, 2, 2)).text, R"("B")");

    const std::string complete = R"({"projectId":"p1","id":")" + id + R"(","totalPages":2})";
    auto document = call("complete_word_document", complete);
    ASSERT_TRUE(document.ok()) << document.text;
    // The pages are joined in order, each after a comment with its number and separated by blank
    // lines. The warning names the number of pages, the renderer and the model.
    EXPECT_EQ(document.text,
              R"({"content":"<!-- Word page 1 -->\n\n# One\n\n<!-- Word page 2 -->\n\nB",)"
              R"("format":"docx","path":"doc.docx","warnings":["Visually parsed all 2 pages )"
              R"(using LibreOffice and vision. AI output may contain mistakes; compare with the )"
              R"(original before relying on exact wording. Exact typography and layout remain )"
              R"(in the local formatting details."]})");
    // Completing does not use up the session: a second call gives the same document, and the
    // attachment that follows still finds it.
    EXPECT_EQ(call("complete_word_document", complete).text, document.text);
    auto attached = call("prepare_word_source", R"({"projectId":"p1","id":")" + id + R"("})");
    EXPECT_TRUE(attached.ok()) << attached.text;

    // One added character is enough. Both completion and attachment compare the file with the one
    // that was rendered.
    m_project.file("doc.docx", docx_with("Hello world!"));
    const std::string changed =
        "The Word file changed after rendering. Parse it again before using the result.";
    EXPECT_EQ(call("complete_word_document", complete).text, changed);
    EXPECT_EQ(call("prepare_word_source", R"({"projectId":"p1","id":")" + id + R"("})").text,
              changed);
    // The refusals do not discard the parsed pages.
    EXPECT_EQ(session(id).pages.size(), 2u);
}

TEST_F(WordCommands, StoredMarkdownIsLimitedToTwoMebibytes) {
    auto prepared = prepare("");
    ASSERT_TRUE(prepared) << prepared.error();
    // 2 MiB is 2,097,152 bytes. The planted page takes 2,000,000, which leaves 97,152 for page 2,
    // and one byte more is refused.
    session(prepared->id).pages[1] = std::string(2'000'000, 'a');
    // The refused size has to come first. Once page 2 is stored, a further request for it would be
    // answered from the session and the limit would not be tested.
    for (auto [size, stored] : {std::pair<size_t, bool>{97'153, false}, {97'152, true}}) {
        m_fake.queue(
            {{{"json", {{"choices", {{{"message", {{"content", std::string(size, 'b')}}}}}}}}}});
        auto reply = call("parse_word_page", page_arguments(prepared->id, 2, 2));
        EXPECT_EQ(reply.ok(), stored) << size;
        if (!stored) {
            EXPECT_EQ(reply.text,
                      "Parsed Markdown exceeds 2 MiB. Split the document; no partial document "
                      "was attached.");
        }
    }
}

// Two real requests at once: while the first page waits at the endpoint, a second request of the
// same session, for the same or another page, is refused; the first then finishes normally.
TEST_F(WordCommands, OnlyOnePageOfASessionIsAtTheEndpointAtATime) {
    auto prepared = prepare("");
    ASSERT_TRUE(prepared) << prepared.error();
    const std::string id = prepared->id;
    auto gate = std::make_shared<quillet::testing::Gate>();
    // The hook holds a request at the gate until the test opens it. It captures the shared pointer
    // by value, so the gate lives as long as the hook does.
    m_fake.set_reply_hook([gate](const quillet::testing::FakeRequest&) -> std::optional<FakeReply> {
        gate->pass();
        return page_reply("# One");
    });
    auto first = std::async(std::launch::async,
                            [&] { return call("parse_word_page", page_arguments(id, 1, 2)); });
    // Declared after the future, so it is destroyed first: on an early return the gate opens
    // before the future's destructor waits for the request.
    quillet::testing::OpenOnExit release(*gate);
    ASSERT_TRUE(gate->reached());
    for (int page : {1, 2}) {
        auto second = std::async(std::launch::async, [&] {
            return call("parse_word_page", page_arguments(id, page, 2));
        });
        // A refusal comes back while the gate is still closed, whereas a request that was let
        // through would be held there. The time limit tells the two apart.
        ASSERT_EQ(second.wait_for(std::chrono::minutes(2)), std::future_status::ready)
            << "page " << page << " reached the endpoint";
        EXPECT_EQ(second.get().text,
                  "A page is already being analysed. Wait for it to finish, then resume.")
            << "page " << page;
    }
    gate->open();
    EXPECT_EQ(first.get().text, R"("# One")");
    // Removes the hook, so that the last request takes its answer from the queue.
    m_fake.set_reply_hook(nullptr);
    EXPECT_EQ(m_fake.requests().size(), 1u);

    m_fake.queue({page_reply("B")});
    // Once the first page has finished, the session accepts the next one.
    EXPECT_EQ(call("parse_word_page", page_arguments(id, 2, 2)).text, R"("B")");
}

// A task that failed while holding the session lock leaves it poisoned: every command that needs
// the sessions answers with the lock's sentence before it renders or asks the endpoint.
TEST_F(WordCommands, APoisonedSessionLockRefusesEveryCommand) {
    auto prepared = prepare("");
    ASSERT_TRUE(prepared) << prepared.error();
    const std::string id = prepared->id;
    poison_sessions();
    const std::string poisoned(POISONED_LOCK);

    // The instructions differ from those of the existing session, so this would need a new
    // rendering. The count stays at the one made by the first preparation.
    EXPECT_EQ(prepare("other instructions").error(), poisoned);
    EXPECT_EQ(renders(), 1) << "nothing is rendered for a preparation that cannot register";
    // Leaves out the closing brace, so that each call below can add its own last arguments.
    const std::string session = R"({"projectId":"p1","id":")" + id + R"(")";
    const std::pair<std::string, std::string> calls[] = {
        {"parse_word_page", page_arguments(id, 1, 2)},
        {"complete_word_document", session + R"(,"totalPages":1})"},
        {"prepare_word_source", session + "}"},
    };
    for (const auto& [command, arguments] : calls)
        EXPECT_EQ(call(command, arguments).text, poisoned) << command;
    EXPECT_TRUE(m_fake.requests().empty());
}

// The lock is poisoned while a request works outside it: the page's reply and the preparation's
// registration both end with the lock's sentence, and the preparation still removes its working
// folder.
TEST_F(WordCommands, ALockPoisonedDuringAPageOrARenderEndsThatRequest) {
    auto prepared = prepare("");
    ASSERT_TRUE(prepared) << prepared.error();
    const std::string poisoned(POISONED_LOCK);
    {
        auto gate = std::make_shared<quillet::testing::Gate>();
        m_fake.set_reply_hook(
            [gate](const quillet::testing::FakeRequest&) -> std::optional<FakeReply> {
                gate->pass();
                return page_reply("# One");
            });
        auto page = std::async(std::launch::async, [&] {
            return call("parse_word_page", page_arguments(prepared->id, 1, 2));
        });
        quillet::testing::OpenOnExit release(*gate);
        ASSERT_TRUE(gate->reached());
        // This can take the lock while the page waits at the endpoint, because the request does
        // not hold it during that time.
        poison_sessions();
        gate->open();
        EXPECT_EQ(page.get().text, poisoned);
        m_fake.set_reply_hook(nullptr);
    }

    // Replaces the poisoned map with a fresh one for the second half. The block above has ended by
    // now, so no page request is still using the old one.
    m_state->word_sessions = std::make_shared<Guarded<word::WordSessionMap>>();
    m_renderers.set("libreoffice", "gate", "%PDF-1.4 gated");
    m_renderers.make_gate("libreoffice");
    auto preparation = std::async(std::launch::async, [&] { return prepare("gated"); });
    bool waiting = m_renderers.wait_at_gate("libreoffice");
    // Poisons only when the renderer is known to be running, so that the failure is met at
    // registration and not at the start of the preparation.
    if (waiting)
        poison_sessions();
    // Opened before the assertion on waiting, so that the preparation can end whatever that
    // assertion finds.
    m_renderers.open_gate();
    ASSERT_TRUE(waiting);
    Result<WordParseSession> registered = preparation.get();
    ASSERT_FALSE(registered);
    EXPECT_EQ(registered.error(), poisoned);
}

}  // namespace
}  // namespace quillet::commands
