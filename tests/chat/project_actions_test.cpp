// The project-actions scanner and the merge with native writes: fences, indentation, labels,
// the block's JSON shape, the text around the block, and the sentences.
#include "chat/project_actions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillet {
namespace {

// Runs reply texts through parse_project_actions and compares one flattened string per reply, so
// the remaining text, the writes and an error sentence are checked together. The helper block
// wraps a JSON body in the fence, and outcome turns the Result into that string. The first test
// passes no native writes and varies the fence, the JSON and the mode; the second passes native
// writes, alone or beside a block. Sentences are compared in full, so a new wording in the parser
// must be repeated here.
const std::string ONE_WRITE = R"({"version":1,"writes":[{"path":"a.md","content":"A"}]})";

// The result ends in a line feed, so whatever a row appends starts on a line of its own:
// block("[1]") + "x" puts x below the closing fence. Rows about carriage returns, indentation or a
// missing last line feed spell out the fence by hand instead.
std::string block(const std::string& body = ONE_WRITE) {
    return "```project-actions\n" + body + "\n```\n";
}

// "<text>" followed by " => path:content" per write, or "! " and the sentence.
std::string outcome(const Result<ParsedReply>& parsed) {
    // The error is handled first because a failed Result holds no reply to read. A success starts
    // with "<" and a failure with "! ", so a reply whose text happens to equal a sentence can't
    // pass for the error.
    if (!parsed)
        return "! " + parsed.error();
    // The brackets make white space at the ends visible: "<  plain\n>" shows a text left alone,
    // "<plain>" would show a trimmed one.
    std::string text = "<" + parsed->text + ">";
    // Writes are added in the order returned, so their order is compared too. The path is the one
    // after validation: the JSON path "/d\\a.md" shows up as d/a.md.
    for (const ProposedWrite& write : parsed->writes)
        text += " => " + write.path + ":" + write.content;
    return text;
}

TEST(ParseProjectActions, ScansFencesAndReadsTheBlock) {
    // Disabled mode refuses a reply only when it holds an action. Plain text, or a block quoted
    // inside a foreign fence, still comes back unchanged.
    const std::string disabled =
        "! File actions are disabled in this chat mode. Switch to Assistant mode and request the "
        "change again; no file changes were applied.";
    // Expected where the opening fence counts but no later line closes it: the text ends, the
    // closing run is indented by four, or other text follows it. The last two lines then belong to
    // the body.
    const std::string unfinished =
        "! The AI returned an unfinished project-actions block. No file changes were applied. Ask "
        "it to retry with a complete action block.";
    // Also covers the form of the version: 1.0, "1", -1 and 2 are all refused, so a check by
    // numeric value alone would let 1.0 through and fail its row.
    const std::string wrong_members =
        "! The project-actions block must contain only version: 1 and a writes array; no file "
        "changes were applied.";
    // A writes member that is no array, such as {}, gets this sentence as well, not the one about
    // wrong members.
    const std::string wrong_count =
        "! The project-actions block must contain between 1 and 8 file writes; no file changes "
        "were applied.";
    // An empty body counts as malformed JSON. Valid JSON of another type, such as [1], has a
    // sentence of its own.
    const std::string malformed =
        "! The AI returned malformed project-actions JSON. No file changes were applied. Ask it to "
        "retry with a complete version 1 action block.";
    const std::string multiple =
        "! The AI returned multiple project-actions blocks. Ask it for one block with at most 8 "
        "writes; no file changes were applied.";
    // The parser puts this sentence in place of the text when nothing is left around the block, so
    // a reply with writes never shows blank in these rows.
    const std::string default_text = "<The assistant proposed these file changes.> => a.md:A";
    // One write above the limit of 8. The paths differ, f0.md to f8.md, so the count is the sole
    // reason for the refusal and not a repeated file.
    std::string nine = R"({"version":1,"writes":[)";
    for (int i = 0; i < 9; ++i)
        nine += std::string(i ? "," : "") + R"({"path":"f)" + std::to_string(i) +
                R"(.md","content":""})";
    nine += "]}";

    struct Case {
        const char* name;
        std::string text;
        std::string expected;
        // Rows that leave this out run with actions allowed. It has to stay the last member, since
        // the rows fill the struct by position.
        FileActions file_actions = FileActions::Allowed;
    };
    // A foreign fence hides a block until a line with the same character, at least as long a run
    // and no text after it closes the fence. In "~~~~\n~~~\n" + block the three tildes don't close
    // the four, so the block stays text. Trimming happens only where a block was taken out: "
    // Intro\n\n", block, "Outro  \n" gives "Intro\n\nOutro", while a reply without one keeps its
    // outer spaces and line feeds.
    const Case cases[] = {
        {"only the block", block(), default_text},
        {"text around is joined and trimmed", "  Intro\n\n" + block() + "Outro  \n",
         "<Intro\n\nOutro> => a.md:A"},
        {"Unicode white space trimmed", "\u3000Intro\u00a0\n" + block() + "\u2003",
         "<Intro> => a.md:A"},
        {"a stray byte is not white space", " \xff\n" + block() + "\xc2", "<\xff\n\xc2> => a.md:A"},
        {"no final line feed", "```project-actions\n" + ONE_WRITE + "\n```", default_text},
        {"carriage returns", "```project-actions\r\n" + ONE_WRITE + "\r\n```\r\r\nEnd",
         "<End> => a.md:A"},
        {"fences indented by three", "   ```project-actions\n" + ONE_WRITE + "\n   ```",
         default_text},
        {"closing indented by four", "```project-actions\n" + ONE_WRITE + "\n    ```", unfinished},
        {"opening indented by four", "    ```project-actions\n" + ONE_WRITE + "\n```\n",
         "<    ```project-actions\n" + ONE_WRITE + "\n```\n>"},
        {"tab is no indentation", "\t```project-actions\n" + ONE_WRITE + "\n```",
         "<\t```project-actions\n" + ONE_WRITE + "\n```>"},
        {"label followed by white space", "```project-actions \t\n" + ONE_WRITE + "\n``` \n",
         default_text},
        {"closing with trailing text stays body", "```project-actions\n" + ONE_WRITE + "\n``` x\n",
         unfinished},
        {"tilde fence is foreign", "~~~project-actions\n" + ONE_WRITE + "\n~~~\n",
         "<~~~project-actions\n" + ONE_WRITE + "\n~~~\n>"},
        {"four backticks are foreign", "````project-actions\n" + ONE_WRITE + "\n````",
         "<````project-actions\n" + ONE_WRITE + "\n````>"},
        {"other letter case is foreign", "```Project-Actions\n" + ONE_WRITE + "\n```",
         "<```Project-Actions\n" + ONE_WRITE + "\n```>"},
        {"space before the label is foreign", "``` project-actions\n" + ONE_WRITE + "\n```",
         "<``` project-actions\n" + ONE_WRITE + "\n```>"},
        {"block inside four backticks ignored", "````md\n" + block() + "````\n" + block(),
         "<````md\n" + block() + "````> => a.md:A"},
        {"block inside tildes ignored", "~~~\n" + block() + "~~~~\nafter\n",
         "<~~~\n" + block() + "~~~~\nafter\n>"},
        {"shorter run does not close", "~~~~\n~~~\n" + block() + "~~~~\n",
         "<~~~~\n~~~\n" + block() + "~~~~\n>"},
        {"other character does not close", "~~~\n```\n" + block() + "~~~\n" + block(),
         "<~~~\n```\n" + block() + "~~~> => a.md:A"},
        {"closing run with text does not close", "```js\n``` x\n" + block() + "```\n",
         "<```js\n``` x\n" + block() + "```\n>"},
        {"second block", block() + "between\n" + block(), multiple},
        {"foreign fence after the block", block() + "```\ncode\n```\n",
         "<```\ncode\n```> => a.md:A"},
        {"unfinished", "Sure.\n```project-actions\n" + ONE_WRITE, unfinished},
        {"malformed JSON", block("{\"version\":1,"), malformed},
        {"empty body", "```project-actions\n```", malformed},
        {"not an object", block("[1]"),
         "! The project-actions block must be a version 1 object; no file changes were applied."},
        {"version 1.0", block(R"({"version":1.0,"writes":[{"path":"a","content":""}]})"),
         wrong_members},
        {"version string", block(R"({"version":"1","writes":[{"path":"a","content":""}]})"),
         wrong_members},
        {"version -1", block(R"({"version":-1,"writes":[{"path":"a","content":""}]})"),
         wrong_members},
        {"version 2", block(R"({"version":2,"writes":[{"path":"a","content":""}]})"),
         wrong_members},
        {"third member", block(R"({"version":1,"writes":[{"path":"a","content":""}],"note":""})"),
         wrong_members},
        {"no writes member", block(R"({"version":1,"files":[]})"), wrong_members},
        {"empty writes", block(R"({"version":1,"writes":[]})"), wrong_count},
        {"writes not an array", block(R"({"version":1,"writes":{}})"), wrong_count},
        {"nine writes", block(nine), wrong_count},
        {"bad element", block(R"({"version":1,"writes":[{"path":"a","content":"","x":1}]})"),
         "! The AI returned unsupported file-action arguments. Only path and content are accepted; "
         "no file changes were applied."},
        {"validation of the block's writes",
         block(
             R"({"version":1,"writes":[{"path":"a.md","content":""},{"path":"A.MD","content":""}]})"),
         "! The assistant proposed the same file more than once. Ask for one complete change per "
         "file."},
        {"path rewritten", block(R"({"version":1,"writes":[{"path":"/d\\a.md","content":"x"}]})"),
         "<The assistant proposed these file changes.> => d/a.md:x"},
        {"disabled with a block", "Text\n" + block(), disabled, FileActions::Disabled},
        {"disabled without a block keeps the text", "  plain\n", "<  plain\n>",
         FileActions::Disabled},
        {"disabled block inside a fence", "~~~\n" + block() + "~~~", "<~~~\n" + block() + "~~~>",
         FileActions::Disabled},
        {"blank without writes", " \n\t\n",
         "! The provider returned no final text or supported file actions."},
        {"empty without writes", "",
         "! The provider returned no final text or supported file actions."},
    };
    // EXPECT_EQ lets the later rows run after a mismatch, and the row's name is printed because
    // the loop gives no other hint of which one failed.
    for (const Case& c : cases)
        EXPECT_EQ(outcome(parse_project_actions(c.text, {}, c.file_actions)), c.expected) << c.name;
}

// Native writes arrive as a separate argument and go through the same path rules and mode check as
// those of a block.
TEST(ParseProjectActions, MergesNativeWrites) {
    // The backslash is deliberate: Docs/b.md in the results shows that native paths are rewritten
    // too.
    std::vector<ProposedWrite> native = {{"Docs\\b.md", "B"}};
    // No block was cut out, so the text keeps its spaces, unlike the text around a block.
    EXPECT_EQ(outcome(parse_project_actions("  Kept as sent  ", native, FileActions::Allowed)),
              "<  Kept as sent  > => Docs/b.md:B");
    EXPECT_EQ(outcome(parse_project_actions("", native, FileActions::Allowed)),
              "<The assistant proposed these file changes.> => Docs/b.md:B");
    // Either source would be accepted alone. Together they are refused as a whole, and neither set
    // of writes is returned.
    EXPECT_EQ(outcome(parse_project_actions("Text\n" + block(), native, FileActions::Allowed)),
              "! The AI mixed native tool calls and a project-actions block. Ask it to use one "
              "action format; no file changes were applied.");
    // The text holds no block here, so the native write by itself must trigger the refusal.
    EXPECT_EQ(outcome(parse_project_actions("Text", native, FileActions::Disabled)),
              "! File actions are disabled in this chat mode. Switch to Assistant mode and request "
              "the change again; no file changes were applied.");
    // One write that fails validation fails the reply: its sentence replaces both the text and the
    // writes.
    EXPECT_EQ(outcome(parse_project_actions("Text", {{"a.png", ""}}, FileActions::Allowed)),
              "! The assistant can save UTF-8 text files, but cannot create or edit the binary "
              "format of a.png. Use a text output such as .md or .csv, or export the document with "
              "an application that supports that format. Nothing was written.");
}

}  // namespace
}  // namespace quillet
