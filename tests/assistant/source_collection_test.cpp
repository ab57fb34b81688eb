// Collection of attached sources on real project folders: the walk order and its warnings, the
// limits at their edges, links, FIFOs and odd names, and the exclusion entries.
#include "assistant/source_collection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assistant/source_fixture.h"

namespace quillet::testing {
namespace {

using assistant::collect_source_files;
using assistant::CollectedSelection;
using assistant::CollectedSource;
using assistant::ExclusionRules;

// Real files are laid out in a project folder, a list of selected paths goes to
// collect_source_files, and the files, warnings and exclusion lists, or the error sentence, are
// compared exactly. Successful results are read through collect(), refusals through failure().
// Calls within one test work on the same folder, so files added for an earlier check still count
// in the later ones, and several limit tests rely on that to step from just allowed to just
// refused.
constexpr const char* TOO_MANY_ENTRIES =
    "This folder contains too many entries or nested levels. Select smaller subfolders.";
constexpr const char* NOT_RELATIVE =
    "Choose a file or folder inside the project using a relative path.";

class SourceCollection : public SourceFixture {
protected:
    // Exclusion rules apply unless a test passes Off, so the other tests run with them on.
    Result<CollectedSelection> collect(const std::vector<std::string>& paths,
                                       ExclusionRules rules = ExclusionRules::Apply) {
        return collect_source_files(workspace(), "p1", paths, rules);
    }
    // Gives a marker text on success, so an unexpected success shows up as a plain string mismatch
    // and error() is never read from a result that holds a value.
    std::string failure(const std::vector<std::string>& paths) {
        auto collected = collect(paths);
        return collected ? "<collected>" : collected.error();
    }
};

TEST_F(SourceCollection, LinksAreWarnedWhileListingAndOtherSkipsWhenTaken) {
    m_project.file("folder/a.md", "a");
    m_project.file("folder/b.exe", "b");
    m_project.link("folder/link", m_project.at("folder/a.md"));
    m_project.file("folder/sub/c.txt");
    auto collected = collect({"folder"});
    ASSERT_TRUE(collected) << collected.error();
    ASSERT_EQ(collected->selections.size(), 1u);
    // The whole record is compared, so the order of warnings matters. The link comes before b.exe
    // although its name sorts later, because links are reported while the folder is listed and
    // b.exe only when its turn comes.
    EXPECT_EQ(collected->selections[0], (CollectedSource{"folder",
                                                         {"folder/a.md", "folder/sub/c.txt"},
                                                         {"Skipped linked path: folder/link",
                                                          "Skipped unsupported file: folder/b.exe"},
                                                         true}));
    EXPECT_TRUE(collected->excluded_entries.empty());
}

TEST_F(SourceCollection, SelectionsAreNormalisedAndRepeatsSkipped) {
    m_project.file("docs/notes/a.md");
    m_project.file("Docs/Notes/b.md");  // a second folder on disk, the same selection to us
    // All three spellings reduce to docs/notes: backslashes become slashes, the trailing one goes,
    // and case is ignored when looking for repeats. The first spelling wins, so b.md from the
    // second folder is not collected.
    auto collected = collect({"docs\\notes\\", "Docs/Notes", "docs/notes/"});
    ASSERT_TRUE(collected) << collected.error();
    ASSERT_EQ(collected->selections.size(), 1u);
    EXPECT_EQ(collected->selections[0].path, "docs/notes");
    EXPECT_EQ(collected->selections[0].files, std::vector<std::string>{"docs/notes/a.md"});

    struct Case {
        std::vector<std::string> paths;
        std::string error;
    };
    // One bad path fails the whole call, even next to a good one such as "docs". The 65 equal
    // paths show that the count is checked before repeats are dropped. The bytes C2 85 are valid
    // UTF-8 for a control character, refused like the tab.
    for (const Case& c : std::vector<Case>{
             {{}, "Choose between 1 and 64 files or folders."},
             {std::vector<std::string>(65, "docs"), "Choose between 1 and 64 files or folders."},
             // An empty path never stands for the project folder; the composer passes dropped
             // empty paths on and relies on this refusal.
             {{"docs", ""}, NOT_RELATIVE},
             {{"///"}, NOT_RELATIVE},
             {{"\\\\"}, NOT_RELATIVE},
             {{"docs\tnotes"}, NOT_RELATIVE},
             {{"docs", "a\xC2\x85"}, NOT_RELATIVE},
         }) {
        EXPECT_EQ(failure(c.paths), c.error) << c.paths.size();
    }
    // 64 is the highest count allowed; the copies then fold into one selection.
    EXPECT_TRUE(collect(std::vector<std::string>(64, "docs/notes")));
}

TEST_F(SourceCollection, FileTypesFollowTheLowerCasedName) {
    for (const char* name :
         {"README", "Makefile", "LICENSE", "Dockerfile", "notes.MD", "Data.XLSX", ".gitignore",
          ".inspectorignore", "key.pem", "a.ndjson", "b.markdown", "x.c"})
        EXPECT_TRUE(assistant::is_readable_source_name(name)) << name;
    // Only the part after the last dot counts, so archive.tar.gz is judged as gz. A bare "md" has
    // no dot and is not taken for an extension.
    for (const char* name : {"CHANGELOG", "tool.exe", "archive.tar.gz", "notes.", "md", "a.mdown"})
        EXPECT_FALSE(assistant::is_readable_source_name(name)) << name;

    // The files exist on disk, so the refusal below comes from their type and not from a missing
    // path.
    m_project.file("tool.exe");
    m_project.file("CHANGELOG");
    for (const char* path : {"tool.exe", "CHANGELOG"})
        EXPECT_EQ(failure({path}),
                  "This file type cannot be included. Supported sources include text, CSV, XLSX "
                  "and DOCX.");
}

TEST_F(SourceCollection, EntryCountIncludesTheSelectedFolder) {
    many_files("big", 10, "md");
    // Numbering starts at 10 to add new names. With the folder itself this makes 1 + 10 + 9,989 =
    // 10,000 entries, exactly the limit.
    many_files("big", 9'989, "bin", 10);
    auto walked = collect({"big"});
    ASSERT_TRUE(walked) << walked.error();
    EXPECT_EQ(walked->selections[0].files.size(), 10u);
    EXPECT_EQ(walked->selections[0].warnings.size(), 9'989u);

    // The folder now has 10,000 children, which its listing still accepts, but the running count
    // adds the folder and reaches 10,001. One more child exceeds the listing's own limit, hence
    // the different sentence.
    many_files("big", 1, "bin", 9'999);  // 10,000 entries: the last one taken passes the count
    EXPECT_EQ(failure({"big"}), TOO_MANY_ENTRIES);
    many_files("big", 1, "bin", 10'000);  // 10,001: the listing itself refuses
    EXPECT_EQ(failure({"big"}),
              "This folder contains more than 10,000 entries. Select smaller subfolders.");
}

TEST_F(SourceCollection, CountAndDepthSpanTheWholeCall) {
    // The loop adds 47 levels under d, so a file placed in the last one lies at depth 48.
    std::string deep = "d";
    for (int level = 1; level < 48; ++level)
        deep += "/l";
    m_project.file(deep + "/f.md");  // depth 48 below d
    EXPECT_TRUE(collect({"d"}));
    m_project.file(deep + "/l/g.md");  // depth 49
    EXPECT_EQ(failure({"d"}), TOO_MANY_ENTRIES);

    many_files("one", 4'999, "bin");
    m_project.file("one/a.md");
    many_files("two", 4'999, "bin");
    // 1 + 5,000 + 1 + 4,999 entries: the whole call passes the limit, no one folder does.
    EXPECT_EQ(failure({"one", "two"}), TOO_MANY_ENTRIES);
}

TEST_F(SourceCollection, SizeAndFileCountLimits) {
    // 8 MiB is 8 × 1,048,576 = 8,388,608 bytes; that size passes and one byte more fails the call.
    sized_file("exact.txt", 8'388'608);
    sized_file("over.txt", 8'388'609);
    EXPECT_TRUE(collect({"exact.txt"}));
    EXPECT_EQ(failure({"exact.txt", "over.txt"}),
              "over.txt exceeds the 8 MiB file limit. Select smaller sources; no content was "
              "truncated.");

    many_files("files", 500, "md");
    m_project.file("extra.md");
    // f00007.md was already collected with its folder. Selecting it again gives it a selection of
    // its own but does not count it twice, or the total would be 501. The upper-case spelling is a
    // repeat and adds nothing.
    auto shared = collect({"files", "files/f00007.md", "FILES/F00007.MD"});
    ASSERT_TRUE(shared) << shared.error();
    ASSERT_EQ(shared->selections.size(), 2u);
    EXPECT_EQ(shared->selections[0].files.size(), 500u);
    EXPECT_EQ(shared->selections[1].files, std::vector<std::string>{"files/f00007.md"});
    // extra.md is the 501st distinct file.
    EXPECT_EQ(failure({"files", "extra.md"}),
              "The selection contains more than 500 readable files. Select smaller subfolders.");
}

TEST_F(SourceCollection, NonRegularAndUnaddressableEntriesAreSkipped) {
    m_project.file("mixed/a.md");
    // The .md name would pass the type check, so only the kind of entry rules it out. Opening a
    // FIFO for reading normally blocks until a writer appears, which would hang the collection.
    fifo("mixed/pipe.md");
    // On Linux a backslash is an ordinary character in a name, but selections treat it as a
    // separator, so no selected path could name this file.
    m_project.file("mixed/back\\slash.md");
    auto collected = collect({"mixed"});  // returns at all: the FIFO was never opened
    ASSERT_TRUE(collected) << collected.error();
    EXPECT_EQ(collected->selections[0].files, std::vector<std::string>{"mixed/a.md"});
    EXPECT_EQ(collected->selections[0].warnings,
              (std::vector<std::string>{"Skipped unsupported file: mixed/back\\slash.md",
                                        "Skipped non-regular entry: mixed/pipe.md"}));
    // Selected directly, the same FIFO is an error instead of a warning.
    EXPECT_EQ(failure({"mixed/pipe.md"}),
              "mixed/pipe.md contains no supported, regular files to include.");

    // The byte E9 followed by a dot is not valid UTF-8. Such a name fails the whole folder and is
    // not skipped with a warning.
    m_project.file("latin/caf\xE9.md");
    EXPECT_EQ(failure({"latin"}), "A source contains a filename that is not UTF-8.");
    // rfind with position 0 tests for a prefix; the rest of the sentence is left open.
    EXPECT_EQ(failure({"missing.md"}).rfind("Cannot access ", 0), 0u) << failure({"missing.md"});
}

TEST_F(SourceCollection, NamesThePathRulesRefuseAreSkippedBelowASelectedFolder) {
    struct Case {
        std::string name;
        std::string error;  // when the entry itself is selected
    };
    const std::string invalid =
        "Use a valid Windows folder or file name without separators, trailing dots or spaces.";
    int folders = 0;
    for (const Case& c : std::vector<Case>{
             {"aux.md", "That name is reserved by Windows."},
             {"con.txt", "That name is reserved by Windows."},
             {"a:b.md", "A relative path inside the project is required."},
             {"ends.", invalid},
         }) {
        SCOPED_TRACE(c.name);
        // A new folder for each case keeps the entries of earlier cases out of the exact
        // comparison.
        std::string folder = "folder" + std::to_string(++folders);
        m_project.file(folder + "/a.md");
        m_project.file(folder + "/sub/" + c.name);
        m_project.file(folder + "/sub/z.md");
        auto collected = collect({folder});
        ASSERT_TRUE(collected) << collected.error();
        EXPECT_EQ(collected->selections[0],
                  (CollectedSource{folder,
                                   {folder + "/a.md", folder + "/sub/z.md"},
                                   {"Skipped unsupported file: " + folder + "/sub/" + c.name},
                                   true}));
        // The entry that was only a warning below its folder fails the call when selected itself,
        // with the path rule's own sentence.
        EXPECT_EQ(failure({folder + "/sub/" + c.name}), c.error);
    }
    // A folder of such a name is skipped whole, without a look inside.
    m_project.file("held/LPT1/inside.md");
    m_project.file("held/b.md");
    auto collected = collect({"held"});
    ASSERT_TRUE(collected) << collected.error();
    EXPECT_EQ(collected->selections[0].files, std::vector<std::string>{"held/b.md"});
    EXPECT_EQ(collected->selections[0].warnings,
              std::vector<std::string>{"Skipped unsupported file: held/LPT1"});

    // Skipped entries count against the entry limit like every other examined entry: with the
    // folder itself, 10,000 entries pass and one more named aux.md passes the limit.
    many_files("big", 10, "md");
    many_files("big", 9'989, "bin", 10);
    ASSERT_TRUE(collect({"big"}));
    m_project.file("big/aux.md");
    EXPECT_EQ(failure({"big"}), TOO_MANY_ENTRIES);
}

TEST_F(SourceCollection, ExcludedEntriesAreListedAndStillCollected) {
    m_project.file(".env", "TOKEN=1");
    m_project.file("conf/.secrets/keys.txt");
    m_project.file("conf/app.ini");
    auto collected = collect({".env", "conf"});
    ASSERT_TRUE(collected) << collected.error();
    const std::string reason =
        " — Private or credential-related path; permission is required to include it.";
    // The excluded folder and the file in it are listed separately, while conf and app.ini are not
    // listed.
    EXPECT_EQ(collected->excluded_entries,
              (std::vector<std::string>{".env" + reason, "conf/.secrets" + reason,
                                        "conf/.secrets/keys.txt" + reason}));
    EXPECT_EQ(collected->excluded_paths,
              (std::vector<std::string>{".env", "conf/.secrets", "conf/.secrets/keys.txt"}));
    // With the rules applied, excluded files are reported but stay in the selection; a caller has
    // to act on the lists to keep them out.
    EXPECT_EQ(collected->selections[1].files,
              (std::vector<std::string>{"conf/.secrets/keys.txt", "conf/app.ini"}));

    auto full = collect({".env", "conf"}, ExclusionRules::Off);
    ASSERT_TRUE(full) << full.error();
    EXPECT_TRUE(full->excluded_entries.empty());
    // Switching the rules off empties the exclusion list and leaves the collected files and
    // warnings the same.
    EXPECT_EQ(full->selections, collected->selections);
}

}  // namespace
}  // namespace quillet::testing
