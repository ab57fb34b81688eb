/*
 * Checks how a relative path given by a caller is turned into a location inside a project folder.
 * The first tests cover rules on text alone: splitting and normalizing a path, judging a single
 * name, and making a path displayable. The later ones use a real temporary folder and compare
 * three operations: resolving an entry that exists, opening the place for a new one, and checking
 * a write target whose folders may not exist yet. All three refuse links, but they differ in what
 * may be missing. Results are mostly flattened to text by `outcome`, so one comparison covers
 * success and failure.
 */
#include "workspace/project_paths.h"

#include <gtest/gtest.h>

#include "workspace/project_fixture.h"

namespace quillet {
namespace {

using testing::ProjectFolder;

// These sentences are compared in full, so a change of wording in the checked code needs the same
// change here.
constexpr std::string_view REQUIRED = "A relative path inside the project is required.";
constexpr std::string_view TRAVERSAL = "Path traversal and empty path components are not allowed.";
constexpr std::string_view INVALID =
    "Use a valid Windows folder or file name without separators, trailing dots or spaces.";
constexpr std::string_view RESERVED = "That name is reserved by Windows.";
constexpr std::string_view LINKED = "Symbolic links and junctions are not followed.";

// The prefixes keep a returned path from being mistaken for an error with the same text.
std::string outcome(const Result<std::string>& result) {
    return result ? "ok:" + *result : "error:" + result.error();
}

// There is no value to show here, so the error carries no prefix and the name tables can list the
// bare sentence.
std::string outcome(const Result<void>& result) {
    return result ? "ok" : result.error();
}

// Compares the location only; the other contents of the entry are not checked by these tests.
std::string outcome(const Result<ProjectEntry>& result) {
    return result ? "ok:" + result->location : "error:" + result.error();
}

TEST(NormalizeProjectRelativePath, PathRulesWithTheirSentences) {
    struct Case {
        std::string input;
        EmptyPath empty;
        std::string expected;
    };
    const std::string required = "error:" + std::string(REQUIRED);
    const std::string traversal = "error:" + std::string(TRAVERSAL);
    // A leading separator of either kind, or a colon anywhere, gives the "required" sentence.
    // Empty, `.` and `..` components give the traversal sentence. `EmptyPath::Allowed` admits the
    // empty string alone, so `..` still fails with it. Name rules apply to each component, not
    // just the last, as `a/b /c` shows.
    const Case cases[] = {
        {"a\\b\\c.txt", EmptyPath::Refused, "ok:a/b/c.txt"},
        {"Docs/notes.md", EmptyPath::Refused, "ok:Docs/notes.md"},
        {"", EmptyPath::Allowed, "ok:"},
        {"", EmptyPath::Refused, required},
        {"/a", EmptyPath::Refused, required},
        {"\\a", EmptyPath::Refused, required},
        {"C:a", EmptyPath::Refused, required},
        {"a:b", EmptyPath::Refused, required},
        {"a//b", EmptyPath::Refused, traversal},
        {"a/", EmptyPath::Refused, traversal},
        {"a\\", EmptyPath::Refused, traversal},
        {"./a", EmptyPath::Refused, traversal},
        {"a/../b", EmptyPath::Refused, traversal},
        {"..", EmptyPath::Allowed, traversal},
        // The component rule runs over the whole path before any name rule.
        {"a/../CON", EmptyPath::Refused, traversal},
        {"CON/a/", EmptyPath::Refused, traversal},
        {"a/CON", EmptyPath::Refused, "error:" + std::string(RESERVED)},
        {"a/b /c", EmptyPath::Refused, "error:" + std::string(INVALID)},
        {"a/b?", EmptyPath::Refused, "error:" + std::string(INVALID)},
    };
    for (const Case& test_case : cases) {
        EXPECT_EQ(outcome(normalize_project_relative_path(test_case.input, test_case.empty)),
                  test_case.expected)
            << test_case.input;
    }
}

TEST(ValidateWindowsName, ReservedInvalidAndAcceptedNames) {
    const std::string invalid(INVALID);
    const std::string reserved(RESERVED);
    struct Case {
        std::string name;
        std::string expected;
    };
    // Reserved names match in any case, and only the part before the first dot counts, so
    // `NUL.tar.gz` is reserved. `CON .txt` passes because that part is `CON` plus a space. `COM0`
    // and `COM10` are ordinary names. A leading dot is fine, but a trailing dot is not, nor is
    // white space at either end, including the no-break space.
    std::vector<Case> cases = {
        {"con", reserved},
        {"Con.txt", reserved},
        {"NUL.tar.gz", reserved},
        {"com1", reserved},
        {"LPT9.log", reserved},
        {"CONIN$", reserved},
        {"conout$", reserved},
        {"aux", reserved},
        {"COM0", "ok"},
        {"COM10", "ok"},
        {"console", "ok"},
        {".env", "ok"},
        {".gitignore", "ok"},
        {"CON .txt", "ok"},
        {"Ünïcødé 名前.md", "ok"},
        {"notes.", invalid},
        {"name ", invalid},
        {" name", invalid},
        {"name\u00A0", invalid},
        {"", invalid},
        {"   ", invalid},
        {"\u3000", invalid},
        {".", invalid},
        {"..", invalid},
        {"tab\there", invalid},
        {"del\x7F", invalid},
        {"next\u0085line", invalid},
        {"bad\xFF", invalid},
        {std::string(200, 'a'), "ok"},
        {std::string(201, 'a'), invalid},
    };
    // Shows that the limit of 200 counts bytes, not characters: 100 letters of two bytes each make
    // exactly 200 and pass, and one more `a` makes 201 and fails.
    std::string hundred_two_byte;
    for (int i = 0; i < 100; ++i)
        hundred_two_byte += "é";
    cases.push_back({hundred_two_byte, "ok"});
    cases.push_back({hundred_two_byte + "a", invalid});
    // The character sits between two letters, so the refusal comes from the character itself and
    // not from a rule about the ends of a name.
    for (char forbidden : std::string("<>:/\\|?*\""))
        cases.push_back({std::string("a") + forbidden + "b", invalid});
    for (const Case& test_case : cases)
        EXPECT_EQ(outcome(validate_windows_name(test_case.name)), test_case.expected)
            << test_case.name;
}

TEST(DisplayPath, ReplacesBytesThatAreNotUtf8) {
    EXPECT_EQ(display_path("/srv/a"), "/srv/a");
    EXPECT_EQ(display_path("/srv/é"), "/srv/é");
    // The literal is split because `b` is a hexadecimal digit and would otherwise be read as part
    // of the `\xFF` escape.
    EXPECT_EQ(display_path("/srv/a\xFF"
                           "b"),
              "/srv/a\uFFFDb");
    // A two-byte sequence cut off after its first byte also becomes one replacement character.
    EXPECT_EQ(display_path("/w/\xC3"), "/w/\uFFFD");
}

TEST(ResolveProjectPath, ResolvesExistingEntriesToCanonicalLocations) {
    ProjectFolder project;
    project.file("Docs/Sub/a.txt", "x");
    // An empty path is accepted here and resolves to the project folder itself.
    EXPECT_EQ(outcome(resolve_in_project_folder(project.root(), "")), "ok:" + project.root());
    EXPECT_EQ(outcome(resolve_in_project_folder(project.root(), "Docs\\Sub\\a.txt")),
              "ok:" + project.root() + "/Docs/Sub/a.txt");
    // A missing entry and a file used as a folder keep their separate system errors, 2 and 20, and
    // the message names the full path.
    EXPECT_EQ(outcome(resolve_in_project_folder(project.root(), "Docs/missing.txt")),
              "error:Cannot access " + project.root() +
                  "/Docs/missing.txt: No such file or directory (os error 2)");
    EXPECT_EQ(outcome(resolve_in_project_folder(project.root(), "Docs/Sub/a.txt/b")),
              "error:Cannot access " + project.root() +
                  "/Docs/Sub/a.txt/b: Not a directory (os error 20)");
    // This path would lead back to the project folder itself, yet it is refused, because the text
    // rules apply wherever the path would end.
    EXPECT_EQ(outcome(resolve_in_project_folder(project.root(), "../project")),
              "error:" + std::string(TRAVERSAL));
}

TEST(ResolveProjectPath, RefusesLinksAtEveryPosition) {
    ProjectFolder project;
    project.file("Docs/a.txt", "x");
    project.folder("Inside");
    std::filesystem::create_directories(project.base() / "outside");
    project.link("LinkToDocs", project.at("Docs"));            // folder link pointing inside
    project.link("Docs/alias.txt", project.at("Docs/a.txt"));  // file link
    // The target does not exist, but the answer is still the link sentence and not "No such file",
    // so the link is examined without being followed.
    project.link("Docs/dangling", project.base() / "nothing");
    project.link("Inside/out", project.base() / "outside");
    const std::string linked = "error:" + std::string(LINKED);
    // Covers links as the last component and in the middle. In `Inside/out/x` the final name does
    // not exist either, and the link before it decides the answer.
    for (const char* path : {"LinkToDocs/a.txt", "LinkToDocs", "Docs/alias.txt", "Docs/dangling",
                             "Inside/out", "Inside/out/x"}) {
        EXPECT_EQ(outcome(resolve_in_project_folder(project.root(), path)), linked) << path;
    }

    // The project folder itself is a link.
    std::filesystem::create_symlink(project.root(), project.base() / "linked-project");
    EXPECT_EQ(outcome(resolve_in_project_folder((project.base() / "linked-project").string(), "")),
              "error:Linked project folders are not followed.");

    // A parent of the project folder is a link: the canonical root reads back differently.
    std::filesystem::create_symlink(project.base(), project.base() / "linked-parent");
    // The last component is a real folder, so the check for a linked project folder does not
    // apply. The canonical path differs from the registered text, and that is what gets it
    // refused.
    const std::string through_parent = (project.base() / "linked-parent" / "project").string();
    EXPECT_EQ(outcome(resolve_in_project_folder(through_parent, "Docs/a.txt")),
              "error:The registered project folder has been redirected.");
}

TEST(ResolveProjectPath, RegisteredFolderMustReadBackExactly) {
    ProjectFolder project;
    const std::string redirected = "error:The registered project folder has been redirected.";
    // A trailing slash or a `/./` names the same folder, but the registered path is compared as
    // text with its canonical form, so it must be stored in exactly that form.
    EXPECT_EQ(outcome(resolve_in_project_folder(project.root() + "/", "")), redirected);
    EXPECT_EQ(outcome(resolve_in_project_folder(project.base().string() + "/./project", "")),
              redirected);
    EXPECT_EQ(outcome(resolve_in_project_folder(project.base().string() + "/missing", "")),
              "error:Project is unavailable: No such file or directory (os error 2)");
}

TEST(OpenNewEntry, ParentMustBeAnExistingFolderInside) {
    ProjectFolder project;
    project.file("readme.txt", "x");
    project.folder("Docs");
    project.link("Link", project.at("Docs"));
    EXPECT_EQ(outcome(open_new_entry_in_project_folder(project.root(), "Docs\\new.md")),
              "ok:" + project.root() + "/Docs/new.md");
    // An existing file is accepted as the new entry's name. This step judges the parent folder and
    // leaves it to the caller to deal with a name already in use.
    EXPECT_EQ(outcome(open_new_entry_in_project_folder(project.root(), "readme.txt")),
              "ok:" + project.root() + "/readme.txt");
    EXPECT_EQ(outcome(open_new_entry_in_project_folder(project.root(), "")),
              "error:" + std::string(REQUIRED));
    // The message names `/a`, the missing parent, rather than the requested `a/b`.
    EXPECT_EQ(
        outcome(open_new_entry_in_project_folder(project.root(), "a/b")),
        "error:Cannot access " + project.root() + "/a: No such file or directory (os error 2)");
    EXPECT_EQ(outcome(open_new_entry_in_project_folder(project.root(), "readme.txt/x")),
              "error:Parent is not a directory.");
    // The link leads to a folder inside the project and is still refused as a parent.
    EXPECT_EQ(outcome(open_new_entry_in_project_folder(project.root(), "Link/x")),
              "error:" + std::string(LINKED));
}

TEST(CheckWriteTarget, AllowsMissingFoldersButNoLinksOrFileParents) {
    ProjectFolder project;
    project.file("readme.txt", "x");
    project.folder("Docs");
    project.link("Docs/Link", project.at("Docs"));
    project.link("target.md", project.at("readme.txt"));
    // Neither `new` nor `new/sub` exists. That is accepted here, whereas opening a new entry needs
    // its parent to be present.
    EXPECT_EQ(outcome(check_write_target_in_project_folder(project.root(), "new/sub/file.md")),
              "ok:" + project.root() + "/new/sub/file.md");
    EXPECT_EQ(outcome(check_write_target_in_project_folder(project.root(), "Docs/file.md")),
              "ok:" + project.root() + "/Docs/file.md");
    EXPECT_EQ(outcome(check_write_target_in_project_folder(project.root(), "readme.txt")),
              "ok:" + project.root() + "/readme.txt");
    EXPECT_EQ(outcome(check_write_target_in_project_folder(project.root(), "readme.txt/x.md")),
              "error:A parent path is not a directory.");
    // `x` does not exist below the link, but the link comes first on the way down, so permission
    // for missing folders does not hide it.
    EXPECT_EQ(outcome(check_write_target_in_project_folder(project.root(), "Docs/Link/x/y.md")),
              "error:" + std::string(LINKED));
    // The target itself may be an existing file, as with `readme.txt` above, but not a link to
    // one.
    EXPECT_EQ(outcome(check_write_target_in_project_folder(project.root(), "target.md")),
              "error:" + std::string(LINKED));
    EXPECT_EQ(outcome(check_write_target_in_project_folder(project.root(), "")),
              "error:" + std::string(REQUIRED));
}

}  // namespace
}  // namespace quillet
