// Search over an index built from real folders: name ranking and the merge of project hits,
// LIKE escapes, folder search limits, content prefix terms, the quoting of user text and the
// dropping of punctuation-only words, and the commands' limits and sentences.
#include <gtest/gtest.h>

#include "base/json_codec.h"
#include "commands/command_bodies.h"
#include "commands/command_call.h"
#include "commands/dispatch.h"
#include "index_fixture.h"
#include "indexing/search.h"
#include "support/app_state.h"

namespace quillet::testing {
namespace {

// Writes real files into two projects, indexes them, and checks the hits that search_index gives
// for each mode: their order, match kind, limits and error sentences. Tests write files first and
// call refresh() before searching, because a search reads the index and not the disk. The search()
// helper turns a failure into a test failure, so cases that expect an error call search_index
// directly. paths() flattens hits into strings, so one vector comparison pins order, project and
// match kind together.
class Search : public IndexFixture {
protected:
    void SetUp() override {
        IndexFixture::SetUp();
        m_alpha = make_project("p1", "alpha");
        m_alpha.alias = "Planning Hub";
        // The alias lives in the project's JSON, so the whole object is written back to its row.
        // "Planning Hub" holds "plan" while the name "alpha" does not, which is why p1 itself
        // turns up as a hit in the "plan" tests below.
        exec("UPDATE projects SET json='" + json::write_json(m_alpha) + "' WHERE id='p1'");
        m_beta = make_project("p2", "beta");
        // A disconnected source's project is never searched.
        Source hidden = add_source("s2", (source_dir() / "hidden").string());
        std::filesystem::create_directories(source_dir() / "hidden/gamma");
        add_project("p3", hidden, "gamma");
        // Both the name and the text match "plan", so a leak from p3 would show in filename and
        // content searches alike.
        write_bytes(source_dir() / "hidden/gamma/plan.md", "planning in secret");
    }

    // An unknown mode name reaches search_index as nullopt. On failure the error is recorded and
    // an empty list returned, so a caller that indexes into the hits must assert their number
    // first or compare the whole list.
    std::vector<SearchHit> search(std::string_view query, std::string_view mode,
                                  std::optional<std::string> project = std::nullopt,
                                  SearchDepth depth = SearchDepth::Unlimited,
                                  uint32_t limit = SEARCH_FILES_LIMIT) {
        auto hits =
            search_index(workspace(), query, project, search_mode_named(mode), depth, limit);
        EXPECT_TRUE(hits) << hits.error();
        return hits.value_or(std::vector<SearchHit>{});
    }

    // Gives "project:path:kind". A hit on a project itself has an empty path, hence entries such
    // as "p1::substring".
    static std::vector<std::string> paths(const std::vector<SearchHit>& hits) {
        std::vector<std::string> out;
        for (const auto& hit : hits)
            out.push_back(hit.project_id + ":" + hit.path + ":" +
                          std::string(json::enum_name(hit.match_kind)));
        return out;
    }

    // The second pass runs with s2 connected so that p3 gets indexed. No pass follows the final
    // disconnect, so p3 has to be left out by the search and not by a later indexing pass.
    void index_with_hidden_source() {
        ASSERT_TRUE(refresh());
        set_connected("s2", true);
        ASSERT_TRUE(refresh());
        set_connected("s2", false);
    }

    Project m_alpha;
    Project m_beta;
};

TEST_F(Search, NameHitsRankExactThenPrefixThenSubstringWithProjectsMergedIn) {
    // The query "Plan" equals this name only when case is ignored, yet the hit counts as exact.
    write(m_alpha, "PLAN", "x");
    write(m_alpha, "x/plan/keep.bin", "x");
    write(m_alpha, "plan.md", "x");
    write(m_alpha, "docs/plan-notes.txt", "x");
    write(m_beta, "myplan.txt", "x");
    index_with_hidden_source();

    // Prefix is a rank but not a match kind: plan.md and docs/plan-notes.txt come before
    // myplan.txt although all three are labelled substring. The project "Planning Hub" also begins
    // with the query and is merged in ahead of the files of that rank.
    auto hits = search("Plan", "filename");
    EXPECT_EQ(paths(hits), (std::vector<std::string>{
                               "p1:PLAN:exact",
                               "p1:x/plan:exact",
                               "p1::substring",
                               "p1:plan.md:substring",
                               "p1:docs/plan-notes.txt:substring",
                               "p2:myplan.txt:substring",
                               // Matched through its path, not its name.
                               "p1:x/plan/keep.bin:substring",
                           }));
    const SearchHit& project = hits[2];
    EXPECT_EQ(project.project_name, "Planning Hub");
    EXPECT_EQ(project.name, "Planning Hub");
    EXPECT_TRUE(project.directory);
    EXPECT_EQ(project.depth, 0u);
    EXPECT_EQ(hits[0].project_name, "Planning Hub");
    // Depth counts path segments: docs/plan-notes.txt has two, and the project itself has zero.
    EXPECT_EQ(hits[4].depth, 2u);
    EXPECT_FALSE(hits[4].directory);
    EXPECT_TRUE(hits[1].directory);

    // A project whose alias and name both match is listed once; the folder filter narrows.
    EXPECT_EQ(paths(search("alpha", "filename")), std::vector<std::string>{"p1::substring"});
    // Folder mode drops the files PLAN and plan.md but keeps the project, which counts as a
    // folder.
    EXPECT_EQ(paths(search("plan", "folder", std::string("p1"))),
              (std::vector<std::string>{"p1:x/plan:exact", "p1::substring"}));
    // One project only.
    EXPECT_EQ(paths(search("plan", "filename", std::string("p2"))),
              std::vector<std::string>{"p2:myplan.txt:substring"});
}

TEST_F(Search, ShortQueriesMatchPercentAndUnderscoreLiterallyIgnoringCase) {
    write(m_beta, "a%b.txt", "x");
    write(m_beta, "a_b.txt", "x");
    write(m_beta, "AXB.txt", "x");
    ASSERT_TRUE(refresh());
    // As a LIKE wildcard, the typed % or _ would match the character before "b" in all three
    // names, so a single hit proves the escape.
    EXPECT_EQ(paths(search("%b", "filename")), std::vector<std::string>{"p2:a%b.txt:substring"});
    EXPECT_EQ(paths(search("_b", "filename")), std::vector<std::string>{"p2:a_b.txt:substring"});
    EXPECT_EQ(paths(search("ax", "filename")), std::vector<std::string>{"p2:AXB.txt:substring"});
}

TEST_F(Search, QueryLimitsModesAndBackslashes) {
    write(m_beta, "docs/plan-notes.txt", "x");
    ASSERT_TRUE(refresh());
    // The typed backslash is taken as a slash, so a Windows-style path finds the stored one.
    EXPECT_EQ(paths(search("docs\\plan", "filename")),
              std::vector<std::string>{"p2:docs/plan-notes.txt:substring"});
    // A query of white space only, U+3000 included, is answered with no hits before the mode is
    // looked at; otherwise "nonsense" would fail inside search().
    EXPECT_EQ(search(" \t\u3000 ", "nonsense").size(), 0u);

    auto unknown = search_index(workspace(), "plan", std::nullopt, search_mode_named("Filename"),
                                SearchDepth::Unlimited, 150);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "Unknown search mode.");
    // 500 is the last accepted length and 501 the first refused. Each "q" is one byte, so this
    // boundary does not show whether bytes or characters are counted.
    EXPECT_TRUE(search_index(workspace(), std::string(500, 'q'), std::nullopt, SearchMode::Filename,
                             SearchDepth::Unlimited, 150));
    auto too_long = search_index(workspace(), std::string(501, 'q'), std::nullopt,
                                 SearchMode::Content, SearchDepth::Unlimited, 150);
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error(), "Search query is too long.");
    // The length rule comes before the mode: an unknown mode does not hide it.
    auto too_long_unknown = search_index(workspace(), std::string(501, 'q'), std::nullopt,
                                         search_mode_named("names"), SearchDepth::Unlimited, 150);
    ASSERT_FALSE(too_long_unknown);
    EXPECT_EQ(too_long_unknown.error(), "Search query is too long.");
    // Only the exact wire names name a mode.
    EXPECT_EQ(search_mode_named("filename"), SearchMode::Filename);
    EXPECT_EQ(search_mode_named("folder"), SearchMode::Folder);
    EXPECT_EQ(search_mode_named("content"), SearchMode::Content);
    // Names are neither case-folded nor trimmed: "Filename" differs by one capital, "content " by
    // a trailing space.
    for (std::string_view name : {"Filename", "folders", "", "content "})
        EXPECT_EQ(search_mode_named(name), std::nullopt) << name;
    // Double quotes never break the full-text syntax.
    EXPECT_EQ(search("pl\"an", "filename").size(), 0u);
    // The count matters less than the success check inside search(): a syntax error from the
    // full-text parser would fail there.
    EXPECT_EQ(search("say \"hi", "content").size(), 0u);
}

// Regression: a query holding U+0000 reached the full-text parser and answered its raw
// "unterminated string".
TEST_F(Search, AQueryHoldingNulIsRefusedInEveryMode) {
    write(m_beta, "docs/plan-notes.txt", "plan");
    ASSERT_TRUE(refresh());
    for (const char* mode : {"filename", "folder", "content"}) {
        // The explicit length 5 keeps the NUL and the "n" after it; built from the bare literal,
        // the string would end at "pla" and be an ordinary query. The refusal shares the sentence
        // of the length rule.
        auto refused = search_index(workspace(), std::string("pla\0n", 5), std::nullopt,
                                    search_mode_named(mode), SearchDepth::Unlimited, 150);
        ASSERT_FALSE(refused) << mode;
        EXPECT_EQ(refused.error(), "Search query is too long.") << mode;
    }
}

TEST_F(Search, FolderSearchStaysNearTheTopAndMatchesNamesUnlessASlashIsTyped) {
    write(m_beta, "plan/sub/readme.md", "x");
    write(m_beta, "a/b/plan/x.md", "x");
    write(m_beta, "a/b/c/plan/x.md", "x");
    write(m_beta, "plan.md", "x");
    ASSERT_TRUE(refresh());
    // a/b/plan lies three levels down and is kept, a/b/c/plan lies four down and is not. plan/sub
    // is missing because only its path holds the query, not its name.
    EXPECT_EQ(paths(search("plan", "folder", std::nullopt, SearchDepth::TopLevels, 300)),
              (std::vector<std::string>{"p2:plan:exact", "p2:a/b/plan:exact", "p1::substring"}));
    // With a slash in the query the path is compared too, so plan/sub now matches.
    EXPECT_EQ(paths(search("plan/s", "folder", std::nullopt, SearchDepth::TopLevels, 300)),
              std::vector<std::string>{"p2:plan/sub:substring"});
}

TEST_F(Search, ProjectHitsAreMergedIntoAFullPageAndTheTailIsDropped) {
    // Counting from 1000 gives every number four digits, so path order equals number order.
    for (int i = 0; i < 160; ++i)
        write(m_beta, "list/item" + std::to_string(1000 + i) + ".txt", "x");
    Project one = make_project("p4", "items-one");
    Project two = make_project("p5", "items-two");
    ASSERT_TRUE(refresh());
    auto hits = search("item", "filename");
    ASSERT_EQ(hits.size(), 150u);
    EXPECT_EQ(hits[0].project_id, "p4");
    EXPECT_EQ(hits[1].project_id, "p5");
    EXPECT_EQ(hits[2].path, "list/item1000.txt");
    // The two projects take places 0 and 1, leaving 148 of the 160 files: item1000 at place 2 up
    // to item1147 at place 149.
    EXPECT_EQ(hits[149].path, "list/item1147.txt");
}

TEST_F(Search, ContentSearchUsesPrefixTermsAndDropsPunctuationWords) {
    write(m_alpha, "notes/launch.md", "Launch planning for the spring release");
    write(m_beta, "b.md", "planning a launch party & more");
    write(m_beta, "c.md", "nothing relevant here");
    index_with_hidden_source();

    auto hits = search("plan", "content");
    EXPECT_EQ(paths(hits),
              (std::vector<std::string>{"p2:b.md:content", "p1:notes/launch.md:content"}));
    const SearchHit& alpha = hits[1];
    EXPECT_EQ(alpha.name, "launch.md");
    EXPECT_EQ(alpha.project_name, "Planning Hub");
    EXPECT_EQ(alpha.depth, 2u);
    EXPECT_EQ(alpha.excerpt, "Launch planning for the spring release");
    EXPECT_FALSE(alpha.directory);

    // A long text gives at most 24 tokens around the match, with " … " where it was cut.
    std::string long_text;
    // Word 50 is the only match, with far more than 24 words on either side, so the excerpt has to
    // be cut at both ends.
    for (int i = 0; i < 100; ++i)
        long_text += (i == 50 ? std::string("planetary") : "w" + std::to_string(i)) + " ";
    write(m_beta, "long.md", long_text);
    ASSERT_TRUE(refresh());
    auto long_hits = search("planetary", "content");
    ASSERT_EQ(long_hits.size(), 1u);
    EXPECT_TRUE(long_hits[0].excerpt.starts_with(" \u2026 ")) << long_hits[0].excerpt;
    EXPECT_TRUE(long_hits[0].excerpt.ends_with(" \u2026 ")) << long_hits[0].excerpt;
    EXPECT_NE(long_hits[0].excerpt.find("w49 planetary w51"), std::string::npos);
    // Each filler word holds one "w" and "planetary" none, so 23 fillers and the match make the 24
    // tokens.
    EXPECT_EQ(std::count(long_hits[0].excerpt.begin(), long_hits[0].excerpt.end(), 'w'), 23);

    // The lone "-" is dropped instead of becoming a term no text could match; both files hold
    // "launch" and a word starting with "plan".
    EXPECT_EQ(search("launch - plan", "content").size(), 2u);
    EXPECT_EQ(search("launch & party", "content").size(), 1u);
    // With every word dropped no term is left, and the answer is an empty list, not an error.
    EXPECT_EQ(search("- , &", "content").size(), 0u);
    EXPECT_EQ(search("spring", "content", std::string("p2")).size(), 0u);

    // Words after the twentieth are ignored.
    std::string query;
    for (int i = 0; i < 20; ++i)
        query += "spring ";
    // Repeated words count towards the twenty, so "zzz" and the rest come too late to exclude the
    // one file with "spring".
    EXPECT_EQ(search(query + "zzz yyy xxx www vvv", "content").size(), 1u);
    // Cutting 7 characters removes one "spring " and leaves nineteen; "zzz" is then the twentieth
    // word, still counts, and no text holds it.
    EXPECT_EQ(search(query.substr(0, query.size() - 7) + "zzz", "content").size(), 0u);
}

// Terms are joined with AND, each quoted and followed by * for a prefix match. A quote inside a
// word is doubled, so say"hi stays one term.
TEST(SearchExpression, WordsBecomeQuotedPrefixTerms) {
    EXPECT_EQ(content_match_expression("plan say\"hi"), "\"plan\"* AND \"say\"\"hi\"*");
    EXPECT_EQ(content_match_expression("a - b"), "\"a\"* AND \"b\"*");
    // Words without a letter or digit vanish, and an expression with no words left is empty.
    EXPECT_EQ(content_match_expression("\u2014 \u00b7 ..."), "");
    // U+3000 separates words like a space, and the Arabic-Indic digits count as digits, so that
    // word is kept.
    EXPECT_EQ(content_match_expression("caf\u00e9\u3000\u0661\u0662"),
              "\"caf\u00e9\"* AND \"\u0661\u0662\"*");
}

TEST_F(Search, CommandsApplyTheirLimitsAndModes) {
    write(m_beta, "plan/a/b/c/plan/x.md", "x");
    ASSERT_TRUE(refresh());
    auto state = app_state_over(workspace());
    commands::CommandEnvironment environment{state, runtime::AppHandle()};
    auto files = commands::testing::call(commands::command_table(), environment, "search_files",
                                         R"({"query":"plan","projectId":null,"mode":"folder"})");
    ASSERT_TRUE(files.ok()) << files.text;
    // Checked on the raw text because reading it back with the same codec would not notice a key
    // renamed on both sides.
    EXPECT_NE(files.text.find(R"("matchKind":"substring")"), std::string::npos) << files.text;
    // Every folder whose path holds the query, at any depth, and the project.
    EXPECT_EQ(json::read_json<std::vector<SearchHit>>(files.text)->size(), 6u);
    // This command applies the top-levels limit and compares names: only the top "plan" and the
    // project remain. The inner "plan" lies five levels down, and plan/a matches by path alone.
    auto folders = commands::testing::call(commands::command_table(), environment, "search_folders",
                                           R"({"query":"plan"})");
    ASSERT_TRUE(folders.ok()) << folders.text;
    auto folder_hits = json::read_json<std::vector<SearchHit>>(folders.text).value();
    ASSERT_EQ(folder_hits.size(), 2u);
    EXPECT_EQ(folders.text.substr(0, 14), R"([{"projectId":)");
    auto unknown = commands::testing::call(commands::command_table(), environment, "search_files",
                                           R"({"query":"plan","mode":"names"})");
    EXPECT_EQ(unknown.text, "Unknown search mode.");
}

}  // namespace
}  // namespace quillet::testing
