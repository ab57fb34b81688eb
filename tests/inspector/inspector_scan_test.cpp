// The snapshot scan on real temporary projects: the walk's limits and exclusions, the fallback
// for root documents, the document order and duplicates, the focus, the PROJECT.md check and the
// approved extra file.
#include "inspector/inspector_scan.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "inspector/overview_evidence.h"
#include "support/workspace_fixture.h"
#include "workspace/project_file_access.h"
#include "workspace/project_fixture.h"

namespace quillet {
namespace {

using Paths = std::vector<std::string>;

class InspectorScan : public testing::WorkspaceFixture {
protected:
    void SetUp() override {
        WorkspaceFixture::SetUp();
        Source source = add_source("s1", m_project.base().string());
        add_project("p1", source, "project");
    }

    static ScanOptions options(ScanLevel level, std::string focus = "") {
        ScanOptions scan;
        scan.level = level;
        scan.input_kib = 16;
        scan.focus = std::move(focus);
        return scan;
    }

    Result<InspectorSnapshot> scan(const ScanOptions& scan, const Paths& saved = {},
                                   std::optional<std::string> approved = std::nullopt) {
        return prepare_inspector_scan(workspace(), "p1", scan, saved, approved);
    }

    InspectorSnapshot scanned(const ScanOptions& scan, const Paths& saved = {},
                              std::optional<std::string> approved = std::nullopt) {
        auto result = this->scan(scan, saved, approved);
        EXPECT_TRUE(result) << result.error();
        return result ? std::move(*result) : InspectorSnapshot{};
    }

    static Paths document_paths(const ProjectEvidence& evidence) {
        Paths paths;
        for (const EvidenceDocument& document : evidence.documents)
            paths.push_back(document.path);
        return paths;
    }

    static bool in_tree(const ProjectEvidence& evidence, std::string_view path) {
        return std::find(evidence.tree.begin(), evidence.tree.end(), path) != evidence.tree.end();
    }

    testing::ProjectFolder m_project;
};

TEST_F(InspectorScan, AnEmptyProjectGivesAnEmptySnapshot) {
    InspectorSnapshot snapshot = scanned(options(ScanLevel::Deep));
    EXPECT_EQ(snapshot.evidence, ProjectEvidence{});
    EXPECT_FALSE(snapshot.overview_revision);
    EXPECT_FALSE(snapshot.write_blocked);
    EXPECT_TRUE(evidence_json(snapshot.evidence).starts_with(R"({"focus":null,"tree":[])"));
}

TEST_F(InspectorScan, TheOptionsAreCheckedBeforeAnythingIsRead) {
    const std::string refused(SCAN_OPTIONS_REFUSED);
    struct Case {
        uint64_t input_kib;
        size_t focus_bytes;
        size_t file_bytes;
        bool accepted;
    };
    const Case cases[] = {{3, 0, 0, false},   {97, 0, 0, false},   {4, 0, 0, true},
                          {96, 0, 0, true},   {16, 513, 0, false}, {16, 0, 513, false},
                          {16, 512, 0, true}, {16, 0, 512, true}};
    for (const Case& c : cases) {
        ScanOptions scan = options(ScanLevel::Outline);
        scan.input_kib = c.input_kib;
        scan.focus = std::string(c.focus_bytes, 'a');
        scan.additional_file = std::string(c.file_bytes, 'a');
        auto checked = check_scan_options(scan);
        EXPECT_EQ(checked.has_value(), c.accepted) << c.input_kib << " " << c.focus_bytes;
        if (!checked) {
            EXPECT_EQ(checked.error(), refused);
        }
    }
    ScanOptions bad = options(ScanLevel::Outline);
    bad.input_kib = 97;
    EXPECT_EQ(scan(bad).error(), refused);
}

TEST_F(InspectorScan, AFullRootFolderIsCutAt2000AndItsRootDocumentsAreStillFound) {
    m_project.file("README.md", "# Demo\n");
    m_project.file("package.json", R"({"name":"demo"})");
    for (int n = 0; n < 2498; ++n)
        m_project.file("z" + std::to_string(10000 + n) + ".txt", "");
    InspectorSnapshot snapshot = scanned(options(ScanLevel::Standard));
    const InspectorCoverage& coverage = snapshot.evidence.coverage;
    EXPECT_EQ(coverage.visited, 2000u);
    EXPECT_TRUE(coverage.traversal_limited);
    EXPECT_EQ(document_paths(snapshot.evidence), (Paths{"README.md", "package.json"}));
    ASSERT_EQ(snapshot.evidence.tree.size(), 240u);
    EXPECT_EQ(snapshot.evidence.tree[0], "README.md");
    EXPECT_EQ(snapshot.evidence.tree[1], "package.json");
    size_t listed = snapshot.evidence.tree.size() + coverage.omitted_paths;
    EXPECT_GE(listed, 2000u);
    EXPECT_LE(listed, 2002u);
}

TEST_F(InspectorScan, TheWholeWalkEndsAt8000Entries) {
    // Five folders of 1,700 files: no folder reaches its own limit, the walk as a whole does.
    for (int folder = 0; folder < 5; ++folder) {
        for (int n = 0; n < 1700; ++n)
            m_project.file("f" + std::to_string(folder) + "/n" + std::to_string(n) + ".txt", "");
    }
    InspectorSnapshot snapshot = scanned(options(ScanLevel::Standard));
    EXPECT_EQ(snapshot.evidence.coverage.visited, 8000u);
    EXPECT_TRUE(snapshot.evidence.coverage.traversal_limited);
}

TEST_F(InspectorScan, NoMoreThan80DocumentsAreTried) {
    // Blank documents are all withheld, so only the attempt limit stops the reading.
    for (int n = 0; n < 85; ++n)
        m_project.file("blank" + std::to_string(100 + n) + ".md", "  \n");
    InspectorSnapshot snapshot = scanned(options(ScanLevel::Standard));
    const ProjectEvidence& evidence = snapshot.evidence;
    EXPECT_TRUE(evidence.documents.empty());
    EXPECT_EQ(evidence.coverage.withheld_documents, 80u);
    EXPECT_EQ(evidence.coverage.omitted_documents, 5u);
    // Withheld files leave the tree; the five never tried stay.
    EXPECT_EQ(evidence.tree,
              (Paths{"blank180.md", "blank181.md", "blank182.md", "blank183.md", "blank184.md"}));
}

TEST_F(InspectorScan, FoldersAtTheLevelsDepthAreListedButNotOpened) {
    m_project.file("a/b/c/d/file.md", "depth five");
    m_project.file("a/b/c/d/e/inner.md", "depth six");
    InspectorSnapshot standard = scanned(options(ScanLevel::Standard));
    EXPECT_TRUE(in_tree(standard.evidence, "a/b/c/d/file.md"));
    EXPECT_TRUE(in_tree(standard.evidence, "a/b/c/d/e/"));
    EXPECT_FALSE(in_tree(standard.evidence, "a/b/c/d/e/inner.md"));
    EXPECT_TRUE(standard.evidence.coverage.traversal_limited);

    InspectorSnapshot outline = scanned(options(ScanLevel::Outline));
    EXPECT_EQ(outline.evidence.tree, (Paths{"a/", "a/b/"}));
    EXPECT_TRUE(outline.evidence.documents.empty());
    EXPECT_TRUE(outline.evidence.coverage.traversal_limited);
}

// A path over 512 bytes needs several folders: the walk drops a name over 200 bytes by itself (a
// name the other system could not hold), and the file system refuses one over 255. The names are
// words, since one long unbroken run of letters reads as a possible credential.
TEST_F(InspectorScan, PathsOver512BytesAreLeftOutOfTheWalk) {
    auto words = [](std::string_view word, size_t bytes) {
        std::string name;
        while (name.size() < bytes)
            name += std::string(word) + " ";
        return name.substr(0, bytes - 1) + "x";
    };
    const std::string folder =
        words("notes", 160) + "/" + words("drafts", 160) + "/" + words("chapters", 160);
    const size_t name_bytes = 512 - folder.size() - 1;
    const std::string at_limit = folder + "/" + words("kept", name_bytes - 3) + ".md";
    const std::string over = folder + "/" + words("over", name_bytes - 2) + ".md";
    ASSERT_EQ(at_limit.size(), 512u);
    ASSERT_EQ(over.size(), 513u);
    m_project.file(at_limit, "at the limit");
    ASSERT_TRUE(m_project.exists(at_limit));

    InspectorSnapshot kept = scanned(options(ScanLevel::Standard));
    EXPECT_TRUE(in_tree(kept.evidence, at_limit));
    EXPECT_EQ(document_paths(kept.evidence), (Paths{at_limit}));
    EXPECT_FALSE(kept.evidence.coverage.traversal_limited);

    m_project.file(over, "one byte over");
    ASSERT_TRUE(m_project.exists(over));
    InspectorSnapshot cut = scanned(options(ScanLevel::Standard));
    EXPECT_FALSE(in_tree(cut.evidence, over));
    EXPECT_EQ(document_paths(cut.evidence), (Paths{at_limit}));
    EXPECT_TRUE(cut.evidence.coverage.traversal_limited);
    EXPECT_EQ(cut.evidence.coverage.visited, 5u) << "the long entry is still counted as visited";
    EXPECT_EQ(cut.evidence.coverage.excluded, 0u);
}

TEST_F(InspectorScan, EveryDroppedEntryIsCountedOnceAndNeverEntered) {
    m_project.file("kept.md", "kept");
    m_project.file("vendor/one.md", "");
    m_project.file("vendor/two.md", "");
    m_project.file(".hidden.md", "");
    m_project.file("secrets.md", "");
    m_project.file("alice@example.com.md", "");
    m_project.file("build.tmp", "");
    m_project.file(".gitignore", "*.tmp\n");
    m_project.link("link.md", m_project.at("kept.md"));
    ::mkfifo(m_project.at("pipe.md").c_str(), 0600);
    m_project.file("CON.md", "");

    InspectorSnapshot snapshot = scanned(options(ScanLevel::Standard), {"vendor/"});
    // vendor, .hidden.md, secrets.md, the address, build.tmp, .gitignore, link.md, pipe.md, CON.md
    EXPECT_EQ(snapshot.evidence.coverage.excluded, 9u);
    EXPECT_EQ(snapshot.evidence.coverage.visited, 10u);
    EXPECT_EQ(snapshot.evidence.tree, (Paths{"kept.md"}));
    EXPECT_FALSE(snapshot.evidence.coverage.traversal_limited);
}

TEST_F(InspectorScan, TheSameTextTwiceIsReadOnceFromTheShallowerPlace) {
    m_project.file("README.md", "# Same\n");
    m_project.file("a/b/README.md", "# Same\n");
    InspectorSnapshot snapshot = scanned(options(ScanLevel::Standard));
    EXPECT_EQ(document_paths(snapshot.evidence), (Paths{"README.md"}));
    EXPECT_EQ(snapshot.evidence.coverage.omitted_documents, 1u);
}

TEST_F(InspectorScan, GroupsAreReadInTurnsSoOneSubtreeCannotCrowdOutAnother) {
    for (int n = 1; n <= 20; ++n)
        m_project.file("src/guide" + std::to_string(100 + n) + ".md", "guide " + std::to_string(n));
    m_project.file("docs/zz.md", "the docs file");
    m_project.file("README.md", "read me");
    InspectorSnapshot snapshot = scanned(options(ScanLevel::Standard));
    Paths documents = document_paths(snapshot.evidence);
    ASSERT_EQ(documents.size(), 16u);
    EXPECT_EQ(Paths(documents.begin(), documents.begin() + 4),
              (Paths{"README.md", "docs/zz.md", "src/guide101.md", "src/guide102.md"}));
    EXPECT_EQ(snapshot.evidence.coverage.omitted_documents, 6u);
}

TEST_F(InspectorScan, AFocusPrefixesTheTreeAndGroupsBelowIt) {
    m_project.file("README.md", "root read me");
    m_project.file("docs/README.md", "docs read me");
    m_project.file("docs/x/a.md", "a");
    m_project.file("docs/x/b.md", "b");
    m_project.file("docs/y/c.md", "c");
    InspectorSnapshot snapshot = scanned(options(ScanLevel::Standard, "docs"));
    EXPECT_EQ(snapshot.evidence.focus, "docs");
    EXPECT_EQ(snapshot.evidence.tree, (Paths{"docs/x/", "docs/y/", "docs/README.md", "docs/x/a.md",
                                             "docs/x/b.md", "docs/y/c.md"}));
    EXPECT_EQ(document_paths(snapshot.evidence),
              (Paths{"docs/README.md", "docs/x/a.md", "docs/y/c.md", "docs/x/b.md"}));
    EXPECT_TRUE(evidence_json(snapshot.evidence).starts_with(R"({"focus":"docs","tree":)"));
}

TEST_F(InspectorScan, AFallbackInAFocusLooksInsideTheFocus) {
    m_project.file("README.md", "root read me");
    m_project.file("docs/README.md", "docs read me");
    for (int n = 0; n < 2100; ++n)
        m_project.file("docs/n" + std::to_string(n) + ".txt", "");
    InspectorSnapshot snapshot = scanned(options(ScanLevel::Standard, "docs"));
    EXPECT_TRUE(snapshot.evidence.coverage.traversal_limited);
    EXPECT_EQ(document_paths(snapshot.evidence), (Paths{"docs/README.md"}));
}

TEST_F(InspectorScan, TheExistingOverviewDecidesWhetherItMayBeReplaced) {
    const std::string irregular = "PROJECT.md must be a visible, regular file inside the project.";
    struct Case {
        std::string_view name;
        std::function<void(testing::ProjectFolder&)> make;
        Paths saved;
        std::optional<std::string> blocked;
        bool revision;
    };
    const Case cases[] = {
        {"absent", [](auto&) {}, {}, std::nullopt, false},
        {"plain", [](auto& p) { p.file("PROJECT.md", "# Overview\n"); }, {}, std::nullopt, true},
        {"credential",
         [](auto& p) { p.file("PROJECT.md", "api_key = sk-abcdefghijklmnopqrstuvwx\n"); },
         {},
         "The existing PROJECT.md contains a possible credential. Inspector replacement is "
         "disabled.",
         false},
        {"excluded",
         [](auto& p) { p.file("PROJECT.md", "# Overview\n"); },
         {"project.md"},
         "The existing PROJECT.md is excluded. Inspector replacement is disabled.",
         false},
        {"folder", [](auto& p) { p.folder("PROJECT.md"); }, {}, irregular, false},
        {"link",
         [](auto& p) {
             p.file("other.md", "# Other\n");
             p.link("PROJECT.md", p.at("other.md"));
         },
         {},
         irregular,
         false},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(m_project.root());
        std::filesystem::create_directory(m_project.root());
        c.make(m_project);
        InspectorSnapshot snapshot = scanned(options(ScanLevel::Outline), c.saved);
        EXPECT_EQ(snapshot.write_blocked, c.blocked) << c.name;
        EXPECT_EQ(snapshot.overview_revision.has_value(), c.revision) << c.name;
        if (c.revision) {
            EXPECT_EQ(snapshot.overview_revision,
                      read_file(workspace(), ProjectId{"p1"}, ProjectPath{"PROJECT.md"})->revision);
        }
    }
}

TEST_F(InspectorScan, TheApprovedFileIsReadFirstAndOnce) {
    m_project.file("README.md", "read me");
    m_project.file("notes/handover.md", "hand over");
    InspectorSnapshot snapshot =
        scanned(options(ScanLevel::Outline), {}, std::string("notes/handover.md"));
    EXPECT_TRUE(snapshot.approved_first);
    EXPECT_EQ(document_paths(snapshot.evidence), (Paths{"notes/handover.md"}));
    // Outline reads no other document: the read-me is omitted, the approved file is not.
    EXPECT_EQ(snapshot.evidence.coverage.omitted_documents, 1u);

    snapshot = scanned(options(ScanLevel::Standard), {}, std::string("notes/handover.md"));
    EXPECT_EQ(document_paths(snapshot.evidence), (Paths{"notes/handover.md", "README.md"}));

    m_project.file("notes/old.md", "-----BEGIN RSA PRIVATE KEY-----\nabc\n");
    auto refused = scan(options(ScanLevel::Standard), {}, std::string("notes/old.md"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "The approved file contained possible credentials, was unreadable, or had no "
              "usable text.");
}

TEST_F(InspectorScan, DocumentsAreRedactedWithheldOrCutAsTheirTextRequires) {
    m_project.file("README.md", "Contact alice@example.com for access.\n");
    m_project.file("docs/notes.md", "-----BEGIN OPENSSH PRIVATE KEY-----\nabc\n");
    std::string long_text;
    for (int n = 0; n < 700; ++n)
        long_text += "line " + std::to_string(n) + std::string(90, '.') + "\n";
    m_project.file("docs/long.md", long_text);
    m_project.file("package.json", R"({"name":"ghp_\u0041BCDEFGHIJKLMNOPQRSTUV1234"})");
    m_project.file("src/plain.py", "x = 1\nprint(x)\n");
    m_project.file("src/main.py", "import os\ndef main():\n    pass\n");

    InspectorSnapshot snapshot = scanned(options(ScanLevel::Deep));
    const ProjectEvidence& evidence = snapshot.evidence;
    // In turns: docs/long.md, src/main.py, docs/notes.md (withheld), src/plain.py (withheld).
    ASSERT_EQ(document_paths(evidence), (Paths{"README.md", "docs/long.md", "src/main.py"}));
    EXPECT_EQ(evidence.documents[0].content, "Contact [email redacted] for access.");
    EXPECT_FALSE(evidence.documents[0].truncated);
    EXPECT_TRUE(evidence.documents[1].truncated);
    EXPECT_LE(evidence.documents[1].content.size(), 4096u);
    EXPECT_EQ(evidence.documents[2].content, "import os\ndef main():");
    EXPECT_TRUE(evidence.documents[2].truncated);
    EXPECT_EQ(evidence.coverage.redacted_documents, 1u);
    // The key file, the manifest whose decoded name is a token, the file without signatures.
    EXPECT_EQ(evidence.coverage.withheld_documents, 3u);
    EXPECT_FALSE(in_tree(evidence, "docs/notes.md"));
    EXPECT_FALSE(in_tree(evidence, "package.json"));
    EXPECT_TRUE(in_tree(evidence, "docs/long.md"));
}

}  // namespace
}  // namespace quillet
