/*
 * Checks planning, entry counting and execution of copy, move and delete on real files in a
 * temporary project. A plan turns a request into a preview holding items, protection changes and a
 * confirmation token; execution takes the same request with that token and refuses it once files,
 * request or exclusion rules differ. The tests therefore plan first, optionally change something,
 * and then execute. The exclusion rules come from a loader passed to both calls, so a test can
 * supply other rules for the second one. Refusals are compared as whole sentences, which pins the
 * wording as well as the rule.
 */
#include "workspace/file_operations.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/hash.h"
#include "workspace/project_fixture.h"

namespace quillet {
namespace {

using testing::ProjectFolder;

// The classifier built by exclusions() returns this text, and the protection test expects it back
// unchanged as the reason in a ProtectionChange.
constexpr std::string_view PRIVATE_REASON =
    "Private or credential-related path; permission is required to include it.";
// Expected when the token handed to execution no longer matches the project, the request or the
// rules. It arrives as the error of the Result itself, not in the `error` field of a
// FileOperationResult.
constexpr std::string_view STALE =
    "The selected items or exclusion rules changed. Review the operation again before continuing.";

// Paths inside the top-level folders "Secure" and "Vault" are protected; `extra` adds one more
// protected path for tests that change the rules between preview and execution.
AiExclusionLoader exclusions(std::string extra = "") {
    // `extra` is captured by value because both lambdas run after exclusions() has returned. The
    // rules are built anew on each call of the loader, so planning and execution can be given
    // loaders with different rules.
    return [extra]() -> Result<AiPathClassifier> {
        return AiPathClassifier(
            [extra](std::string_view path, bool) -> Result<std::optional<std::string>> {
                // Without a slash find() gives npos and substr() returns the whole path, so the
                // folder "Secure" is protected along with its content. "Docs/Secure/key.txt"
                // yields "Docs" and is not protected, which is what makes a copy out of "Secure" a
                // protection change.
                std::string_view top = path.substr(0, path.find('/'));
                // `extra` has to match exactly: naming a folder there protects the folder entry
                // but nothing below it.
                if (top == "Secure" || top == "Vault" || (!extra.empty() && path == extra))
                    return std::optional<std::string>(std::string(PRIVATE_REASON));
                // A successful result around an empty optional means "not protected"; a failed
                // Result would mean that the path could not be classified.
                return std::optional<std::string>();
            });
    };
}

// Leaving out the destination gives nullopt, which is written as null in the token text. That
// differs from the destination "", which stands for the project folder itself.
FileOperationRequest request(FileOperationKind kind, std::vector<std::string> paths,
                             std::optional<std::string> destination = std::nullopt) {
    return {kind, std::move(paths), std::move(destination)};
}

// Returns the planning error as plain text so that tables of cases can compare it. A plan that
// unexpectedly succeeds gives "planned", which shows up as an ordinary mismatch with the expected
// sentence.
std::string plan_error(const ProjectFolder& project, const FileOperationRequest& operation) {
    Result<FileOperationPreview> preview =
        plan_file_operation(project.root(), "p1", operation, exclusions());
    return preview ? "planned" : preview.error();
}

// Sets access and modification time to the same instant, on a link itself rather than its target.
// The ASSERT leaves only this helper when it fails, so the calling test is marked as failed but
// runs on.
void set_mtime(const std::filesystem::path& path, time_t seconds, long nanoseconds) {
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Pins the exact text from which the token is hashed. A change in field order, null handling or
// number format alters tokens and fails here, even if planning and execution still agree with each
// other.
TEST(PlanFileOperation, TokenOfTheWorkedExample) {
    ProjectFolder project;
    project.file("notes/a.txt", "twelve bytes");
    // The time has a fractional part so that lost precision shows: 1,700,000,000 s and 123,456,700
    // ns must appear in the token text as 1700000000123456700.
    set_mtime(project.at("notes/a.txt"), 1'700'000'000, 123'456'700);
    Result<FileOperationPreview> preview = plan_file_operation(
        project.root(), "p1", request(FileOperationKind::Delete, {"notes/a.txt"}), exclusions());
    ASSERT_TRUE(preview) << preview.error();
    // Four parts in a fixed order: project id, request, preview, and one row per counted entry
    // with path, directory flag, size in bytes and modification time in nanoseconds. The preview
    // is written with an empty confirmationToken, since the token cannot be part of the text it is
    // computed from.
    const std::string text =
        R"(["p1",{"kind":"delete","paths":["notes/a.txt"],"destination":null},)"
        R"({"items":[{"source":"notes/a.txt","destination":null}],"protectionChanges":[],)"
        R"("protectedCount":0,"confirmationToken":""},)"
        R"([["notes/a.txt",false,12,1700000000123456700]]])";
    EXPECT_EQ(preview->confirmation_token, content_revision(text));
    EXPECT_EQ(preview->items, (std::vector<FileOperationItem>{{"notes/a.txt", std::nullopt}}));
}

TEST(PlanFileOperation, SelectionCountsDuplicatesAndNesting) {
    ProjectFolder project;
    project.file("Docs/a.txt", "a");
    project.file("Other/b.txt", "b");
    EXPECT_EQ(plan_error(project, request(FileOperationKind::Delete, {})),
              "Select between 1 and 1,000 files or folders.");
    // All 1,001 paths name the same folder, so the limit applies to the list as sent, before
    // duplicates are dropped.
    EXPECT_EQ(plan_error(project, request(FileOperationKind::Delete,
                                          std::vector<std::string>(1001, "Docs"))),
              "Select between 1 and 1,000 files or folders.");

    // 1,000 paths are accepted although duplicates reduce them to two items; a second spelling
    // of a selected path is dropped before it is resolved, and nested paths go.
    std::vector<std::string> paths(998, "Docs");
    // On a case-sensitive file system "docs" does not exist, so resolving it would fail the plan;
    // it must be recognised as a repeat of "Docs" first. "Docs\a.txt" is read with the backslash
    // as a separator and then falls away because its parent folder is selected.
    paths.insert(paths.begin(), {"Docs", "docs", "Docs\\a.txt"});
    // 998 paths plus the three inserted in front make 1,001. Cutting to 999 and adding "Other"
    // gives exactly 1,000, the largest accepted count.
    paths.resize(999);
    paths.push_back("Other");
    Result<FileOperationPreview> preview = plan_file_operation(
        project.root(), "p1", request(FileOperationKind::Delete, paths), exclusions());
    ASSERT_TRUE(preview) << preview.error();
    EXPECT_EQ(preview->items,
              (std::vector<FileOperationItem>{{"Docs", std::nullopt}, {"Other", std::nullopt}}));
    // A path that does not exist fails the whole plan, and the message carries the absolute path
    // together with the system's error text and number.
    EXPECT_EQ(
        plan_error(project, request(FileOperationKind::Delete, {"Missing"})),
        "Cannot access " + project.root() + "/Missing: No such file or directory (os error 2)");
}

TEST(PlanFileOperation, DestinationRulesWithTheirSentences) {
    ProjectFolder project;
    project.file("Docs/a.txt", "a");
    project.folder("Docs/Sub");
    project.file("A/x.txt", "1");
    project.file("B/x.txt", "2");
    project.folder("C");
    project.file("C/taken.txt", "t");
    project.file("taken.txt", "t");
    project.file("plain.txt", "p");
    // One refused request and the full sentence it must produce. The expected sentence also serves
    // as the label when a case fails.
    struct Case {
        FileOperationRequest operation;
        std::string expected;
    };
    const auto move = FileOperationKind::Move;
    const auto copy = FileOperationKind::Copy;
    // The two x.txt files collide only with each other: C holds no x.txt, yet both would land on
    // C/x.txt, and the plan reports that as an existing target. "taken.txt" collides with a file
    // that is really there. Moving Docs into Docs is refused as placing it inside itself, whereas
    // moving Docs/a.txt into Docs is refused because it is there already.
    const Case cases[] = {
        {request(copy, {"Docs/a.txt"}), "Choose a destination folder."},
        {request(copy, {"Docs/a.txt"}, "plain.txt"), "The destination must be a folder."},
        {request(move, {"Docs/a.txt"}, "Docs"),
         "Docs/a.txt is already in this folder. Choose another destination."},
        {request(move, {"Docs"}, "Docs"),
         "Cannot place Docs inside itself or one of its subfolders."},
        {request(move, {"Docs"}, "Docs/Sub"),
         "Cannot place Docs inside itself or one of its subfolders."},
        {request(copy, {"A/x.txt", "B/x.txt"}, "C"),
         "C/x.txt already exists. Nothing was changed. Choose another folder or rename the "
         "existing item first."},
        {request(copy, {"taken.txt"}, "C"),
         "C/taken.txt already exists. Nothing was changed. Choose another folder or rename the "
         "existing item first."},
        {request(copy, {"Docs/a.txt"}, "/C"), "A relative path inside the project is required."},
    };
    // The cases share one tree, so a plan that altered it would disturb the cases after it.
    for (const Case& test_case : cases)
        EXPECT_EQ(plan_error(project, test_case.operation), test_case.expected)
            << test_case.expected;

    // The destination "" places items in the project folder under their bare names.
    Result<FileOperationPreview> preview = plan_file_operation(
        project.root(), "p1", request(copy, {"A/x.txt", "Docs/Sub"}, ""), exclusions());
    ASSERT_TRUE(preview) << preview.error();
    EXPECT_EQ(preview->items,
              (std::vector<FileOperationItem>{{"A/x.txt", "x.txt"}, {"Docs/Sub", "Sub"}}));

    // A delete ignores its destination except as part of the token.
    Result<FileOperationPreview> with = plan_file_operation(
        project.root(), "p1", request(FileOperationKind::Delete, {"A"}, "Nowhere"), exclusions());
    // "Nowhere" does not exist, and still the delete above plans without an error. The tokens
    // differ because the request is hashed as sent, with "Nowhere" in one text and null in the
    // other, so a delete must be executed with the same unused destination it was previewed with.
    Result<FileOperationPreview> without = plan_file_operation(
        project.root(), "p1", request(FileOperationKind::Delete, {"A"}), exclusions());
    ASSERT_TRUE(with && without);
    EXPECT_EQ(with->items, (std::vector<FileOperationItem>{{"A", std::nullopt}}));
    EXPECT_NE(with->confirmation_token, without->confirmation_token);
}

// The protected count looks at the source entries, while a protection change is listed only for an
// entry whose source is protected and whose target is not. The cases vary the target to separate
// the two.
TEST(PlanFileOperation, ProtectionChangesAndProtectedCount) {
    ProjectFolder project;
    project.file("Secure/key.txt", "k");
    project.file("Secure/Inner/b.txt", "b");
    project.folder("Docs");
    // A target folder whose top-level name is "Vault", so whatever is moved into it stays
    // protected.
    project.folder("Vault/Secure");
    Result<FileOperationPreview> moved = plan_file_operation(
        project.root(), "p1", request(FileOperationKind::Move, {"Secure/key.txt"}, "Docs"),
        exclusions());
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_EQ(moved->protected_count, 1u);
    // Docs/key.txt has the top folder "Docs" and would lose its protection. The change carries the
    // reason that applied at the source.
    EXPECT_EQ(moved->protection_changes,
              (std::vector<ProtectionChange>{
                  {"Secure/key.txt", "Docs/key.txt", std::string(PRIVATE_REASON)}}));

    // Source and target are both protected, so the file is counted but there is no change to
    // confirm.
    Result<FileOperationPreview> still_protected = plan_file_operation(
        project.root(), "p1", request(FileOperationKind::Move, {"Secure/key.txt"}, "Vault/Secure"),
        exclusions());
    ASSERT_TRUE(still_protected) << still_protected.error();
    EXPECT_EQ(still_protected->protected_count, 1u);
    EXPECT_TRUE(still_protected->protection_changes.empty());

    // A folder maps every entry inside it to the target.
    Result<FileOperationPreview> folder = plan_file_operation(
        project.root(), "p1", request(FileOperationKind::Copy, {"Secure"}, "Docs"), exclusions());
    ASSERT_TRUE(folder) << folder.error();
    // The selected folder counts as well: Secure, Secure/Inner, Secure/Inner/b.txt and
    // Secure/key.txt.
    EXPECT_EQ(folder->protected_count, 4u);
    std::vector<std::string> destinations;
    for (const ProtectionChange& change : folder->protection_changes)
        destinations.push_back(change.destination);
    // Changes follow the order in which entries are counted, a folder before its content and names
    // by byte, so "Inner" comes before "key.txt".
    EXPECT_EQ(destinations,
              (std::vector<std::string>{"Docs/Secure", "Docs/Secure/Inner",
                                        "Docs/Secure/Inner/b.txt", "Docs/Secure/key.txt"}));

    // A delete has no target at which protection could be lost. It reports the protected count of
    // four and no changes.
    Result<FileOperationPreview> deleted = plan_file_operation(
        project.root(), "p1", request(FileOperationKind::Delete, {"Secure"}), exclusions());
    ASSERT_TRUE(deleted) << deleted.error();
    EXPECT_EQ(deleted->protected_count, 4u);
    EXPECT_TRUE(deleted->protection_changes.empty());

    // Rules that cannot be loaded must stop the plan, even for the unprotected folder "Docs". The
    // loader's own message is passed on unchanged.
    AiExclusionLoader unloadable = []() -> Result<AiPathClassifier> {
        return fail("Project not found. Refresh your library.");
    };
    Result<FileOperationPreview> refused = plan_file_operation(
        project.root(), "p1", request(FileOperationKind::Delete, {"Docs"}), unloadable);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Project not found. Refresh your library.");
}

// One unacceptable entry anywhere below the selection refuses the whole operation. Each case is
// checked through the counting function and again through a plan, which must report the same
// sentence.
TEST(CountEntriesLimited, RefusesLinksSpecialFilesOldTimesAndBadNames) {
    struct Case {
        std::string name;
        // Adds the offending entry, or changes f.txt into one, in a tree that otherwise holds only
        // Sel/Deep/f.txt.
        std::function<void(const ProjectFolder&)> arrange;
        std::string expected;
    };
    const std::string special =
        ": symbolic links, junctions and special files are not followed. Use the file manager to "
        "manage them.";
    // The link leads back to Sel, a folder above it, so following it would never end. The time of
    // -10 s lies ten seconds before 1970. The byte FE cannot occur in UTF-8, and a backslash is an
    // ordinary character in a Linux file name, so both names can really exist on disk. "nul.txt"
    // shows that a reserved name stays reserved with an extension.
    const Case cases[] = {
        {"link to a folder inside",
         [](const ProjectFolder& p) { p.link("Sel/Deep/link", p.at("Sel")); },
         "Cannot operate on Sel/Deep/link" + special},
        {"FIFO", [](const ProjectFolder& p) { ::mkfifo(p.at("Sel/pipe").c_str(), 0600); },
         "Cannot operate on Sel/pipe" + special},
        {"file dated before 1970",
         [](const ProjectFolder& p) { set_mtime(p.at("Sel/Deep/f.txt"), -10, 0); },
         "The last-write time lies before 1970-01-01."},
        {"name that is not UTF-8", [](const ProjectFolder& p) { p.file("Sel/bad\xFE", ""); },
         "A file name is not valid Unicode. Use the file manager for this folder."},
        {"name with a backslash", [](const ProjectFolder& p) { p.file("Sel/a\\b", ""); },
         "Use a valid Windows folder or file name without separators, trailing dots or spaces."},
        {"reserved name", [](const ProjectFolder& p) { p.file("Sel/Deep/nul.txt", ""); },
         "That name is reserved by Windows."},
    };
    // A new project per case, because an entry left over from one case would be reported in the
    // next.
    for (const Case& test_case : cases) {
        ProjectFolder project;
        project.file("Sel/Deep/f.txt", "x");
        test_case.arrange(project);
        std::vector<CountedEntry> entries;
        Result<void> counted = count_entries_limited(project.root(), "Sel", entries);
        ASSERT_FALSE(counted) << test_case.name;
        EXPECT_EQ(counted.error(), test_case.expected) << test_case.name;
        EXPECT_EQ(plan_error(project, request(FileOperationKind::Delete, {"Sel"})),
                  test_case.expected)
            << test_case.name;
    }
}

// The order matters beyond display, since the counted entries become rows of the token text: the
// same tree has to give the same sequence on each plan.
TEST(CountEntriesLimited, CountsDepthFirstInByteOrderUpToOneHundredThousand) {
    ProjectFolder project;
    project.file("Sel/b.txt", "bb");
    project.file("Sel/B/z.txt", "");
    project.file("Sel/a.txt", "a");
    std::vector<CountedEntry> entries;
    ASSERT_TRUE(count_entries_limited(project.root(), "Sel", entries));
    std::vector<std::string> order;
    for (const CountedEntry& entry : entries)
        order.push_back(entry.path);
    // The selection itself comes first. "B" (byte 42 hex) sorts before "a" (61 hex), and the
    // content of Sel/B follows it directly, before the next name in Sel.
    EXPECT_EQ(order,
              (std::vector<std::string>{"Sel", "Sel/B", "Sel/B/z.txt", "Sel/a.txt", "Sel/b.txt"}));
    EXPECT_EQ(entries.back().size, 2u);
    EXPECT_FALSE(entries.back().directory);

    // The limit is on the shared list of the whole plan: five entries fit exactly after 99,995
    // earlier ones, a sixth does not.
    std::vector<CountedEntry> nearly_full(MAX_COUNTED_ENTRIES - 5);
    ASSERT_TRUE(count_entries_limited(project.root(), "Sel", nearly_full));
    EXPECT_EQ(nearly_full.size(), MAX_COUNTED_ENTRIES);
    // This list holds 99,996 entries, which leaves four places for the five entries of Sel.
    std::vector<CountedEntry> one_short(MAX_COUNTED_ENTRIES - 4);
    Result<void> over = count_entries_limited(project.root(), "Sel", one_short);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(),
              "This operation exceeds 100,000 entries. Use the file manager for this folder.");
}

// Each case makes a valid preview, changes one thing and executes with the old token. The refusal
// has to come before the first item is touched.
TEST(ExecuteFileOperation, StaleTokensAreRefusedAndChangeNothing) {
    struct Case {
        std::string name;
        std::function<void(const ProjectFolder&)> change;
        // The request sent with the token; in two cases it names the same files as the original in
        // another order or spelling.
        FileOperationRequest execute_request;
        // A path protected only in the loader given to execution; empty when the rules stay the
        // same.
        std::string extra_protected;
    };
    const FileOperationRequest original =
        request(FileOperationKind::Move, {"Docs/a.txt", "Docs/Sub"}, "Dest");
    // The touched file keeps its content, so its time alone must make the token stale. Reordered
    // or respelled paths mean the same files but change the request text that is hashed. With the
    // changed rules no file differs: Docs/Sub/c.txt merely becomes protected, so the protected
    // count goes from 0 to 1 and the preview text with it.
    const Case cases[] = {
        {"touched file",
         [](const ProjectFolder& p) { set_mtime(p.at("Docs/Sub/c.txt"), 1'600'000'000, 1); },
         original, ""},
        {"grown file", [](const ProjectFolder& p) { p.file("Docs/Sub/c.txt", "longer"); }, original,
         ""},
        {"added file", [](const ProjectFolder& p) { p.file("Docs/Sub/new.txt", ""); }, original,
         ""},
        {"removed file",
         [](const ProjectFolder& p) { std::filesystem::remove(p.at("Docs/Sub/c.txt")); }, original,
         ""},
        {"reordered paths", [](const ProjectFolder&) {},
         request(FileOperationKind::Move, {"Docs/Sub", "Docs/a.txt"}, "Dest"), ""},
        {"other spelling", [](const ProjectFolder&) {},
         request(FileOperationKind::Move, {"Docs\\a.txt", "Docs/Sub"}, "Dest"), ""},
        {"changed exclusion rules", [](const ProjectFolder&) {}, original, "Docs/Sub/c.txt"},
    };
    for (const Case& test_case : cases) {
        ProjectFolder project;
        project.file("Docs/a.txt", "a");
        project.file("Docs/Sub/c.txt", "c");
        project.folder("Dest");
        // Fixes the starting time at a value other than the one the "touched file" case sets
        // later.
        set_mtime(project.at("Docs/Sub/c.txt"), 1'650'000'000, 0);
        Result<FileOperationPreview> preview =
            plan_file_operation(project.root(), "p1", original, exclusions());
        ASSERT_TRUE(preview) << preview.error();
        // Planning twice without a change must give the same token. Otherwise the refusals below
        // would prove nothing, as a token that varied by itself would be refused too.
        Result<FileOperationPreview> again =
            plan_file_operation(project.root(), "p1", original, exclusions());
        ASSERT_TRUE(again);
        EXPECT_EQ(again->confirmation_token, preview->confirmation_token);

        // Runs between preview and execution, the gap that the token is there to cover.
        test_case.change(project);
        Result<FileOperationResult> executed = execute_file_operation_planned(
            project.root(), "p1", test_case.execute_request, preview->confirmation_token,
            exclusions(test_case.extra_protected));
        ASSERT_FALSE(executed) << test_case.name;
        EXPECT_EQ(executed.error(), STALE) << test_case.name;
        // Docs/a.txt is the first item of the original request, so it would be the first to go if
        // items were moved before the token was compared.
        EXPECT_TRUE(project.exists("Docs/a.txt")) << test_case.name;
        EXPECT_FALSE(project.exists("Dest/a.txt")) << test_case.name;
        EXPECT_FALSE(project.exists("Dest/Sub")) << test_case.name;
    }
}

// The steps run on one project, each starting from the tree the previous one left, so their order
// cannot be changed freely.
TEST(ExecuteFileOperation, CarriesOutEveryKind) {
    ProjectFolder project;
    project.file("Docs/a.txt", "alpha");
    project.file("Docs/Sub/c.txt", "gamma");
    project.file("Docs/Sub/Empty/.keep", "");
    project.folder("Dest");
    struct Step {
        FileOperationRequest operation;
        std::function<void()> verify;
    };
    // The copy puts a second Sub into Dest, the move then brings Docs/Sub to the project folder as
    // Sub, and the delete removes that Sub together with Dest/a.txt. Dest/Sub must survive the
    // delete although it has the same name.
    const Step steps[] = {
        {request(FileOperationKind::Copy, {"Docs/Sub", "Docs/a.txt"}, "Dest"),
         [&] {
             EXPECT_EQ(project.read("Dest/Sub/c.txt"), "gamma");
             EXPECT_TRUE(project.exists("Dest/Sub/Empty/.keep"));
             EXPECT_EQ(project.read("Dest/a.txt"), "alpha");
             EXPECT_EQ(project.read("Docs/a.txt"), "alpha");
         }},
        {request(FileOperationKind::Move, {"Docs/Sub"}, ""),
         [&] {
             EXPECT_EQ(project.read("Sub/c.txt"), "gamma");
             EXPECT_FALSE(project.exists("Docs/Sub"));
         }},
        {request(FileOperationKind::Delete, {"Sub", "Dest/a.txt"}),
         [&] {
             EXPECT_FALSE(project.exists("Sub"));
             EXPECT_FALSE(project.exists("Dest/a.txt"));
             EXPECT_TRUE(project.exists("Dest/Sub/c.txt"));
         }},
    };
    for (const Step& step : steps) {
        // The preview has to be made inside the loop: a token made before an earlier step would
        // describe a tree that no longer exists.
        Result<FileOperationPreview> preview =
            plan_file_operation(project.root(), "p1", step.operation, exclusions());
        ASSERT_TRUE(preview) << preview.error();
        Result<FileOperationResult> executed = execute_file_operation_planned(
            project.root(), "p1", step.operation, preview->confirmation_token, exclusions());
        ASSERT_TRUE(executed) << executed.error();
        // Success takes two checks: the Result holds a value, and the value carries no error from
        // a run that stopped halfway. The completed items then equal the previewed ones, in the
        // same order.
        EXPECT_EQ(executed->error, std::nullopt);
        EXPECT_EQ(executed->completed, preview->items);
        step.verify();
    }
}

// Covers a target that appears after the token was accepted. The run stops at that item, keeps
// what was done before it and leaves the later items alone.
TEST(ExecuteFileOperation, StopsAtTheThirdOfFiveWhenItsTargetAppears) {
    for (FileOperationKind kind : {FileOperationKind::Copy, FileOperationKind::Move}) {
        ProjectFolder project;
        std::vector<std::string> paths;
        for (int i = 1; i <= 5; ++i) {
            project.file("f" + std::to_string(i) + ".txt", "source " + std::to_string(i));
            paths.push_back("f" + std::to_string(i) + ".txt");
        }
        project.folder("Dest");
        const FileOperationRequest operation = request(kind, paths, "Dest");
        Result<FileOperationPreview> preview =
            plan_file_operation(project.root(), "p1", operation, exclusions());
        ASSERT_TRUE(preview) << preview.error();
        ExecutionSeams seams;
        // The hook gets a zero-based index just before each item is handled, so index 2 is f3.txt.
        // Creating the target any earlier would make the plan itself refuse the request.
        seams.before_item = [&](size_t index) {
            if (index == 2)
                project.file("Dest/f3.txt", "appeared");
        };
        Result<FileOperationResult> executed = execute_file_operation_planned(
            project.root(), "p1", operation, preview->confirmation_token, exclusions(), &seams);
        // A run that stops partway still returns a value, because the caller needs the list of
        // completed items; the failure is in its `error` field.
        ASSERT_TRUE(executed) << executed.error();
        const std::string verb = kind == FileOperationKind::Copy ? "copy" : "move";
        EXPECT_EQ(executed->error,
                  "Could not " + verb +
                      " f3.txt: The destination now exists. It was not overwritten.. 2 item(s) "
                      "completed. Refresh the folder before retrying; a failed folder operation "
                      "may have partially completed.");
        EXPECT_EQ(executed->completed, (std::vector<FileOperationItem>{{"f1.txt", "Dest/f1.txt"},
                                                                       {"f2.txt", "Dest/f2.txt"}}));
        // The newcomer keeps its content, and f3.txt is still at its source for a move as well as
        // a copy, so the failed item loses no data.
        EXPECT_EQ(project.read("Dest/f3.txt"), "appeared");
        EXPECT_TRUE(project.exists("f3.txt"));
        // f4 and f5 have free targets and could have succeeded; that they stay put shows that
        // nothing is tried after the first failure.
        EXPECT_TRUE(project.exists("f4.txt"));
        EXPECT_TRUE(project.exists("f5.txt"));
        EXPECT_FALSE(project.exists("Dest/f4.txt"));
        EXPECT_FALSE(project.exists("Dest/f5.txt"));
    }
}

}  // namespace
}  // namespace quillet
