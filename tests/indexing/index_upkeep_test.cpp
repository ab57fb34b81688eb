// The index's storage over repeated re-indexing: rebuilds, clears and re-indexes of unchanged
// files leave full-text indexes that agree with their content tables (the engine's own
// integrity check), hold one entry per row, stay near the size of a fresh index, never answer
// with a file's old text, keep the database file near its first size, and leave no write-ahead
// log behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "index_fixture.h"
#include "workspace/workspace_db.h"

namespace quillet::testing {
namespace {

class IndexUpkeep : public IndexFixture {
protected:
    void SetUp() override {
        IndexFixture::SetUp();
        m_alpha = make_project("p1", "alpha");
        m_beta = make_project("p2", "beta");
        // Enough text that a second copy of the index would show in its size.
        for (int file = 0; file < 40; ++file) {
            std::string words;
            for (int word = 0; word < 200; ++word)
                words += "w" + std::to_string((file * 7 + word * 13) % 997) + " ";
            write(m_alpha, "notes/a" + std::to_string(file) + ".md", words + "alphaonly");
            write(m_beta, "docs/b" + std::to_string(file) + ".txt", words + "betaonly");
        }
    }

    // Bytes of segment data in a full-text index.
    int64_t index_bytes(const std::string& table) {
        return std::stoll(query("SELECT COALESCE(SUM(LENGTH(block)),0) FROM " + table + "_data"));
    }

    // The engine's check of a full-text index against its content table; fails the test with the
    // engine's message when they disagree.
    void expect_consistent(const std::string& table, const std::string& step) {
        exec("INSERT INTO " + table + "(" + table + ", rank) VALUES('integrity-check', 1)");
        // One entry per row of the content table, none left over from replaced rows.
        std::string content = table == "file_text" ? "file_contents" : "files";
        EXPECT_EQ(query("SELECT COUNT(*) FROM " + table + "_docsize"),
                  query("SELECT COUNT(*) FROM " + content))
            << table << " after " << step;
    }

    int64_t text_hits(const std::string& word) {
        return std::stoll(
            query("SELECT COUNT(*) FROM file_text WHERE file_text MATCH '\"" + word + "\"'"));
    }

    // Pages in use plus free pages: the size of the database file.
    int64_t file_pages() { return std::stoll(query("PRAGMA page_count")); }

    int64_t wal_bytes() {
        auto wal = data_folder() / (std::string(WORKSPACE_DATABASE_NAME) + "-wal");
        return std::filesystem::exists(wal) ? static_cast<int64_t>(std::filesystem::file_size(wal))
                                            : 0;
    }

    Project m_alpha;
    Project m_beta;
};

TEST_F(IndexUpkeep, RebuildsClearsAndReindexesKeepTheIndexesWholeAndSmall) {
    ASSERT_TRUE(refresh());
    ASSERT_EQ(query("SELECT COUNT(*) FROM file_contents"), "80");
    int64_t fresh_text = index_bytes("file_text");
    int64_t fresh_names = index_bytes("file_names");
    int64_t fresh_file = file_pages();
    expect_consistent("file_text", "the first pass");
    expect_consistent("file_names", "the first pass");
    EXPECT_EQ(wal_bytes(), 0);

    for (int rebuild = 1; rebuild <= 6; ++rebuild) {
        ASSERT_TRUE(refresh(IndexForce::Full));
        std::string step = "rebuild " + std::to_string(rebuild);
        expect_consistent("file_text", step);
        expect_consistent("file_names", step);
        EXPECT_LE(index_bytes("file_text") * 10, fresh_text * 12) << step;
        EXPECT_LE(index_bytes("file_names") * 10, fresh_names * 12) << step;
        EXPECT_LE(file_pages() * 10, fresh_file * 12) << step;
        EXPECT_EQ(wal_bytes(), 0) << step;
    }
    EXPECT_EQ(query("SELECT COUNT(*) FROM file_contents"), "80");
    EXPECT_EQ(text_hits("alphaonly"), 40);

    // Clearing and re-indexing one project, twice over.
    for (int round = 1; round <= 2; ++round) {
        ASSERT_TRUE(clear_project_index_data(workspace(), "p1"));
        std::string step = "clear " + std::to_string(round);
        expect_consistent("file_text", step);
        expect_consistent("file_names", step);
        EXPECT_EQ(text_hits("alphaonly"), 0) << step;
        EXPECT_EQ(text_hits("betaonly"), 40) << step;

        ASSERT_TRUE(refresh(IndexForce::Full, std::string("p1")));
        step = "reindex " + std::to_string(round);
        expect_consistent("file_text", step);
        expect_consistent("file_names", step);
        EXPECT_EQ(text_hits("alphaonly"), 40) << step;
        EXPECT_LE(index_bytes("file_text") * 10, fresh_text * 12) << step;
        EXPECT_LE(index_bytes("file_names") * 10, fresh_names * 12) << step;
    }
}

TEST_F(IndexUpkeep, AChangedFileIsFoundByItsNewTextOnly) {
    ASSERT_TRUE(refresh());
    write(m_alpha, "notes/a3.md", "rewritten plan");
    ASSERT_TRUE(refresh(IndexForce::Full));
    write(m_alpha, "notes/a3.md", "rewritten again");
    ASSERT_TRUE(refresh());
    expect_consistent("file_text", "the change");
    EXPECT_EQ(text_hits("plan"), 0);
    EXPECT_EQ(text_hits("again"), 1);
    EXPECT_EQ(text_hits("alphaonly"), 39);
}

}  // namespace
}  // namespace quillet::testing
