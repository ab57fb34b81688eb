// The in-memory search tables against the plain statements: for names that fold differently
// under the different case rules (ß, final sigma, dotted İ, the Kelvin sign, combining marks),
// LIKE metacharacters, paths equal but for ASCII case, and files of equal rank in two projects,
// every mode must give the same hits in the same order, before and after the index changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include "base/json_codec.h"
#include "index_fixture.h"
#include "indexing/index_seams.h"
#include "indexing/search.h"
#include "indexing/search_tables.h"
#include "workspace/sources.h"
#include "workspace/workspace_db.h"

namespace quillet::testing {
namespace {

class SearchEngines : public IndexFixture {
protected:
    void SetUp() override {
        IndexFixture::SetUp();
        m_alpha = make_project("p1", "alpha");
        m_alpha.alias = "Ärger Plan";
        exec("UPDATE projects SET json='" + json::write_json(m_alpha) + "' WHERE id='p1'");
        m_beta = make_project("p2", "Beta");
        Source hidden = add_source("s2", (source_dir() / "hidden").string());
        std::filesystem::create_directories(source_dir() / "hidden/gamma");
        add_project("p3", hidden, "gamma");
        write_bytes(source_dir() / "hidden/gamma/plan.md", "planning in secret");
    }

    void write_library() {
        const std::string text = "The plan for the project: planning, plans and a budget.";
        for (const Project* project : {&m_alpha, &m_beta}) {
            write(*project, "README.md", text);
            write(*project, "Docs/A.md", "alpha plan");
            write(*project, "docs/a.md", "alpha plan");
            write(*project, "docs/Plan.md", text + " again");
        }
        write(m_alpha, "Straße.md", "Straße und STRASSE");
        write(m_alpha, "STRASSE.txt", "strasse");
        write(m_alpha, "ΣΙΣΥΦΟΣ notes.md", "σίσυφος ΟΔΟΣ");
        write(m_alpha, "İstanbul.md", "İstanbul plan");
        write(m_alpha, "Kelvin-\u212a.txt", "kelvin");
        write(m_alpha, "café/Menu.md", "café menu plan");
        write(m_beta, "cafe\u0301.md", "cafe\u0301");
        write(m_beta, "100%_done!.md", "done 100%");
        write(m_beta, "a_b.txt", "a_b");
        write(m_beta, "a%b.txt", "a%b");
        write(m_beta, "x/y/z/w/deep plan.md", "deep plan");
        write(m_beta, "plan/sub/plan.txt", "plan");
        for (int i = 0; i < 12; ++i)
            write(m_beta, "many/plan" + std::to_string(i) + ".md", "plan " + std::to_string(i));
        ASSERT_TRUE(refresh());
        set_connected("s2", true);
        ASSERT_TRUE(refresh());
        set_connected("s2", false);
    }

    // Runs every query in every mode through both engines; returns how many hits were compared.
    size_t expect_engines_agree() { return expect_engines_agree(ALL_QUERIES); }

    static constexpr const char* ALL_QUERIES[] = {
        "a",        "pl",          "PLAN",  "md",   "ß",  "strasse", "STRA",   "σ",
        "ΣΟΣ",      "σίσυφος",     "i̇s",    "İst",  "k",  "\u212a",  "kel",    "café",
        "e\u0301",  "%",           "_",     "0%_",  "a%", "a_b",     "docs/a", "docs\\A",
        "\"plan",   "pl\"an",      "ärger", "beta", "/",  "w/deep",  "of",     "the",
        "plan sub", "budget plan", "sub",   "y",    "z/", "ny"};

    // Fewer queries, one of each kind, for checks after many changes.
    static constexpr const char* SOME_QUERIES[] = {"a",     "pl",   "PLAN", "ß",   "docs/a",
                                                   "zebra", "many", "plan", "ΣΟΣ", "z/"};

    template <size_t N>
    size_t expect_engines_agree(const char* const (&queries)[N]) {
        struct Mode {
            SearchMode mode;
            SearchDepth depth;
            uint32_t limit;
        };
        static const Mode MODES[] = {
            {SearchMode::Filename, SearchDepth::Unlimited, 150},
            {SearchMode::Filename, SearchDepth::Unlimited, 3},
            {SearchMode::Folder, SearchDepth::TopLevels, 300},
            {SearchMode::Content, SearchDepth::Unlimited, 150},
            {SearchMode::Content, SearchDepth::Unlimited, 2},
        };
        size_t compared = 0;
        for (const char* query : queries) {
            for (const Mode& mode : MODES) {
                for (const auto& project :
                     {std::optional<std::string>(), std::optional<std::string>("p2")}) {
                    auto tables = search_index_by(SearchEngine::Tables, workspace(), query, project,
                                                  mode.mode, mode.depth, mode.limit);
                    auto statements = search_index_by(SearchEngine::Statements, workspace(), query,
                                                      project, mode.mode, mode.depth, mode.limit);
                    EXPECT_TRUE(tables && statements) << query;
                    if (!tables || !statements)
                        continue;
                    EXPECT_EQ(json::write_json(*tables), json::write_json(*statements))
                        << "query " << query << ", mode " << json::enum_name(mode.mode)
                        << ", limit " << mode.limit << ", project " << project.value_or("-");
                    compared += statements->size();
                }
            }
        }
        return compared;
    }

    Project m_alpha;
    Project m_beta;
};

TEST_F(SearchEngines, TablesAndStatementsGiveTheSameHitsInTheSameOrder) {
    write_library();
    EXPECT_GT(expect_engines_agree(), 500u);
    // Rows of equal rank, length and ASCII-folded path come back in one defined order.
    auto ties = search_index_by(SearchEngine::Tables, workspace(), "a.md", std::string("p1"),
                                SearchMode::Filename, SearchDepth::Unlimited, 150);
    ASSERT_TRUE(ties) << ties.error();
    ASSERT_GE(ties->size(), 2u);
    EXPECT_EQ((*ties)[0].path, "Docs/A.md");
    EXPECT_EQ((*ties)[1].path, "docs/a.md");
}

TEST_F(SearchEngines, TablesFollowTheIndexAfterEveryCommit) {
    write_library();
    auto before = search_index(workspace(), "zebra", std::nullopt, SearchMode::Filename,
                               SearchDepth::Unlimited, 150);
    ASSERT_TRUE(before) << before.error();
    EXPECT_TRUE(before->empty());

    write(m_beta, "new/zebra plan.md", "zebra planning");
    std::filesystem::remove(folder_of(m_alpha) / "Straße.md");
    std::filesystem::remove_all(folder_of(m_beta) / "many");
    ASSERT_TRUE(refresh());
    auto after = search_index(workspace(), "zebra", std::nullopt, SearchMode::Filename,
                              SearchDepth::Unlimited, 150);
    ASSERT_TRUE(after) << after.error();
    ASSERT_EQ(after->size(), 1u);
    EXPECT_EQ((*after)[0].path, "new/zebra plan.md");
    EXPECT_GT(expect_engines_agree(), 300u);

    // A disconnected source's projects leave the results at once.
    set_connected("s1", false);
    auto disconnected = search_index(workspace(), "plan", std::nullopt, SearchMode::Content,
                                     SearchDepth::Unlimited, 150);
    ASSERT_TRUE(disconnected) << disconnected.error();
    EXPECT_TRUE(disconnected->empty());
}

TEST_F(SearchEngines, RowIdsFarApartAreFoundAsWellAsDenseOnes) {
    write_library();
    // Texts added and then removed leave the row id of a text written after them far from the
    // others, wider apart than the tables' direct lookup by row id may grow.
    auto bulk = [](int i) { return "bulk/plan" + std::to_string(i) + ".md"; };
    for (int i = 0; i < 300; ++i)
        write(m_beta, bulk(i), "plan bulk " + std::to_string(i));
    ASSERT_TRUE(refresh());
    write(m_beta, "last/late plan.md", "plan written late");
    ASSERT_TRUE(refresh());
    for (int i = 0; i < 300; ++i)
        std::filesystem::remove(folder_of(m_beta) / bulk(i));
    ASSERT_TRUE(refresh());
    EXPECT_GT(expect_engines_agree(), 300u);
    auto late = search_index(workspace(), "late", std::string("p2"), SearchMode::Content,
                             SearchDepth::Unlimited, 150);
    ASSERT_TRUE(late) << late.error();
    ASSERT_EQ(late->size(), 1u);
    EXPECT_EQ((*late)[0].path, "last/late plan.md");
}

TEST_F(SearchEngines, AFolderMissingFromTheIndexLeavesPathsSearchedWhole) {
    write_library();
    // Without its folder's row, a file's path no longer follows from the names above it.
    exec("DELETE FROM files WHERE project_id='p2' AND path='plan/sub'");
    auto hits = search_index_by(SearchEngine::Tables, workspace(), "sub", std::nullopt,
                                SearchMode::Filename, SearchDepth::Unlimited, 150);
    ASSERT_TRUE(hits) << hits.error();
    ASSERT_EQ(hits->size(), 1u);
    EXPECT_EQ((*hits)[0].path, "plan/sub/plan.txt");
    EXPECT_GT(expect_engines_agree(), 500u);
}

TEST(GramIndex, EveryRowHoldingTheNeedleIsACandidate) {
    const std::vector<std::string_view> texts = {"aaaa", "abab",  "xyz",        "",
                                                 "ab",   "zzabz", "caf\xc3\xa9"};
    for (uint32_t gram : {2u, 3u}) {
        GramIndex index = GramIndex::build(gram, texts);
        for (std::string_view needle :
             {"ab", "aaa", "bab", "xyz", "zab", "z", "\xc3\xa9", "f\xc3"}) {
            auto candidates = index.candidates(needle);
            if (needle.size() < gram) {
                EXPECT_FALSE(candidates) << needle;
                continue;
            }
            ASSERT_TRUE(candidates) << needle;
            EXPECT_TRUE(std::is_sorted(candidates->begin(), candidates->end()));
            EXPECT_EQ(std::adjacent_find(candidates->begin(), candidates->end()),
                      candidates->end());
            for (uint32_t row = 0; row < texts.size(); ++row) {
                bool listed =
                    std::find(candidates->begin(), candidates->end(), row) != candidates->end();
                bool holds = texts[row].find(needle) != std::string_view::npos;
                EXPECT_TRUE(listed || !holds)
                    << "gram " << gram << ", needle " << needle << ", row " << row;
            }
        }
    }
}

// Both engines' answer to one query as one comparable text: the hits, or the failure.
std::string answer_of(SearchEngine engine, WorkspaceState& workspace, const std::string& query,
                      SearchMode mode) {
    auto hits =
        search_index_by(engine, workspace, query, std::nullopt, mode, SearchDepth::Unlimited, 150);
    return hits ? json::write_json(*hits) : "failed: " + hits.error();
}

TEST_F(SearchEngines, ANameThatIsNotUtf8IsAnsweredAsTheStatementsAnswerIt) {
    write_library();
    ASSERT_FALSE(answer_of(SearchEngine::Tables, workspace(), "plan", SearchMode::Filename)
                     .starts_with("failed"));
    // A row no pass writes: bytes that are not UTF-8 in its name and path.
    exec(
        "INSERT INTO files(project_id,path,name) VALUES('p2',CAST(X'62ff2e6d64' AS TEXT),"
        "CAST(X'62ff2e6d64' AS TEXT))");
    struct Case {
        const char* query;
        SearchMode mode;
        bool fails;  // the statements fail on the row (short queries lower-case every name)
    };
    const Case CASES[] = {
        {"b", SearchMode::Filename, true},     {"pl", SearchMode::Filename, true},
        {"plan", SearchMode::Filename, false}, {"plan", SearchMode::Folder, false},
        {"plan", SearchMode::Content, false},
    };
    for (const Case& c : CASES) {
        std::string tables = answer_of(SearchEngine::Tables, workspace(), c.query, c.mode);
        EXPECT_EQ(tables, answer_of(SearchEngine::Statements, workspace(), c.query, c.mode))
            << c.query;
        EXPECT_EQ(tables.starts_with("failed"), c.fails) << c.query << ": " << tables;
    }
    exec("DELETE FROM files WHERE path=CAST(X'62ff2e6d64' AS TEXT)");
    EXPECT_GT(expect_engines_agree(), 500u);
}

TEST_F(SearchEngines, AFileThatBecomesAFolderOfTheSameNameIsFoundAsAFolder) {
    write_library();
    write(m_beta, "shot.png", std::string("\x89PNG\0\0", 6));
    ASSERT_TRUE(refresh());
    auto before = search_index(workspace(), "shot", std::nullopt, SearchMode::Folder,
                               SearchDepth::TopLevels, 150);
    ASSERT_TRUE(before) << before.error();
    EXPECT_TRUE(before->empty());

    std::filesystem::remove(folder_of(m_beta) / "shot.png");
    std::filesystem::create_directory(folder_of(m_beta) / "shot.png");
    ASSERT_TRUE(refresh());
    auto after = search_index(workspace(), "shot", std::nullopt, SearchMode::Folder,
                              SearchDepth::TopLevels, 150);
    ASSERT_TRUE(after) << after.error();
    ASSERT_EQ(after->size(), 1u);
    EXPECT_EQ((*after)[0].path, "shot.png");
    EXPECT_TRUE((*after)[0].directory);
}

// The upkeep counts, or a failure that ends the test.
SearchTablesUpkeep upkeep_of(WorkspaceState& workspace) {
    auto upkeep = search_tables_upkeep(workspace);
    EXPECT_TRUE(upkeep) << upkeep.error();
    return upkeep.value_or(SearchTablesUpkeep{});
}

// The bytes of the tables as a full read of the workspace's index makes them now, or 0 after a
// failure that fails the test.
size_t full_read_bytes(WorkspaceState& workspace) {
    auto connection = open_secondary_connection(workspace.data_folder());
    EXPECT_TRUE(connection) << connection.error();
    if (!connection)
        return 0;
    auto fold = TrigramFold::create(*connection);
    EXPECT_TRUE(fold) << fold.error();
    auto read = sqlite::Transaction::begin(*connection, sqlite::TransactionMode::Deferred);
    EXPECT_TRUE(read) << read.error();
    if (!fold || !read)
        return 0;
    auto tables = read_search_tables(*connection, *fold);
    EXPECT_TRUE(tables && *tables);
    return tables && *tables ? (*tables)->memory_bytes() : 0;
}

TEST_F(SearchEngines, TablesFollowEveryKindOfChangeFromTheRecordedChanges) {
    write_library();
    // Rows enough that every change below together stays a small share of the tables.
    for (int i = 0; i < 400; ++i)
        write(m_alpha, "archive/old" + std::to_string(i) + ".txt", "archived " + std::to_string(i));
    ASSERT_TRUE(refresh());
    EXPECT_GT(expect_engines_agree(SOME_QUERIES), 100u);
    SearchTablesUpkeep start = upkeep_of(workspace());
    EXPECT_EQ(start.full_reads, 1u);

    struct Case {
        const char* what;
        std::function<void()> change;
        bool index_changes;  // whether the index's rows change
        // Whether the tables keep the id of a project that has no rows left, which a full read
        // leaves out.
        bool keeps_a_project_id = false;
    };
    const Case CASES[] = {
        {"a file added", [&] { write(m_beta, "new/zebra plan.md", "zebra planning"); }, true},
        {"a file changed", [&] { write(m_alpha, "README.md", "zebra budget, a longer text"); },
         true},
        {"a file removed", [&] { std::filesystem::remove(folder_of(m_alpha) / "Straße.md"); },
         true},
        {"a file renamed by case",
         [&] {
             std::filesystem::rename(folder_of(m_beta) / "docs/Plan.md",
                                     folder_of(m_beta) / "docs/PLAN.md");
         },
         true},
        {"a file that became a folder",
         [&] {
             std::filesystem::remove(folder_of(m_beta) / "a_b.txt");
             write(m_beta, "a_b.txt/inner plan.md", "inner plan");
         },
         true},
        {"a folder removed", [&] { std::filesystem::remove_all(folder_of(m_beta) / "many"); },
         true},
        {"a project cleared", [&] { ASSERT_TRUE(clear_project_index_data(workspace(), "p2")); },
         true, true},
        {"a cleared project reindexed",
         [&] { ASSERT_TRUE(refresh(IndexForce::Full, std::string("p2"))); }, true},
        {"a source disconnected", [&] { set_connected("s1", false); }, false},
        {"a source reconnected", [&] { set_connected("s1", true); }, false},
        {"a source removed",
         [&] {
             std::vector<IndexChange> changes;
             ASSERT_TRUE(remove_library_source(workspace(), "s2", &changes));
             for (auto& change : changes)
                 record_index_change(workspace(), std::move(change));
         },
         true, true},
    };
    uint64_t updates = start.updates;
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        c.change();
        ASSERT_TRUE(refresh());
        // Every query compared; with both sources disconnected there are no hits to compare.
        (void)expect_engines_agree(SOME_QUERIES);
        SearchTablesUpkeep now = upkeep_of(workspace());
        EXPECT_EQ(now.full_reads, start.full_reads) << "read again in full";
        if (c.index_changes) {
            EXPECT_GT(now.updates, updates);
        }
        updates = now.updates;
        // The rows that went took their texts with them, and nothing is held in reserve: the
        // tables brought up are the size of a full read of the same rows.
        if (!c.keeps_a_project_id) {
            auto kept = search_memory_bytes(workspace());
            ASSERT_TRUE(kept) << kept.error();
            EXPECT_EQ(*kept, full_read_bytes(workspace()));
        }
    }
    EXPECT_GT(expect_engines_agree(), 500u);
}

TEST_F(SearchEngines, ASearchBetweenTwoProjectsOfAPassSeesTheFirstCommitOnly) {
    write_library();
    EXPECT_GT(expect_engines_agree(SOME_QUERIES), 100u);
    write(m_alpha, "zebra/alpha zebra.md", "zebra");
    write(m_beta, "zebra/beta zebra.md", "zebra");
    auto zebras = [&] {
        auto hits = search_index(workspace(), "zebra.md", std::nullopt, SearchMode::Filename,
                                 SearchDepth::Unlimited, 150);
        EXPECT_TRUE(hits) << hits.error();
        return hits.value_or(std::vector<SearchHit>()).size();
    };
    int commits_ahead = 0;
    size_t seen_between = 0;
    {
        ScopedIndexCheckpointHook hook(
            [&](IndexCheckpoint point, std::string_view) -> Result<void> {
                if (point != IndexCheckpoint::BeforeCommit || commits_ahead++ != 1)
                    return {};
                // The first project is committed, the second not yet.
                seen_between = zebras();
                EXPECT_GT(expect_engines_agree(SOME_QUERIES), 100u);
                return {};
            });
        ASSERT_TRUE(refresh());
    }
    EXPECT_EQ(seen_between, 1u);
    EXPECT_EQ(zebras(), 2u);
    EXPECT_GT(expect_engines_agree(SOME_QUERIES), 100u);
    SearchTablesUpkeep upkeep = upkeep_of(workspace());
    EXPECT_EQ(upkeep.full_reads, 1u);
    EXPECT_GE(upkeep.updates, 2u);
}

TEST_F(SearchEngines, ASearchBetweenTwoMergeStepsKeepsItsTables) {
    write_library();
    // A quarter or more of the rows, but less than the third that the tables read again in full.
    for (int i = 0; i < 14; ++i)
        write(m_beta, "bulk/note" + std::to_string(i) + ".md", "bulk note " + std::to_string(i));
    ASSERT_TRUE(refresh());
    EXPECT_GT(expect_engines_agree(SOME_QUERIES), 100u);
    // Removing most rows of the index makes the pass merge both full-text indexes after it.
    std::filesystem::remove_all(folder_of(m_beta) / "bulk");
    int steps = 0;
    {
        ScopedIndexCheckpointHook hook(
            [&](IndexCheckpoint point, std::string_view) -> Result<void> {
                if (point != IndexCheckpoint::MergeStep)
                    return {};
                ++steps;
                EXPECT_GT(expect_engines_agree(SOME_QUERIES), 100u);
                return {};
            });
        ASSERT_TRUE(refresh());
    }
    EXPECT_GE(steps, 2);
    EXPECT_GT(expect_engines_agree(SOME_QUERIES), 100u);
    SearchTablesUpkeep upkeep = upkeep_of(workspace());
    EXPECT_EQ(upkeep.full_reads, 1u);
    EXPECT_GE(upkeep.updates, 1u);
}

TEST_F(SearchEngines, TablesStayRightWhileCommitsArriveDuringSearches) {
    write_library();
    std::atomic<bool> stop{false};
    std::atomic<int> searched{0};
    std::atomic<int> failed{0};
    std::thread searcher([&] {
        while (!stop.load()) {
            for (SearchMode mode : {SearchMode::Filename, SearchMode::Content}) {
                auto hits = search_index(workspace(), "zebra", std::nullopt, mode,
                                         SearchDepth::Unlimited, 150);
                failed += hits ? 0 : 1;
            }
            ++searched;
        }
    });
    for (int round = 0; round < 8; ++round) {
        write(m_beta, "zebra/round" + std::to_string(round) + ".md", "zebra round");
        if (round % 2 == 1)
            std::filesystem::remove(folder_of(m_beta) /
                                    ("zebra/round" + std::to_string(round - 1) + ".md"));
        EXPECT_TRUE(refresh());
    }
    // Two more searches that begin after the last commit.
    int mark = searched.load();
    while (searched.load() < mark + 2)
        std::this_thread::yield();
    stop.store(true);
    searcher.join();
    EXPECT_EQ(failed.load(), 0);
    // (A search may also read the tables in full: one that meets a commit before it is recorded.)
    EXPECT_GT(expect_engines_agree(SOME_QUERIES), 100u);
}

TEST_F(SearchEngines, ACommitThatWasNotRecordedMakesTheTablesReadInFull) {
    write_library();
    EXPECT_GT(expect_engines_agree(SOME_QUERIES), 100u);
    SearchTablesUpkeep before = upkeep_of(workspace());
    // A writer that records nothing: no recorded change leads to the database's fingerprint.
    exec("DELETE FROM files WHERE project_id='p2' AND path='README.md'");
    exec("DELETE FROM file_contents WHERE project_id='p2' AND path='README.md'");
    EXPECT_GT(expect_engines_agree(SOME_QUERIES), 100u);
    SearchTablesUpkeep after = upkeep_of(workspace());
    EXPECT_EQ(after.full_reads, before.full_reads + 1);
    EXPECT_EQ(after.updates, before.updates);
}

// A step can run after its workspace and data folder are gone: the preparation fails and keeps
// nothing (a leak here fails the process under the leak checker).
TEST(SearchShelfPreparation, FailsWithoutADatabaseAndKeepsNothing) {
    TempFolder root;
    SearchShelf shelf(root.path() / "gone");
    EXPECT_FALSE(prepare_search_tables(shelf));
    EXPECT_EQ(shelf.memory, nullptr);
}

TEST_F(SearchEngines, ChangesBeyondAThirdOfTheRowsMakeTheTablesReadInFull) {
    write_library();
    EXPECT_GT(expect_engines_agree(SOME_QUERIES), 100u);
    struct Case {
        const char* what;
        int files_per_pass;
        bool first_pass_reads_in_full;
    };
    const Case CASES[] = {
        {"one pass adding more rows than a third of the tables", 60, true},
        // The rows brought up since the last full read add up.
        {"passes of a few files each adding up to more than a third", 3, false},
    };
    int batch = 0;
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        SearchTablesUpkeep before = upkeep_of(workspace());
        for (int pass = 0; pass < 40 && upkeep_of(workspace()).full_reads == before.full_reads;
             ++pass, ++batch) {
            for (int i = 0; i < c.files_per_pass; ++i)
                write(m_beta, "batch" + std::to_string(batch) + "/plan" + std::to_string(i) + ".md",
                      "plan in batch " + std::to_string(batch));
            ASSERT_TRUE(refresh());
            ASSERT_TRUE(search_index(workspace(), "plan", std::nullopt, SearchMode::Filename,
                                     SearchDepth::Unlimited, 150));
        }
        SearchTablesUpkeep after = upkeep_of(workspace());
        EXPECT_EQ(after.full_reads, before.full_reads + 1);
        EXPECT_EQ(after.updates == before.updates, c.first_pass_reads_in_full);
        EXPECT_GT(expect_engines_agree(SOME_QUERIES), 100u);
    }
    // Once read again, a small change is brought up from the recorded changes.
    SearchTablesUpkeep read = upkeep_of(workspace());
    write(m_alpha, "after/zebra.md", "zebra");
    ASSERT_TRUE(refresh());
    EXPECT_GT(expect_engines_agree(SOME_QUERIES), 100u);
    SearchTablesUpkeep after = upkeep_of(workspace());
    EXPECT_EQ(after.full_reads, read.full_reads);
    EXPECT_EQ(after.updates, read.updates + 1);
}

TEST_F(SearchEngines, PreparedTablesAreTheOnesTheNextSearchUses) {
    write_library();
    EXPECT_EQ(upkeep_of(workspace()).full_reads, 0u);
    ASSERT_TRUE(prepare_search_tables(*workspace().search));
    EXPECT_EQ(upkeep_of(workspace()).full_reads, 1u);
    ASSERT_TRUE(search_index(workspace(), "plan", std::nullopt, SearchMode::Filename,
                             SearchDepth::Unlimited, 150));
    // Nothing committed since: a second preparation reads nothing.
    ASSERT_TRUE(prepare_search_tables(*workspace().search));
    SearchTablesUpkeep ready = upkeep_of(workspace());
    EXPECT_EQ(ready.full_reads, 1u);
    EXPECT_EQ(ready.updates, 0u);

    write(m_beta, "new/zebra plan.md", "zebra planning");
    ASSERT_TRUE(refresh());
    ASSERT_TRUE(prepare_search_tables(*workspace().search));
    EXPECT_EQ(upkeep_of(workspace()).updates, 1u);
    auto hits = search_index(workspace(), "zebra", std::nullopt, SearchMode::Content,
                             SearchDepth::Unlimited, 150);
    ASSERT_TRUE(hits) << hits.error();
    ASSERT_EQ(hits->size(), 1u);
    SearchTablesUpkeep after = upkeep_of(workspace());
    EXPECT_EQ(after.full_reads, 1u);
    EXPECT_EQ(after.updates, 1u);
    EXPECT_GT(expect_engines_agree(SOME_QUERIES), 100u);
}

TEST(GramIndex, AnUpdatedIndexListsWhatABuiltOneLists) {
    const std::vector<std::string_view> before = {"alpha", "beta", "gamma", "delta", "abab"};
    // Rows 1 and 3 go; "zeta" comes first, "alphabet" between the kept rows 0 and 2.
    const std::vector<std::string_view> after = {"zeta", "alpha", "alphabet", "gamma", "abab"};
    const std::vector<uint32_t> moved = {1, GramIndex::NO_ROW, 3, GramIndex::NO_ROW, 4};
    const std::vector<std::pair<uint32_t, std::string_view>> added = {{0, "zeta"}, {2, "alphabet"}};
    for (uint32_t gram : {2u, 3u}) {
        GramIndex updated = GramIndex::build(gram, before);
        updated.update(moved, added);
        GramIndex built = GramIndex::build(gram, after);
        EXPECT_EQ(updated.bits, built.bits);
        EXPECT_EQ(updated.starts, built.starts) << "gram " << gram;
        EXPECT_EQ(updated.rows, built.rows) << "gram " << gram;
    }
}

}  // namespace
}  // namespace quillet::testing
