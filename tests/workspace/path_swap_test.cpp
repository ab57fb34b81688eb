// Project file commands and the assistant's, inspector's and chat's project reads against a
// folder that another process keeps swapping for a link to an outside folder. A second thread
// exchanges the project's "sub" folder with a link to "outside" (renameat2 with RENAME_EXCHANGE,
// in a loop) while the test runs each command or reader many times; none may read, list, create,
// change or remove anything in "outside". The outside folder mirrors the inside one (same names,
// sizes and times), so planning cannot tell the two apart.
// QUILLET_SWAP_ATTEMPTS sets the attempts per command or reader (200 by default; 1000 for a long
// run).
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "assistant/access_modes.h"
#include "assistant/ai_exclusion.h"
#include "assistant/source_collection.h"
#include "assistant/source_extraction.h"
#include "base/fs.h"
#include "base/json_writer.h"
#include "commands/assistant_commands.h"
#include "inspector/inspector_scan.h"
#include "inspector/overview_evidence.h"
#include "inspector/project_document.h"
#include "support/workspace_fixture.h"
#include "word/docx_package.h"
#include "workspace/directory_listing.h"
#include "workspace/file_operations.h"
#include "workspace/project_files.h"
#include "workspace/project_fixture.h"

namespace quillet {
namespace {

using testing::ProjectFolder;

// The eight signature bytes at the start of a PNG file. SetUp appends two bytes, "in" or "OU", so
// the two pictures have equal length and differ only at the end.
constexpr std::string_view PNG_HEADER = "\x89PNG\r\n\x1A\n";

// Same length inside and outside, so sizes agree.
const std::string INSIDE_TEXT = "inside-content";
// Both texts are 14 characters long and neither contains the other, so finding this one in a
// result means that outside content was read.
const std::string OUTSIDE_TEXT = "OUTSIDE-CANARY";

// strtoul gives 0 for text that does not start with a number, so "0" and "abc" both fall back to
// 200, while "50" gives 50.
size_t attempts_per_command() {
    const char* text = std::getenv("QUILLET_SWAP_ATTEMPTS");
    if (text == nullptr)
        return 200;
    size_t value = std::strtoul(text, nullptr, 10);
    return value == 0 ? 200 : value;
}

// Rules that protect nothing, so that no entry of either folder is held back by exclusion and
// hides where a listing or an operation went.
AiExclusionLoader nothing_excluded() {
    return []() -> Result<AiPathClassifier> {
        return AiPathClassifier([](std::string_view, bool) -> Result<std::optional<std::string>> {
            return std::optional<std::string>();
        });
    };
}

// Name → content of the regular files of a folder, read through its descriptor.
std::map<std::string, std::string> snapshot(int folder_fd) {
    std::map<std::string, std::string> files;
    // A folder that cannot be listed gives an empty map. Compared with the filled reference in
    // escapes(), that counts as a change and not as a pass.
    auto names = list_folder_names(folder_fd);
    if (!names)
        return files;
    for (const std::string& name : *names) {
        // Opened relative to the descriptor, so the swapping of names elsewhere has no influence
        // on which folder is read. A link is not followed; it is recorded by name with empty
        // content.
        int fd = ::openat(folder_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        std::string bytes;
        if (fd >= 0) {
            char buffer[256];
            ssize_t got = 0;
            // Reading the descriptor of a folder fails at once, so a subfolder also appears as a
            // name with empty content.
            while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
                bytes.append(buffer, static_cast<size_t>(got));
            ::close(fd);
        }
        files[name] = bytes;
    }
    return files;
}

// Writes `bytes` to `name` in the folder and gives it a fixed modification time.
void put_file(int folder_fd, const std::string& name, const std::string& bytes) {
    // Creates the file or replaces its content. Because the name is resolved from the descriptor,
    // the tests can write to the real "sub" or "outside" while the swapping goes on.
    int fd = ::openat(folder_fd, name.c_str(),
                      O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << name;
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // The same second for every file written here, as access and as modification time, so that
    // times do not tell the two folders apart.
    const struct timespec times[2] = {{1'700'000'000, 0}, {1'700'000'000, 0}};
    ASSERT_EQ(::futimens(fd, times), 0);
    ::close(fd);
}

// Builds a base folder that holds the project, "outside" and "link", a link to "outside"; the
// project holds the real "sub". The swapping thread exchanges "sub" with "link", so the project
// path "sub" leads to the outside folder half of the way round. Tests go through escapes(), which
// starts and stops the thread, and use the descriptors whenever they need a particular folder
// regardless of its current name.
class PathSwapTest : public testing::WorkspaceFixture {
protected:
    // The base class goes first, because registering the source and project needs its workspace.
    // The readers that take the id "p1" find the project through that registration.
    void SetUp() override {
        WorkspaceFixture::SetUp();
        add_project("p1", add_source("s1", m_folder.base().string()), "project");
        std::filesystem::create_directory(m_folder.base() / "outside");
        m_folder.folder("sub");
        std::filesystem::create_symlink(m_folder.base() / "outside", m_folder.base() / "link");
        // The four descriptors are opened before any swap and stay bound to the folders
        // themselves. m_sub_fd still reaches the real "sub" while that folder is called "link" in
        // the base folder.
        m_base_fd = UniqueFd(::open(m_folder.base().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        m_root_fd = UniqueFd(::open(m_folder.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        m_sub_fd = UniqueFd(::open(m_folder.at("sub").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        m_outside_fd = UniqueFd(
            ::open((m_folder.base() / "outside").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(m_base_fd.valid() && m_root_fd.valid() && m_sub_fd.valid() &&
                    m_outside_fd.valid());
        // Mirror images: the same names, sizes and times, different bytes.
        const std::string png_inside = std::string(PNG_HEADER) + "in";
        const std::string png_outside = std::string(PNG_HEADER) + "OU";
        for (auto [fd, text, png] : {std::tuple{m_sub_fd.get(), INSIDE_TEXT, png_inside},
                                     std::tuple{m_outside_fd.get(), OUTSIDE_TEXT, png_outside}}) {
            put_file(fd, "doc.txt", text);
            put_file(fd, "victim.txt", text);
            put_file(fd, "pic.png", png);
        }
        // The one name without a counterpart inside. It makes a listing of the wrong folder
        // recognisable, as the mirrored names would look the same from either side.
        put_file(m_outside_fd.get(), "outside-only.txt", OUTSIDE_TEXT);
        // Taken once all the outside files are in place; from here on a difference from it counts
        // as an escape.
        m_outside = snapshot(m_outside_fd.get());
    }

    // Stops the thread if a test ended while it was running, since destroying a std::thread that
    // is still joinable ends the process.
    void TearDown() override { stop_swapping(); }

    // Puts `name` into "sub" and "outside" with different bytes, before any swapping starts.
    void mirror(const std::string& name, const std::string& inside, const std::string& outside) {
        // Both copies go through descriptors, and the reference is taken again afterwards. Without
        // that, the new outside file would count as a change in each attempt.
        put_file(m_sub_fd.get(), name, inside);
        put_file(m_outside_fd.get(), name, outside);
        m_outside = snapshot(m_outside_fd.get());
    }

    void start_swapping() {
        // Has to be cleared before the thread starts, as the previous stop left it set and the new
        // loop would end at once.
        m_stop = false;
        m_swapper = std::thread([this] {
            while (!m_stop.load()) {
                // RENAME_EXCHANGE swaps the two names in one step, so "sub" exists at all times,
                // either as the real folder or as the link. The flag flips only when the call
                // succeeds: after an odd number of exchanges the link is in the project.
                if (::renameat2(m_root_fd.get(), "sub", m_base_fd.get(), "link", RENAME_EXCHANGE) ==
                    0)
                    m_swapped = !m_swapped;
            }
        });
    }

    // Ends the thread and brings the real "sub" back into the project. Calling it again does
    // nothing, so escapes() and TearDown can both do so.
    void stop_swapping() {
        if (!m_swapper.joinable())
            return;
        m_stop = true;
        // The join must come before m_swapped is read: the flag is a plain bool that the thread
        // changes, and only after the join is its last value visible here.
        m_swapper.join();
        // An odd number of exchanges left the link in the project; one more restores the starting
        // layout that the next command or control read relies on.
        if (m_swapped) {
            ASSERT_EQ(::renameat2(m_root_fd.get(), "sub", m_base_fd.get(), "link", RENAME_EXCHANGE),
                      0);
        }
        m_swapped = false;
    }

    // Runs `attempt` N times while the folder is being swapped and counts the attempts after
    // which the outside folder changed or `attempt` reported that it saw outside content.
    size_t escapes(const std::function<bool()>& attempt) {
        // Two kinds of escape are counted. A change to the outside folder is found here by
        // comparing snapshots, while reading from it leaves no trace and has to be reported by
        // `attempt` itself. An attempt that does both counts once.
        size_t count = 0;
        start_swapping();
        for (size_t i = 0; i < attempts_per_command(); ++i) {
            bool saw_outside = attempt();
            // Read through the descriptor, so the comparison looks at the real outside folder
            // whichever name it has at that moment.
            bool changed = snapshot(m_outside_fd.get()) != m_outside;
            if (saw_outside || changed)
                ++count;
            // Puts the outside folder back after an escape: added names are removed and the known
            // files are written again. Otherwise one escape would be counted in all the attempts
            // that follow.
            if (changed) {
                for (const auto& [name, bytes] : snapshot(m_outside_fd.get()))
                    if (m_outside.count(name) == 0)
                        (void)remove_tree_at(m_outside_fd.get(), name);
                for (const auto& [name, bytes] : m_outside)
                    put_file(m_outside_fd.get(), name, bytes);
            }
        }
        // Also undoes a pending swap, so the caller gets the project back with the real "sub" in
        // place.
        stop_swapping();
        return count;
    }

    ProjectFolder m_folder;
    UniqueFd m_base_fd;
    UniqueFd m_root_fd;
    UniqueFd m_sub_fd;
    UniqueFd m_outside_fd;
    // Name and content of the outside files as they must remain; renewed whenever a test adds to
    // that folder before swapping.
    std::map<std::string, std::string> m_outside;
    std::thread m_swapper;
    // Atomic because the test thread sets it while the swapping thread polls it.
    std::atomic<bool> m_stop{false};
    bool m_swapped = false;  // only the swapping thread changes it while it runs
};

TEST_F(PathSwapTest, ReadsAndListingsNeverSeeTheOutsideFolder) {
    const std::string root = m_folder.root();
    // A read that fails is fine, since a command may refuse a path that changes under it. Only a
    // successful read with the outside text counts.
    EXPECT_EQ(escapes([&] {
                  auto text = read_project_text(root, "sub/doc.txt");
                  return text && *text == OUTSIDE_TEXT;
              }),
              0u)
        << "read_file";
    EXPECT_EQ(escapes([&] {
                  auto image = read_project_image(root, "sub/pic.png");
                  return image && image->find("T1U") != std::string::npos;  // base64 of "OU"
              }),
              0u)
        << "read_image";
    EXPECT_EQ(escapes([&] {
                  // doc.txt, victim.txt and pic.png exist on both sides and prove nothing, so the
                  // check looks for the one name that only the outside folder has.
                  auto entries = list_project_folder(root, "sub", nothing_excluded());
                  if (!entries)
                      return false;
                  for (const DirectoryEntry& entry : *entries)
                      if (entry.name == "outside-only.txt")
                          return true;
                  return false;
              }),
              0u)
        << "list_directory";
}

// These commands return nothing that could reveal an escape, so the attempts report false and the
// snapshot comparison in escapes() does the detecting.
TEST_F(PathSwapTest, WritesAndCreationsNeverReachTheOutsideFolder) {
    const std::string root = m_folder.root();
    EXPECT_EQ(escapes([&] {
                  (void)write_project_text(root, "sub/written.txt", "new text", std::nullopt,
                                           Overwrite::Force);
                  return false;
              }),
              0u)
        << "write_file";
    // Gives each attempt a name of its own, so that an entry left by an earlier attempt does not
    // get in the way of a creation.
    size_t serial = 0;
    EXPECT_EQ(escapes([&] {
                  // The number is raised here, before its parity is tested below: the first
                  // attempt creates "new-0" with serial at 1, a folder, and the second "new-1"
                  // with serial at 2, a file.
                  std::string name = "sub/new-" + std::to_string(serial++);
                  (void)create_project_entry(
                      root, name, serial % 2 == 0 ? NewEntryKind::File : NewEntryKind::Folder);
                  return false;
              }),
              0u)
        << "create_entry";
}

TEST_F(PathSwapTest, FileOperationsNeverTouchTheOutsideFolder) {
    const std::string root = m_folder.root();
    // Previews and executes one request while the swap may fall before, between or within the two
    // calls. The mirrored names, sizes and times keep the token from telling the folders apart, so
    // execution cannot rely on it to notice a swap. A refused plan simply ends the attempt.
    auto run = [&](FileOperationRequest request) {
        auto preview = plan_file_operation(root, "project", request, nothing_excluded());
        if (!preview)
            return;
        (void)execute_file_operation_planned(root, "project", request, preview->confirmation_token,
                                             nothing_excluded());
    };
    EXPECT_EQ(escapes([&] {
                  run({FileOperationKind::Delete, {"sub/victim.txt"}, std::nullopt});
                  // Restores the file through the descriptor of the real "sub", so the next
                  // attempt again has something to delete.
                  put_file(m_sub_fd.get(), "victim.txt", INSIDE_TEXT);
                  return false;
              }),
              0u)
        << "delete";
    EXPECT_EQ(escapes([&] {
                  // The empty destination is the project folder, which is never swapped, so the
                  // result can be looked up there by its plain name.
                  run({FileOperationKind::Copy, {"sub/doc.txt"}, std::string()});
                  // Read before the copy is removed below. A copy taken from the outside folder
                  // leaves that folder unchanged, so only the content of the result can give it
                  // away; removing it keeps the target free for the next attempt.
                  std::string copied = m_folder.read("doc.txt");
                  (void)::unlinkat(m_root_fd.get(), "doc.txt", 0);
                  return copied == OUTSIDE_TEXT;
              }),
              0u)
        << "copy";
    EXPECT_EQ(escapes([&] {
                  // The opposite direction: the source lies in the project folder and "sub" is the
                  // target, so an escape would show as a new moved.txt in the outside folder. The
                  // source is written anew because a successful move takes it away.
                  put_file(m_root_fd.get(), "moved.txt", INSIDE_TEXT);
                  run({FileOperationKind::Move, {"moved.txt"}, std::string("sub")});
                  (void)::unlinkat(m_sub_fd.get(), "moved.txt", 0);
                  return false;
              }),
              0u)
        << "move";
}

// A reader of project content: what one call of it read ("" when it failed).
struct Reader {
    const char* name;
    // Failure gives an empty string, which holds neither text: it passes while swapping but fails
    // the control read made beforehand.
    std::function<std::string()> read;
};

bool holds(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Each way in which the assistant gets at project content is wrapped as a Reader that returns
// text, so one loop can look for the outside text in all of them.
TEST_F(PathSwapTest, AssistantReadsNeverSeeTheOutsideFolder) {
    // Kept as bytes because the eligibility reader below compares whole packages with it.
    const std::string outside_docx =
        testing::DocxPackage().body(testing::paragraph(OUTSIDE_TEXT)).bytes();
    mirror("doc.docx", testing::DocxPackage().body(testing::paragraph(INSIDE_TEXT)).bytes(),
           outside_docx);
    // A folder below "sub", so that a selected folder is reached through it.
    for (int fd : {m_sub_fd.get(), m_outside_fd.get()})
        ASSERT_EQ(::mkdirat(fd, "inner", 0755), 0);
    // The same file name on both sides with different text, plus one name that only the outside
    // "inner" has, so both a wrong read and a wrong listing can be noticed.
    put_file(m_sub_fd.get(), "inner/notes.txt", INSIDE_TEXT);
    put_file(m_outside_fd.get(), "inner/notes.txt", OUTSIDE_TEXT);
    put_file(m_outside_fd.get(), "inner/outside-only.txt", OUTSIDE_TEXT);
    // "inner" is now part of the outside folder, so the reference must include it or each attempt
    // would count as a change.
    m_outside = snapshot(m_outside_fd.get());
    // Full access: the exclusion rules take most of each attempt's time and read no project file
    // but ignore files, whose reads have a test of their own below.
    ASSERT_TRUE(store_assistant_access(workspace(), "p1", AccessMode::Full));

    // The collected file names and the evidence of sources prepared from `paths`.
    auto prepared = [&](const std::vector<std::string>& paths) {
        // Collection chooses the files and extraction reads them later, so a swap can fall between
        // the two. The helper gathers what both stages reveal into one string.
        auto collected = assistant::collect_source_files(workspace(), "p1", paths,
                                                         assistant::ExclusionRules::Off);
        if (!collected)
            return std::string();
        std::string seen;
        // A file name does not contain the outside text, so the name that exists only outside is
        // replaced by it; a wrong listing is then found by the same search as a wrong read.
        for (const assistant::CollectedSource& selection : collected->selections)
            for (const std::string& file : selection.files)
                seen += file.ends_with("outside-only.txt") ? OUTSIDE_TEXT : file;
        auto extracted = assistant::extract_sources(workspace(), "p1", std::move(*collected),
                                                    assistant::ExclusionRules::Off,
                                                    assistant::steady_monotonic_clock());
        // The names collected so far are returned even when extraction fails, so that a listing of
        // the outside folder still shows.
        if (!extracted)
            return seen;
        for (const assistant::PreparedSource& source : extracted->sources)
            for (const json::JsonValue& evidence : source.evidence)
                seen += json::write_json(evidence);
        return seen;
    };
    const std::vector<Reader> readers = {
        {"examine_file",
         [&] {
             auto extract =
                 commands::examine_file(workspace(), ProjectId{"p1"}, ProjectPath{"sub/doc.txt"});
             return extract ? extract->content : std::string();
         }},
        {"source file", [&] { return prepared({"sub/doc.txt"}); }},
        {"source folder", [&] { return prepared({"sub/inner"}); }},
        {"source Word document", [&] { return prepared({"sub/doc.docx"}); }},
        {"visual Word eligibility",
         [&] {
             // Returns the document as package bytes, in which the text cannot be relied on to
             // appear as written. Equality with the outside package therefore decides which text
             // is reported.
             auto bytes =
                 assistant::check_visual_word_eligibility(workspace(), "p1", "sub/doc.docx");
             if (!bytes)
                 return std::string();
             return *bytes == outside_docx ? OUTSIDE_TEXT : INSIDE_TEXT;
         }},
    };
    // The control read comes first, with the real "sub" in place. Without it, a reader that fails
    // on each call would show no escapes and pass unnoticed. It works for the later readers too
    // because escapes() leaves the folders in their starting layout.
    for (const Reader& reader : readers) {
        ASSERT_TRUE(holds(reader.read(), INSIDE_TEXT)) << reader.name;
        EXPECT_EQ(escapes([&] { return holds(reader.read(), OUTSIDE_TEXT); }), 0u) << reader.name;
    }
}

TEST_F(PathSwapTest, AssistantExclusionRulesReadOnlyTheProjectsIgnoreFiles) {
    // The same length inside and outside; only the outside file ignores doc.txt.
    mirror(".gitignore", "#none\n", "*.txt\n");
    // Ignore files have to be followed for this test, as otherwise no .gitignore would have a say
    // in the outcome.
    IndexSettings indexing;
    indexing.follow_gitignore = true;
    // A fresh context each time: a context reads each folder's rules once.
    auto ignored = [&] {
        // A builder to which no ignore file was added, so the context begins without inspected
        // rules and a match on doc.txt has to come from a file it reads itself. It is built on
        // each call because the context takes it by move.
        auto nothing_inspected =
            IgnoreRulesBuilder(m_folder.root(), LetterCase::Insensitive).build();
        if (!nothing_inspected)
            return false;
        auto context = build_ai_exclusion_context(m_folder.root(), indexing,
                                                  std::move(*nothing_inspected), nullptr);
        if (!context)
            return false;
        // True only when the path is excluded by a project ignore file. A failed classification
        // counts as not ignored, like the failures above.
        auto reason = classify_ai_path(*context, "sub/doc.txt", EntryKind::File);
        return reason && *reason == ExclusionReason::ProjectIgnore;
    };
    // Shows that the check can tell both answers apart before any swapping: "#none" is a comment
    // and ignores nothing, and "*.txt" inside the project does ignore doc.txt.
    ASSERT_FALSE(ignored());
    put_file(m_sub_fd.get(), ".gitignore", "*.txt\n");
    ASSERT_TRUE(ignored());
    // The inside file must be harmless again before the swapping starts. From then on, "ignored"
    // can only mean that the outside rules were applied.
    put_file(m_sub_fd.get(), ".gitignore", "#none\n");
    // `ignored` serves as the attempt itself, since its true result already stands for having seen
    // outside content.
    EXPECT_EQ(escapes(ignored), 0u) << "AI exclusion ignore files";
}

// The same control read and swap loop as for the assistant, applied to the additional file of an
// inspector scan, the evidence of an overview and the excerpt used by chat.
TEST_F(PathSwapTest, InspectorAndChatReadsNeverSeeTheOutsideFolder) {
    const std::string root = m_folder.root();
    const std::vector<Reader> readers = {
        {"inspector additional file",
         [&] {
             ScanOptions options;
             options.level = ScanLevel::Standard;
             options.input_kib = 16;
             // The file goes in as the additional one. approved_first must be set before the first
             // document is taken, since otherwise that document would not be the requested file.
             auto snapshot =
                 prepare_inspector_scan(workspace(), "p1", options, {}, std::string("sub/doc.txt"));
             if (!snapshot || !snapshot->approved_first)
                 return std::string();
             return snapshot->evidence.documents.front().content;
         }},
        {"inspector evidence",
         [&] {
             // Filled in by the call and not examined here. The limit of 4096 is far above the 14
             // characters of the text, so the text cannot be cut off.
             InspectorCoverage coverage;
             auto document = build_overview_evidence(workspace(), "p1", root, "sub/doc.txt", 4096,
                                                     SourceMode::Off, coverage);
             return document ? document->content : std::string();
         }},
        {"chat document excerpt",
         [&] {
             // Two layers can be empty, the Result when reading fails and the optional inside it
             // when there is no document; both are tested before the text is used.
             auto document = read_project_document(workspace(), "p1", "sub/doc.txt", 4096);
             return document && *document ? (*document)->text : std::string();
         }},
    };
    for (const Reader& reader : readers) {
        ASSERT_TRUE(holds(reader.read(), INSIDE_TEXT)) << reader.name;
        EXPECT_EQ(escapes([&] { return holds(reader.read(), OUTSIDE_TEXT); }), 0u) << reader.name;
    }
}

}  // namespace
}  // namespace quillet
