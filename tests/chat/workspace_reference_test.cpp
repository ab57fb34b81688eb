// The workspace reference over a real workspace: project folders on disk, the real index, the
// real exclusion rules and document reader. Only the index search is wrapped, to count calls.
#include "chat/workspace_reference.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/json_codec.h"
#include "indexing/index_fixture.h"

namespace quillet::testing {
namespace {

TEST(ReferenceBuffer, ARecordIsTakenWhileTheBufferStaysUnder28000Bytes) {
    // The keys are given as b, a but written as a, b, so the same record gives the same bytes
    // whatever order it was built in.
    const json::JsonValue record = json::JsonValue::object(
        {{"b", json::JsonValue::boolean(true)}, {"a", json::JsonValue::string("x")}});
    const std::string line = R"({"a":"x","b":true})";
    // Buffer plus record at 27,999 bytes is taken (28,000 with the line feed); at 28,000 not.
    struct Case {
        size_t filled;
        bool taken;
    };
    // The record is 18 bytes long, so a buffer of 27,981 bytes takes it and one of 27,982 does
    // not.
    for (const Case& c : {Case{27999 - line.size(), true}, Case{28000 - line.size(), false}}) {
        std::string buffer(c.filled, '.');
        EXPECT_EQ(append_catalog_line(buffer, record), c.taken) << c.filled;
        // A refused record leaves the buffer exactly as it was: no partial line and no stray line
        // feed.
        EXPECT_EQ(buffer,
                  c.taken ? std::string(c.filled, '.') + line + "\n" : std::string(c.filled, '.'));
    }
}

// The window opens up to 160 bytes before the match and is at most 600 bytes long. Both ends are
// moved to whole UTF-8 characters, since half a character would spoil the JSON text it is put
// into.
TEST(ReferenceExcerpt, TheWindowStartsBeforeTheMatchOnACharacterBoundary) {
    const std::string lead(200, 'a');
    struct Case {
        const char* name;
        std::string text;
        std::string word;
        std::optional<std::string> excerpt;
    };
    // In the second case 160 + 6 + 434 makes the full 600 bytes. In the third the match is at byte
    // 161, so the start would be byte 1, inside the two-byte "é", and goes back to 0. In the
    // fourth the text before "éé" is 599 bytes, so the first "é" would cross the limit and is left
    // out. The Unicode-only match gives its line without the carriage return.
    const std::vector<Case> cases{
        {"a match near the start begins at the start", "# Budget\nline", "budget",
         "# Budget\nline"},
        {"160 bytes before the match", lead + "Target" + std::string(700, 'z'), "target",
         std::string(160, 'a') + "Target" + std::string(434, 'z')},
        // The 160th byte before the match is the second byte of "é": the window takes all of it.
        {"the start moves back over a split character", "é" + std::string(159, 'b') + "word",
         "word", "é" + std::string(159, 'b') + "word"},
        {"the 600-byte cut keeps whole characters", "word" + std::string(595, 'c') + "éé", "word",
         "word" + std::string(595, 'c')},
        {"a Unicode-only match takes its line", "first\r\nÉCOLE primaire\r\nlast", "école",
         "ÉCOLE primaire"},
        {"no line holds the word", "nothing here", "word", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(excerpt_around(c.text, c.word), c.excerpt) << c.name;
}

// Runs the builder on a real workspace and records each word it searches for. Tests write files
// first, call index() when a search has to find them, and use update() for fields that the
// fixture's helpers do not set.
class WorkspaceReference : public IndexFixture {
protected:
    // Rewrites a project's stored record.
    void update(const std::string& id, const std::function<void(Project&)>& change) {
        // A failed ASSERT here leaves only this helper; the test that called it goes on with the
        // failure recorded.
        auto database = lock_database(workspace());
        ASSERT_TRUE(database);
        auto json = (*database)->query_text("SELECT json FROM projects WHERE id=?1", id);
        ASSERT_TRUE(json && json->has_value());
        auto project = json::read_json<Project>(**json);
        ASSERT_TRUE(project) << project.error();
        change(*project);
        // Only the json column is rewritten; the other columns of the row keep what they held.
        auto done = (*database)->run("UPDATE projects SET json=?2 WHERE id=?1", id,
                                     json::write_json(*project));
        ASSERT_TRUE(done) << done.error();
    }

    // Folds success and failure into one string, so a test can compare either with a single
    // expectation. The "error: " prefix keeps a failure from passing as a reference.
    std::string reference(const std::optional<std::string>& project_id, const std::string& prompt,
                          IncludeOverview overview, const std::vector<std::string>& scope = {}) {
        // The word is noted before the real search runs, so a search that fails or finds nothing
        // is still counted.
        ReferenceSearch counted = [this](std::string_view word) {
            m_searches.emplace_back(word);
            return index_reference_search(workspace())(word);
        };
        auto built =
            build_workspace_reference(workspace(), project_id, prompt, overview, scope, counted);
        return built ? *built : "error: " + built.error();
    }

    // Search sees files as they were at the last refresh, so this has to come after the writes
    // that a test wants found.
    void index() {
        auto done = refresh(IndexForce::Full);
        ASSERT_TRUE(done) << done.error();
    }

    // Words in the order searched, over all reference() calls of one test. It is not cleared
    // between calls, so a check covers everything since the test began.
    std::vector<std::string> m_searches;
};

// Starts with a line feed because it follows directly on the header sentence.
const std::string NO_DOCUMENT =
    "\nNo readable, non-excluded root PROJECT.md or README was found. Excluded paths are omitted "
    "unless explicitly attached with permission.";

TEST_F(WorkspaceReference, AProjectChatNamesItsProjectAndItsFirstAdmittedOverview) {
    Project project = make_project("p1", "plans");
    // A quote and a backslash in the name show that it is written as a JSON string in the header
    // as well as in the records.
    update("p1", [](Project& p) { p.name = "Say \"hi\" \\ now"; });
    // Without the overview the reference is the header alone, with no remark about missing
    // documents.
    EXPECT_EQ(reference("p1", "hello", IncludeOverview::No),
              R"(Workspace reference. Current project: "Say \"hi\" \\ now".)");
    EXPECT_EQ(reference("p1", "", IncludeOverview::Yes),
              R"(Workspace reference. Current project: "Say \"hi\" \\ now".)" + NO_DOCUMENT);

    // PROJECT.md is excluded by .inspectorignore, README.md is a FIFO (never waited on), so the
    // next readable candidate is readme.md.
    write(project, ".inspectorignore", "PROJECT.md\n");
    // The names are tried in the order PROJECT.md, README.md, readme.md, README. The test needs a
    // file system that tells upper from lower case, as README.md and readme.md must be two files.
    write(project, "PROJECT.md", "excluded overview");
    // Opening a FIFO for reading normally blocks until a writer comes, so a reader that did not
    // check the file type would hang here.
    ASSERT_EQ(::mkfifo((folder_of(project) / "README.md").c_str(), 0600), 0);
    write(project, "readme.md", "lower-case readme");
    write(project, "README", "later candidate");
    EXPECT_EQ(reference("p1", "", IncludeOverview::Yes),
              R"(Workspace reference. Current project: "Say \"hi\" \\ now".)"
              "\nProject documentation:\n"
              R"({"path":"readme.md","project":"Say \"hi\" \\ now","text":"lower-case readme",)"
              R"("truncated":false})"
              "\n");

    // A document whose escaped JSON passes the buffer is replaced by the budget sentence.
    write(project, "readme.md", std::string(20000, '"'));
    // Escaping writes each quote as two bytes, so 20,000 bytes that would fit as they stand pass
    // the 28,000-byte limit. The short README is not tried in its place: the first readable
    // candidate is the one used.
    EXPECT_EQ(reference("p1", "", IncludeOverview::Yes),
              R"(Workspace reference. Current project: "Say \"hi\" \\ now".)"
              "\nProject documentation:\nThis document exceeded the context budget.");

    // The files are still on disk, but an unavailable project's documents are not read; its name
    // is still given.
    update("p1", [](Project& p) { p.available = false; });
    EXPECT_EQ(reference("p1", "", IncludeOverview::Yes),
              R"(Workspace reference. Current project: "Say \"hi\" \\ now".)" + NO_DOCUMENT);
    EXPECT_EQ(reference("missing", "", IncludeOverview::No),
              "error: Project not found. Refresh your library.");
    // None of the calls above searched the index. The one prompt with a word in it, "hello", came
    // with the overview switched off.
    EXPECT_TRUE(m_searches.empty());
}

// Each expectation is the whole reference, so it fixes the order of the records, their sorted keys
// and the counts in the header. Hidden and offline projects stay in the list, marked by their
// flags.
TEST_F(WorkspaceReference, TheCatalogRanksByScoreThenLastOpenedThenPath) {
    // An empty library is not an error: the header reports 0 of 0 and no record follows.
    EXPECT_EQ(reference(std::nullopt, "anything", IncludeOverview::No),
              "Workspace reference. Project catalog (0 of 0 registered projects within the "
              "context budget, including hidden and offline projects):\n");
    make_project("a", "alpha");
    make_project("b", "beta");
    make_project("c", "gamma");
    make_project("d", "delta");
    update("a", [](Project& p) { p.last_opened = 5; });
    // Nine tags are stored, but the record shows only the first eight.
    update("b", [](Project& p) {
        p.hidden = true;
        p.alias = "Bee";
        p.tags = {"t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8", "t9"};
    });
    update("c", [](Project& p) {
        p.available = false;
        p.client = "Acme";
        p.last_opened = 5;
    });
    // "delta" is named in the prompt; alpha and gamma tie on score and lastOpened, so the path
    // decides; beta was never opened.
    EXPECT_EQ(reference(std::nullopt, "Where is DELTA?", IncludeOverview::No),
              "Workspace reference. Project catalog (4 of 4 registered projects within the "
              "context budget, including hidden and offline projects):\n"
              R"({"alias":"","available":true,"client":"","hidden":false,"name":"delta","tags":[]})"
              "\n"
              R"({"alias":"","available":true,"client":"","hidden":false,"name":"alpha","tags":[]})"
              "\n"
              R"({"alias":"","available":false,"client":"Acme","hidden":false,"name":"gamma",)"
              R"("tags":[]})"
              "\n"
              R"({"alias":"Bee","available":true,"client":"","hidden":true,"name":"beta",)"
              R"("tags":["t1","t2","t3","t4","t5","t6","t7","t8"]})"
              "\n");

    // The scope is a set: "b" given twice counts once, and the header counts 2 of 2, not 2 of 4.
    // Its order has no effect either; alpha comes first because it was opened later than beta.
    EXPECT_EQ(reference(std::nullopt, "", IncludeOverview::No, {"b", "a", "b"}),
              "Workspace reference. Project catalog (2 of 2 registered projects within the "
              "context budget, including hidden and offline projects):\n"
              R"({"alias":"","available":true,"client":"","hidden":false,"name":"alpha","tags":[]})"
              "\n"
              R"({"alias":"Bee","available":true,"client":"","hidden":true,"name":"beta",)"
              R"("tags":["t1","t2","t3","t4","t5","t6","t7","t8"]})"
              "\n");

    Source other = add_source("s2", (source_dir().parent_path() / "other").string(), false);
    add_project("x", other, "outside");
    // One unusable id fails the whole call, even though "a" is valid. The error names "x", the
    // first such id in scope order, and does not go on to "y".
    EXPECT_EQ(reference(std::nullopt, "", IncludeOverview::No, {"a", "x", "y"}),
              "error: The selected project no longer exists: x");
}

// Each keeper file holds the searched word and differs in one property, so a file that turns up
// wrongly points to the rule that failed.
TEST_F(WorkspaceReference, OverviewsAndExcerptsComeFromAdmittedMarkdownOnly) {
    Project docs = make_project("p1", "docs");
    Project offline = make_project("p2", "offline");
    write(docs, "README.md", "# Docs\nThe lighthouse keeper.");
    write(docs, "notes/keeper.md", "Notes about the lighthouse keeper.");
    write(docs, "notes/keeper.txt", "Plain text about the lighthouse keeper.");
    write(docs, ".inspectorignore", "drafts/\n");
    write(docs, "drafts/keeper.md", "The lighthouse keeper's diary.");
    write(offline, "keeper.md", "Offline lighthouse keeper.");
    index();
    // Set after indexing, so the project was available when its file was indexed, and its absence
    // below comes from the flag.
    update("p2", [](Project& p) { p.available = false; });

    // Stopwords and short words alone run no search.
    std::string plain =
        reference(std::nullopt, "show me what is in this workspace", IncludeOverview::Yes);
    // With nothing to search for, the overview documents are still listed, as the next check
    // shows.
    EXPECT_TRUE(m_searches.empty());
    EXPECT_TRUE(plain.ends_with(
        "\nSelected project documents and matching Markdown excerpts found through the local "
        "index. Coverage depends on the index and context budget.\n"
        R"({"path":"README.md","project":"docs","text":"# Docs\nThe lighthouse keeper.",)"
        R"("truncated":false})"
        "\n"))
        << plain;

    std::string found =
        reference(std::nullopt, "Tell me about the lighthouse", IncludeOverview::Yes);
    // "Tell", "about" and "the" are filtered out, which leaves one search for the whole prompt.
    EXPECT_EQ(m_searches, std::vector<std::string>{"lighthouse"});
    // README.md also holds the word but is not repeated as an excerpt after its overview record.
    // Documents come first, then excerpts.
    EXPECT_TRUE(found.ends_with(
        R"({"path":"README.md","project":"docs","text":"# Docs\nThe lighthouse keeper.",)"
        R"("truncated":false})"
        "\n"
        R"({"excerpt":"Notes about the lighthouse keeper.","path":"notes/keeper.md",)"
        R"("project":"docs"})"
        "\n"))
        << found;
    // The three absent files were left out for three reasons: an ignored folder, an unavailable
    // project and a name that is not Markdown.
    EXPECT_EQ(found.find("diary"), std::string::npos);
    EXPECT_EQ(found.find("Offline lighthouse"), std::string::npos);
    EXPECT_EQ(found.find("Plain text"), std::string::npos);

    // Without documents the reference says so.
    update("p1", [](Project& p) { p.available = false; });
    // The index was not refreshed after the change, so the flag alone removes both the overview
    // and the excerpts.
    EXPECT_TRUE(reference(std::nullopt, "lighthouse", IncludeOverview::Yes)
                    .ends_with("\nNo documentation was found within the context budget."));
}

TEST_F(WorkspaceReference, ExcerptsStopAtTwelveAndFilesExaminedAtThirty) {
    Project project = make_project("p1", "library");
    // Identical files rank alike and come back in path order: the first `excluded` are kept out
    // by .inspectorignore but still count as examined.
    struct Case {
        size_t files;
        size_t excluded;
        size_t excerpts;
    };
    // With 14 files the limit of 12 excerpts applies. With 31 files and 29 excluded, the 30th
    // examined is the first one admitted and gives one excerpt. With 30 excluded, the examination
    // ends before the 31st file, so there is none.
    for (const Case& c : std::vector<Case>{{14, 0, 12}, {31, 29, 1}, {31, 30, 0}}) {
        // Clears the files and the ignore list of the case before, which would otherwise change
        // the counts.
        std::filesystem::remove_all(folder_of(project));
        std::filesystem::create_directories(folder_of(project));
        std::string ignore;
        for (size_t i = 0; i < c.files; ++i) {
            // Two-digit numbers make path order equal to number order; without the zero, f10.md
            // would sort before f2.md and the excluded files would not be the first ones examined.
            std::string name = (i < 9 ? "f0" : "f") + std::to_string(i + 1) + ".md";
            write(project, name, "A compass rose.");
            if (i < c.excluded)
                ignore += name + "\n";
        }
        write(project, ".inspectorignore", ignore);
        index();
        std::string built = reference(std::nullopt, "compass", IncludeOverview::Yes);
        size_t excerpts = 0;
        // "excerpt" is the first key in sorted order, so each excerpt record opens with this text.
        // Quotes inside document text are escaped and cannot match it.
        for (size_t at = built.find("{\"excerpt\""); at != std::string::npos;
             at = built.find("{\"excerpt\"", at + 1))
            ++excerpts;
        EXPECT_EQ(excerpts, c.excerpts) << c.files << "/" << c.excluded << "\n" << built;
    }
}

}  // namespace
}  // namespace quillet::testing
