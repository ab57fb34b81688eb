/*
 * Pins the JSON of file operation records and the confirmation token derived from them. A token is
 * a digest of one JSON text that joins the project id, the request, the preview and the counted
 * entries, so a change in how one of these records is written also changes tokens. The tests fix
 * that text and a digest, then show that altering one part alters the token and that storing the
 * token in the preview does not. Requests are read through request_from_argument, which takes
 * several spellings of a request but refuses unknown keys.
 */
#include <gtest/gtest.h>

#include "base/json_value.h"
#include "records/file_operations.h"

namespace quillet {
namespace {

// Reads a request the way the command dispatch does: parsed first, then read from the value.
Result<FileOperationRequest> request_from_argument(std::string_view text) {
    auto value = json::parse_json(text);
    // A syntax error is passed on with its text unchanged, so a caller handles one kind of result
    // whichever of the two stages failed. Past this test the value may be dereferenced.
    if (!value)
        return fail(value.error());
    return json::read_json_value<FileOperationRequest>(*value);
}

FileOperationRequest delete_request(std::vector<std::string> paths) {
    return FileOperationRequest{FileOperationKind::Delete, std::move(paths), std::nullopt};
}

// Gives one item per path, in the order of the paths, with no destination. The other members keep
// their defaults, which the worked example shows as an empty protectionChanges list, a count of 0
// and an empty token.
FileOperationPreview delete_preview(const std::vector<std::string>& paths) {
    FileOperationPreview preview;
    for (const std::string& path : paths)
        preview.items.push_back(FileOperationItem{path, std::nullopt});
    return preview;
}

// The text is an array of four parts: project id, request, preview and entries. Records are
// written as objects with their null keys kept, but an entry becomes a bare array of path,
// directory flag, size and time, here `["notes/a.txt",false,12,1700000000123456700]`.
TEST(ConfirmationToken, MatchesTheWorkedExampleByteForByte) {
    std::vector<CountedEntry> entries = {
        CountedEntry{"notes/a.txt", false, 12, UnixNanos{1700000000123456700}}};
    std::string text = confirmation_token_text("p1", delete_request({"notes/a.txt"}),
                                               delete_preview({"notes/a.txt"}), entries);
    EXPECT_EQ(text,
              R"(["p1",{"kind":"delete","paths":["notes/a.txt"],"destination":null},)"
              R"({"items":[{"source":"notes/a.txt","destination":null}],"protectionChanges":[],)"
              R"("protectedCount":0,"confirmationToken":""},)"
              R"([["notes/a.txt",false,12,1700000000123456700]]])");
    EXPECT_EQ(confirmation_token("p1", delete_request({"notes/a.txt"}),
                                 delete_preview({"notes/a.txt"}), entries),
              "eb0265df6aff1301c89fdc24fd1e8f026537356e478b0ae9b2d9121d8280e0df");
}

TEST(ConfirmationToken, HashesThePreviewWithAnEmptyToken) {
    // The planner stores the token into the preview it returns; rebuilding the text from that
    // preview must give the same bytes as before the token was set.
    FileOperationPreview tokened = delete_preview({"a"});
    std::string before = confirmation_token("p", delete_request({"a"}), tokened, {});
    tokened.confirmation_token = before;
    // This holds because the text carries an empty confirmationToken whatever the preview stores;
    // hashing the stored token would give a different digest on the second call.
    EXPECT_EQ(confirmation_token("p", delete_request({"a"}), tokened, {}), before);
}

// Covers what a delete cannot: a destination, a protection change and characters that need
// escaping. The tab in the project id and the quote in the file name both appear as backslash
// escapes in the expected text.
TEST(ConfirmationToken, WritesCopyAndMoveRecordsAndWideTimesInFull) {
    FileOperationRequest request{FileOperationKind::Move, {"Docs", "b\"q.txt"}, "Archive"};
    FileOperationPreview preview;
    preview.items = {FileOperationItem{"Docs", "Archive/Docs"},
                     FileOperationItem{"b\"q.txt", "Archive/b\"q.txt"}};
    preview.protection_changes = {
        ProtectionChange{"Docs/.env", "Archive/Docs/.env", "Private path."}};
    preview.protected_count = 1;
    // The second time is 2^64 + 5, which must come out as 18446744073709551621. A 64-bit integer
    // cannot hold it, so the shift is done in UnixNanos and the writer must print the full width.
    std::vector<CountedEntry> entries = {
        CountedEntry{"Docs", true, 4096, UnixNanos{0}},
        CountedEntry{"Docs/.env", false, 3, (UnixNanos{1} << 64) + 5},
        CountedEntry{"b\"q.txt", false, 0, UnixNanos{1}}};
    EXPECT_EQ(confirmation_token_text("p\t1", request, preview, entries),
              R"(["p\t1",{"kind":"move","paths":["Docs","b\"q.txt"],"destination":"Archive"},)"
              R"({"items":[{"source":"Docs","destination":"Archive/Docs"},)"
              R"({"source":"b\"q.txt","destination":"Archive/b\"q.txt"}],)"
              R"("protectionChanges":[{"source":"Docs/.env","destination":"Archive/Docs/.env",)"
              R"("reason":"Private path."}],"protectedCount":1,"confirmationToken":""},)"
              R"([["Docs",true,4096,0],["Docs/.env",false,3,18446744073709551621],)"
              R"(["b\"q.txt",false,0,1]]])");
}

// Each variant differs from the base in one place, so a token that overlooked that place would
// equal the base and fail.
TEST(ConfirmationToken, ChangesWithEveryPartOfThePlan) {
    const std::vector<CountedEntry> entries = {CountedEntry{"a", false, 1, UnixNanos{10}},
                                               CountedEntry{"b", false, 2, UnixNanos{20}}};
    const std::string base =
        confirmation_token("p", delete_request({"a", "b"}), delete_preview({"a", "b"}), entries);

    // The smallest possible change in time, one nanosecond on the second entry, must already give
    // another token.
    std::vector<CountedEntry> touched = entries;
    touched[1].modified_nanos += 1;
    std::vector<CountedEntry> resized = entries;
    resized[0].size = 3;
    // Drops an entry while the request and preview still name both paths, so the entries must
    // count in their own right.
    std::vector<CountedEntry> fewer = {entries[0]};
    FileOperationPreview protected_preview = delete_preview({"a", "b"});
    protected_preview.protected_count = 1;

    const std::vector<std::string> variants = {
        confirmation_token("q", delete_request({"a", "b"}), delete_preview({"a", "b"}), entries),
        confirmation_token("p", delete_request({"b", "a"}), delete_preview({"a", "b"}), entries),
        confirmation_token("p", delete_request({"a", "b"}), delete_preview({"b", "a"}), entries),
        confirmation_token("p", delete_request({"a", "b"}), delete_preview({"a", "b"}), touched),
        confirmation_token("p", delete_request({"a", "b"}), delete_preview({"a", "b"}), resized),
        confirmation_token("p", delete_request({"a", "b"}), delete_preview({"a", "b"}), fewer),
        confirmation_token("p", delete_request({"a", "b"}), protected_preview, entries),
    };
    // The index tells which part was overlooked: 0 is the project, 1 the request order, 2 the
    // preview order, 3 the time, 4 the size, 5 the number of entries and 6 the protected count.
    for (size_t i = 0; i < variants.size(); ++i)
        EXPECT_NE(variants[i], base) << "variant " << i;
}

TEST(FileOperationRequest, ReadsObjectAndThreeElementArrayForms) {
    const FileOperationRequest expected = delete_request({"notes/a.txt"});
    // Four spellings of the same delete: destination left out, destination null with the keys in
    // another order, the positional array, and the kind as a single-key object. Comparing tokens
    // as well as values shows that the original spelling leaves no trace.
    for (std::string_view text : {
             R"({"kind":"delete","paths":["notes/a.txt"]})",
             R"({"paths":["notes/a.txt"],"destination":null,"kind":"delete"})",
             R"(["delete",["notes/a.txt"],null])",
             R"({"kind":{"delete":null},"paths":["notes/a.txt"]})",
         }) {
        auto request = request_from_argument(text);
        ASSERT_TRUE(request) << text << ": " << request.error();
        EXPECT_EQ(*request, expected) << text;
        // The same request gives the same token whichever form it arrived in.
        EXPECT_EQ(confirmation_token("p1", *request, delete_preview({"notes/a.txt"}), {}),
                  confirmation_token("p1", expected, delete_preview({"notes/a.txt"}), {}));
    }
    auto copy = request_from_argument(R"(["copy",["a","b"],"dest"])");
    ASSERT_TRUE(copy) << copy.error();
    EXPECT_EQ(*copy,
              (FileOperationRequest{FileOperationKind::Copy, {"a", "b"}, std::string("dest")}));
}

TEST(FileOperationRequest, RefusesMalformedArguments) {
    struct Case {
        std::string_view text;
        std::vector<std::string_view> message_parts;
    };
    // The texts are well-formed JSON, so the refusals come from reading the record. For a misspelt
    // key the message must hold both the wrong name and the accepted ones; `destinaton` does not
    // contain `destination`, so finding one does not satisfy the check for the other.
    const std::vector<Case> cases = {
        // Strict record: any key of its own is allowed, any other is refused by name.
        {R"({"kind":"copy","paths":[],"destinaton":"x"})",
         {"destinaton", "kind", "paths", "destination"}},
        {R"({"kind":"delete","paths":["a"],"extra":{}})", {"extra"}},
        {R"({"kind":"Copy","paths":["a"]})", {"Copy", "copy", "move", "delete"}},
        {R"({"kind":"copy"})", {"paths"}},
        {R"({"paths":["a"]})", {"kind"}},
        {R"({"kind":"copy","paths":"a"})", {"expected a sequence"}},
        {R"({"kind":"copy","paths":[1]})", {"expected a string"}},
        {R"({"kind":"copy","paths":["a"],"destination":5})", {"expected a string"}},
        {R"({"kind":null,"paths":["a"]})", {"invalid type: null"}},
        // The array form needs all three elements, even for a delete.
        {R"(["delete",["a"]])", {"FileOperationRequest", "3 elements"}},
        {R"(["delete"])", {"FileOperationRequest", "3 elements"}},
        {R"(["delete",["a"],null,null])", {}},
        {R"("delete")", {"FileOperationRequest"}},
        {R"(null)", {"FileOperationRequest"}},
    };
    for (const Case& c : cases) {
        auto request = request_from_argument(c.text);
        ASSERT_FALSE(request) << c.text;
        // Parts are searched from the start of the message, so their order is not checked, and an
        // empty list leaves just the refusal.
        for (std::string_view part : c.message_parts)
            EXPECT_NE(request.error().find(part), std::string::npos)
                << c.text << " -> " << request.error() << " lacks " << part;
    }
}

// Reads straight from text instead of going through request_from_argument. Both `kind` values are
// equal, so the refusal is about the repetition and not about a conflict.
TEST(FileOperationRequest, StoredTextRefusesARepeatedKey) {
    auto request =
        json::read_json<FileOperationRequest>(R"({"kind":"delete","paths":["a"],"kind":"delete"})");
    ASSERT_FALSE(request);
    EXPECT_NE(request.error().find("kind"), std::string::npos) << request.error();
}

// A finished result keeps its error key with null, and a deleted item keeps its destination key
// with null.
TEST(FileOperationResults, AreWrittenWithEveryKey) {
    FileOperationResult done;
    done.completed = {FileOperationItem{"a.txt", "b/a.txt"}};
    EXPECT_EQ(json::write_json(done),
              R"({"completed":[{"source":"a.txt","destination":"b/a.txt"}],"error":null})");

    // An operation that stops part way reports both the items already completed and the error, so
    // the two are not alternatives.
    FileOperationResult stopped;
    stopped.completed = {FileOperationItem{"x", std::nullopt}};
    stopped.error = "Could not delete y: Permission denied (os error 13). 1 item(s) completed.";
    EXPECT_EQ(json::write_json(stopped),
              R"({"completed":[{"source":"x","destination":null}],"error":"Could not delete y: )"
              R"(Permission denied (os error 13). 1 item(s) completed."})");

    // Written as a record, the preview shows its stored token in full; the blank token belongs to
    // the text that is hashed.
    FileOperationPreview preview = delete_preview({"Private", "notes.md"});
    preview.protected_count = 3;
    preview.confirmation_token = std::string(64, 'a');
    EXPECT_EQ(json::write_json(preview),
              R"({"items":[{"source":"Private","destination":null},)"
              R"({"source":"notes.md","destination":null}],"protectionChanges":[],)"
              R"("protectedCount":3,"confirmationToken":")" +
                  std::string(64, 'a') + R"("})");
}

}  // namespace
}  // namespace quillet
