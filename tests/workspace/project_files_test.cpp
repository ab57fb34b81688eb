/*
 * Tests the functions that work directly on a project root: reading and writing editor text,
 * making parent folders, creating entries and loading images. Results are flattened to strings so
 * that exact messages can be compared in tables of cases. A text write checks the target, puts the
 * content in a temporary sibling, checks again and then moves it into place. The tests use a hook
 * before the second check to play another program changing the folder, and they look for leftover
 * temporaries after successes and failures alike.
 */
#include "workspace/project_files.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>

#include "base/fs.h"
#include "base/hash.h"
#include "workspace/atomic_write.h"
#include "workspace/project_fixture.h"

namespace quillet {
namespace {

using testing::ProjectFolder;

// The conflict text depends on what the caller expected. CHANGED means the file exists but its
// content does not match the given revision, or no revision was given. REMOVED means a revision
// was given and the file is gone. CREATED means a file expected to be new appeared between the two
// checks.
constexpr std::string_view CHANGED =
    "CONFLICT: This file changed on disk. Reload it or explicitly overwrite it.";
constexpr std::string_view REMOVED =
    "CONFLICT: This file was removed on disk. Reload or explicitly overwrite it.";
constexpr std::string_view CREATED =
    "CONFLICT: This file was created on disk. Reload it before saving.";
constexpr std::string_view SELECT = "Select a text file to edit.";

// The prefixes keep a file's text from being mistaken for an error message with the same words.
std::string outcome(const Result<std::string>& result) {
    return result ? "ok:" + *result : "error:" + result.error();
}

std::string outcome(const Result<void>& result) {
    return result ? "ok" : "error:" + result.error();
}

// Names of temporary write files anywhere in the project.
std::vector<std::string> temporaries(const ProjectFolder& project) {
    // Collects full paths, so a caller that wants the bare name has to take filename() itself. The
    // prefix test is looser than the full name pattern, so a leftover with an unexpected ending is
    // reported too.
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(project.root())) {
        if (entry.path().filename().string().starts_with(".quillet-"))
            found.push_back(entry.path().string());
    }
    return found;
}

// GoogleTest's ASSERT macros need a function returning void. A failure here ends only this helper
// and marks the test as failed, while the calling test goes on.
void make_fifo(const ProjectFolder& project, const std::string& relative) {
    ASSERT_EQ(::mkfifo(project.at(relative).c_str(), 0600), 0);
}

TEST(ReadProjectText, ReadsUtf8TextAndRefusesEverythingElse) {
    ProjectFolder project;
    project.file("plain.md", "# Title\n");
    // The byte order mark is part of the returned text, so it is kept when the user saves the file
    // again.
    project.file("bom.md", "\xEF\xBB\xBFwith mark");
    project.file("limit.txt", std::string(EDITOR_LIMIT_BYTES, 'a'));
    project.file("over.txt", std::string(EDITOR_LIMIT_BYTES + 1, 'a'));
    // The length 9 counts the NUL: four letters, the NUL and four letters. Without it the string
    // would end at "text" and the file would not be binary.
    project.file("zero.txt", std::string("text\0more", 9));
    // The byte E9 is an accented letter in Latin-1, but in UTF-8 it opens a three-byte sequence.
    // At the end of the text it is therefore invalid.
    project.file("latin1.txt", "caf\xE9");
    project.folder("Docs");
    make_fifo(project, "pipe.txt");
    // The link points to a readable file inside the project, so the refusal can only be due to the
    // link itself.
    project.link("alias.md", project.at("plain.md"));

    EXPECT_EQ(outcome(read_project_text(project.root(), "plain.md")), "ok:# Title\n");
    EXPECT_EQ(outcome(read_project_text(project.root(), "bom.md")), "ok:\xEF\xBB\xBFwith mark");
    Result<std::string> at_limit = read_project_text(project.root(), "limit.txt");
    ASSERT_TRUE(at_limit) << at_limit.error();
    EXPECT_EQ(at_limit->size(), EDITOR_LIMIT_BYTES);

    struct Case {
        std::string path;
        std::string expected;
    };
    const Case refusals[] = {
        {"over.txt",
         "This file exceeds the 2 MiB editor limit. Open it in an external application."},
        {"zero.txt", "Binary files cannot be edited here. Open in an external application."},
        {"latin1.txt", "This file is not UTF-8 text. Open it in an external application."},
        {"Docs", std::string(SELECT)},
        {"pipe.txt", std::string(SELECT)},  // a FIFO without a writer must not hang
        {"alias.md", "Symbolic links and junctions are not followed."},
        {"missing.md",
         "Cannot access " + project.root() + "/missing.md: No such file or directory (os error 2)"},
    };
    for (const Case& test_case : refusals) {
        EXPECT_EQ(outcome(read_project_text(project.root(), test_case.path)),
                  "error:" + test_case.expected)
            << test_case.path;
    }
}

TEST(ReadProjectText, RefusesASocket) {
    ProjectFolder project;
    // Binding a Unix socket to a path creates a socket file there, which gives the reader an entry
    // that is neither a file nor a folder.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = project.at("sock").string();
    // The size must be strictly smaller than the array, so that at least one zero byte from the
    // initialisation remains after the copied path as its terminator.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::copy(path.begin(), path.end(), address.sun_path);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Calling open() on a socket file fails with a system error of its own. The expected text is
    // the general one instead, the same as for folders and FIFOs.
    EXPECT_EQ(outcome(read_project_text(project.root(), "sock")), "error:" + std::string(SELECT));
    ::close(fd);
}

TEST(WriteProjectText, ContentChecksComeBeforeAnyFileIsTouched) {
    // The check needs only the content, with no root or path, so a caller can run it before it
    // takes a lock or touches the disk. The limit itself is allowed, and one byte more is refused.
    EXPECT_EQ(outcome(check_editor_content(std::string(EDITOR_LIMIT_BYTES, 'a'))), "ok");
    EXPECT_EQ(outcome(check_editor_content(std::string(EDITOR_LIMIT_BYTES + 1, 'a'))),
              "error:File exceeds the 2 MiB editor limit.");
    EXPECT_EQ(outcome(check_editor_content(std::string("a\0b", 3))),
              "error:Binary content is not supported.");
}

TEST(WriteProjectText, RevisionRulesAndTheirConflictSentences) {
    ProjectFolder project;
    project.file("notes.md", "old");
    const std::string old_revision = content_revision("old");
    // Passing no revision says that the caller believes the file does not exist yet.
    const auto no_revision = std::optional<std::string>();
    const auto keep = Overwrite::IfRevisionMatches;

    struct Case {
        std::string name;
        std::string path;
        std::optional<std::string> revision;
        Overwrite overwrite;
        std::string expected;
        std::string content_after;  // "" when the file must not exist afterwards
    };
    // The cases share one folder and run in order. Both refusals on notes.md must leave "old" in
    // place, because the write after the loop relies on the revision of that content.
    const Case cases[] = {
        {"new file without revision is created", "new.md", no_revision, keep, "ok", "text"},
        {"existing file without revision", "notes.md", no_revision, keep,
         "error:" + std::string(CHANGED), "old"},
        {"existing file with another revision", "notes.md", content_revision("other"), keep,
         "error:" + std::string(CHANGED), "old"},
        {"expected revision but file removed", "gone.md", old_revision, keep,
         "error:" + std::string(REMOVED), ""},
        {"forced write recreates a removed file", "gone2.md", old_revision, Overwrite::Force, "ok",
         "text"},
    };
    for (const Case& test_case : cases) {
        EXPECT_EQ(outcome(write_project_text(project.root(), test_case.path, "text",
                                             test_case.revision, test_case.overwrite)),
                  test_case.expected)
            << test_case.name;
        if (test_case.content_after.empty())
            EXPECT_FALSE(project.exists(test_case.path)) << test_case.name;
        else
            EXPECT_EQ(project.read(test_case.path), test_case.content_after) << test_case.name;
        EXPECT_TRUE(temporaries(project).empty()) << test_case.name;
    }

    // The matching revision replaces the file and keeps its permission bits.
    ASSERT_EQ(::chmod(project.at("notes.md").c_str(), 0640), 0);
    EXPECT_EQ(outcome(write_project_text(project.root(), "notes.md", "new", old_revision, keep)),
              "ok");
    EXPECT_EQ(project.read("notes.md"), "new");
    struct stat metadata{};
    ASSERT_EQ(::stat(project.at("notes.md").c_str(), &metadata), 0);
    // The mask drops the file type and keeps the permission bits along with setuid, setgid and
    // sticky. The content arrives through a new temporary file, so the mode 0640 survives only if
    // it is carried over from the old one.
    EXPECT_EQ(metadata.st_mode & 07777, 0640u);
    EXPECT_EQ(outcome(write_project_text(project.root(), "notes.md", "forced", no_revision,
                                         Overwrite::Force)),
              "ok");
    EXPECT_EQ(project.read("notes.md"), "forced");
    EXPECT_TRUE(temporaries(project).empty());
}

TEST(WriteProjectText, NeverOverwritesWhatTheReaderRefusesEvenWhenForced) {
    ProjectFolder project;
    project.file("zero.txt", std::string("a\0b", 3));
    project.file("big.txt", std::string(EDITOR_LIMIT_BYTES + 1, 'x'));
    project.file("target.md", "kept");
    project.folder("Docs");
    project.link("alias.md", project.at("target.md"));
    make_fifo(project, "pipe.md");
    struct Case {
        std::string path;
        std::string expected;
    };
    // Force waives the revision rule and nothing else: type, size, binary content and links are
    // still refused. A missing parent is not created here either, and the error names the folder
    // "missing" rather than x.md. Making parents is the separate job of make_parent_folders.
    const Case cases[] = {
        {"zero.txt", "Binary files cannot be edited here. Open in an external application."},
        {"big.txt",
         "This file exceeds the 2 MiB editor limit. Open it in an external application."},
        {"Docs", std::string(SELECT)},
        {"pipe.md", std::string(SELECT)},
        {"alias.md", "Symbolic links and junctions are not followed."},
        {"missing/x.md",
         "Cannot access " + project.root() + "/missing: No such file or directory (os error 2)"},
    };
    for (const Case& test_case : cases) {
        EXPECT_EQ(outcome(write_project_text(project.root(), test_case.path, "new", std::nullopt,
                                             Overwrite::Force)),
                  "error:" + test_case.expected)
            << test_case.path;
    }
    EXPECT_EQ(project.read("zero.txt"), std::string("a\0b", 3));
    // The target of the link must be unchanged as well, since writing through alias.md would have
    // altered it.
    EXPECT_EQ(project.read("target.md"), "kept");
    EXPECT_TRUE(temporaries(project).empty());
}

TEST(WriteProjectText, ChangeBetweenTheTwoChecksIsAConflict) {
    ProjectFolder project;
    project.file("notes.md", "old");
    // The name has a fixed prefix, six letters or digits, and the ending .tmp.
    const std::regex temporary_name(R"(\.quillet-[A-Za-z0-9]{6}\.tmp)");
    WriteSeams seams;
    // At this point the first check has passed, because the file still held "old". Changing it
    // here means that only the second check can notice, and without that check "theirs" would be
    // lost.
    seams.before_second_check = [&] {
        // The temporary sibling exists now, under its documented name.
        std::vector<std::string> found = temporaries(project);
        // This also guards found[0] below. On failure it leaves only the lambda, so the file is
        // not changed and the conflict expected afterwards fails too.
        ASSERT_EQ(found.size(), 1u);
        EXPECT_TRUE(
            std::regex_match(std::filesystem::path(found[0]).filename().string(), temporary_name));
        project.file("notes.md", "theirs");
    };
    EXPECT_EQ(
        outcome(write_project_text(project.root(), "notes.md", "mine", content_revision("old"),
                                   Overwrite::IfRevisionMatches, &seams)),
        "error:" + std::string(CHANGED));
    EXPECT_EQ(project.read("notes.md"), "theirs");
    EXPECT_TRUE(temporaries(project).empty());
}

TEST(WriteProjectText, FileCreatedBeforeTheMoveIsNeverOverwritten) {
    // The second round makes the rename that refuses to replace a file look unsupported, so the
    // same promises are tested on the fallback route.
    for (bool without_no_replace : {false, true}) {
        ProjectFolder project;
        // The optional is declared outside the if so that the override outlasts it. It ends with
        // the loop pass, before another pass begins.
        std::optional<ScopedNoReplaceRenameUnsupported> fallback;
        if (without_no_replace)
            fallback.emplace();
        WriteSeams seams;
        // The file is absent at the first check and appears before the move, which gives CREATED.
        // Had it existed from the start, the same call would report CHANGED, as in the table of
        // revision rules.
        seams.before_second_check = [&] { project.file("new.md", "theirs"); };
        EXPECT_EQ(outcome(write_project_text(project.root(), "new.md", "mine", std::nullopt,
                                             Overwrite::IfRevisionMatches, &seams)),
                  "error:" + std::string(CREATED))
            << without_no_replace;
        EXPECT_EQ(project.read("new.md"), "theirs");
        EXPECT_TRUE(temporaries(project).empty());
        // An undisturbed write of a new file must still succeed, so the fallback cannot protect
        // existing files simply by refusing everything.
        EXPECT_EQ(outcome(write_project_text(project.root(), "other.md", "mine", std::nullopt,
                                             Overwrite::IfRevisionMatches)),
                  "ok");
        EXPECT_EQ(project.read("other.md"), "mine");
        EXPECT_TRUE(temporaries(project).empty());
    }
}

TEST(WriteProjectText, ExactlyTheEditorLimitIsWritten) {
    ProjectFolder project;
    const std::string content(EDITOR_LIMIT_BYTES, 'z');
    ASSERT_EQ(outcome(check_editor_content(content)), "ok");
    EXPECT_EQ(outcome(write_project_text(project.root(), "big.md", content, std::nullopt,
                                         Overwrite::IfRevisionMatches)),
              "ok");
    // Comparing sizes is enough to show that nothing was cut off at the limit, and it keeps the
    // output short on failure.
    EXPECT_EQ(project.read("big.md").size(), EDITOR_LIMIT_BYTES);
}

TEST(MakeParentFolders, CreatesMissingFoldersOneLevelAtATime) {
    ProjectFolder project;
    project.file("readme.txt", "x");
    EXPECT_EQ(outcome(make_parent_folders(project.root(), "docs/notes/today.md")), "ok");
    EXPECT_TRUE(std::filesystem::is_directory(project.at("docs/notes")));
    // The last part of the path is taken as the file name and is not created, neither as a file
    // nor as a folder.
    EXPECT_FALSE(project.exists("docs/notes/today.md"));
    // Folders that already exist are accepted, so the call can be repeated before each write.
    EXPECT_EQ(outcome(make_parent_folders(project.root(), "docs/notes/today.md")), "ok");
    EXPECT_EQ(outcome(make_parent_folders(project.root(), "readme.txt/x.md")),
              "error:A parent path is not a directory.");
}

TEST(CreateProjectEntry, CreatesOnlyNewEntriesInExistingFolders) {
    ProjectFolder project;
    project.file("exists.md", "keep");
    EXPECT_EQ(outcome(create_project_entry(project.root(), "empty.md", NewEntryKind::File)), "ok");
    EXPECT_EQ(project.read("empty.md"), "");
    EXPECT_EQ(outcome(create_project_entry(project.root(), "Folder", NewEntryKind::Folder)), "ok");
    EXPECT_TRUE(std::filesystem::is_directory(project.at("Folder")));
    // Unlike make_parent_folders, creating an entry does not make missing parents. The error names
    // "a", the first folder that is absent.
    EXPECT_EQ(
        outcome(create_project_entry(project.root(), "a/b", NewEntryKind::File)),
        "error:Cannot access " + project.root() + "/a: No such file or directory (os error 2)");
    EXPECT_EQ(outcome(create_project_entry(project.root(), "exists.md", NewEntryKind::File)),
              "error:File exists (os error 17)");
    EXPECT_EQ(outcome(create_project_entry(project.root(), "Folder", NewEntryKind::Folder)),
              "error:File exists (os error 17)");
    // A reserved device name counts even with an extension: for aux.md the part before the dot
    // decides. The rule holds on Linux too, where the system itself would accept the name.
    EXPECT_EQ(outcome(create_project_entry(project.root(), "Folder/aux.md", NewEntryKind::File)),
              "error:That name is reserved by Windows.");
    // The refused creation must not have emptied the existing file.
    EXPECT_EQ(project.read("exists.md"), "keep");
}

TEST(ReadProjectImage, TypesImagesByContent) {
    ProjectFolder project;
    // The length 8 covers the PNG signature. What follows it is not image data, so the type is
    // judged from the first bytes and the image is not decoded.
    const std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + "rest";
    const std::string jpeg = "\xFF\xD8\xFF\xE0";
    project.file("photo.PNG", png);
    // The name says PNG but the bytes are JPEG, and the result is labelled by content as
    // image/jpeg. The four bytes FF D8 FF E0 encode as "/9j/" for the first three and "4A==" for
    // the last one.
    project.file("a.png", jpeg);
    project.file("empty.png", "");
    // Two bytes are the start of a JPEG marker sequence but too few to be recognised as one.
    project.file("short.jpg", "\xFF\xD8");
    project.file("a.gif", "GIF89a");
    project.folder("dir.png");
    make_fifo(project, "pipe.jpeg");
    const std::string too_large =
        "error:Choose an image up to 32 MiB, or open it in an external application.";
    const std::string no_image = "error:This file does not contain a PNG or JPEG image.";
    EXPECT_EQ(outcome(read_project_image(project.root(), "photo.PNG")),
              "ok:data:image/png;base64," + base64_encode(png));
    EXPECT_EQ(outcome(read_project_image(project.root(), "a.png")),
              "ok:data:image/jpeg;base64,/9j/4A==");
    EXPECT_EQ(outcome(read_project_image(project.root(), "empty.png")), no_image);
    EXPECT_EQ(outcome(read_project_image(project.root(), "short.jpg")), no_image);
    // The GIF gets a different message from the .png and .jpg files whose bytes match neither
    // format.
    EXPECT_EQ(outcome(read_project_image(project.root(), "a.gif")),
              "error:Image previews support PNG and JPEG files.");
    // A folder and a FIFO are refused with the same sentence as an oversized image, even though
    // their names have accepted endings.
    EXPECT_EQ(outcome(read_project_image(project.root(), "dir.png")), too_large);
    EXPECT_EQ(outcome(read_project_image(project.root(), "pipe.jpeg")), too_large);
}

TEST(ReadProjectImage, ThirtyTwoMebibyteBoundary) {
    ProjectFolder project;
    project.file("at.png", std::string("\x89PNG\r\n\x1A\n", 8));
    project.file("over.png", std::string("\x89PNG\r\n\x1A\n", 8));
    // Growing a file with resize_file fills it with zero bytes, so the signature stays at the
    // front and only the size differs between the two files. Exactly the limit is accepted, and
    // one byte more is not.
    std::filesystem::resize_file(project.at("at.png"), IMAGE_LIMIT_BYTES);
    std::filesystem::resize_file(project.at("over.png"), IMAGE_LIMIT_BYTES + 1);
    Result<std::string> at_limit = read_project_image(project.root(), "at.png");
    ASSERT_TRUE(at_limit) << at_limit.error();
    // The eight signature bytes are 64 bits, which fill ten base64 characters and four bits of the
    // eleventh. Its last two bits come from the zero fill, which makes that character "o".
    EXPECT_TRUE(at_limit->starts_with("data:image/png;base64,iVBORw0KGgo"));
    EXPECT_EQ(outcome(read_project_image(project.root(), "over.png")),
              "error:Choose an image up to 32 MiB, or open it in an external application.");
}

}  // namespace
}  // namespace quillet
