// Reading endpoint answers: the tool-refusal test, the error sentence (the key redacted before
// the detail is cut) and the reply parse, each check with its sentence in its order.
#include "chat/chat_reply.h"

#include <gtest/gtest.h>

#include <string>

namespace quillet {
namespace {

json::JsonValue parsed(const std::string& text) {
    auto value = json::parse_json(text);
    EXPECT_TRUE(value) << text;
    return value ? *value : json::JsonValue();
}

TEST(RejectsFunctionTools, NeedsAStatusATextAToolWordAndARefusalWord) {
    struct Case {
        uint16_t status;
        const char* body;  // nullptr: no JSON body
        bool expected;
    };
    const Case cases[] = {
        {400, R"({"error":{"message":"Unknown parameter: 'tools'."}})", true},
        {422, R"({"error":{"message":"Extra inputs are not permitted","param":"tool_choice"}})",
         true},
        {501, R"({"error":"Function calling NOT IMPLEMENTED"})", true},
        // The words come from different members joined by a space.
        {400, R"({"error":{"message":"unsupported","code":7,"param":"tools"}})", true},
        {400, R"({"error":{"code":"invalid_tool","param":"write_project_file"}})", false},
        {400, R"({"error":{"message":"invalid tool: write_project_file"}})", true},
        // Unicode lower-casing: the Kelvin sign folds to an ASCII "k".
        {400, "{\"error\":\"UN\u212ANOWN FIELD: TOOLS\"}", true},
        {400, R"({"error":{"message":"tool_choice must be a string"}})", false},
        {400, R"({"error":{"message":"the model is not allowed"}})", false},
        {404, R"({"error":{"message":"unsupported tools"}})", false},
        {500, R"({"error":"tools not supported"})", false},
        {200, R"({"error":"tools not supported"})", false},
        {400, R"({"error":{"code":400}})", false},
        {400, R"({"error":null,"message":"tools not supported"})", false},
        {400, R"({"detail":"tools not supported"})", false},
        {400, R"({"error":["tools not supported"]})", false},
        {400, R"(["tools not supported"])", false},
        {400, nullptr, false},
    };
    for (const Case& c : cases) {
        json::JsonValue body = c.body ? parsed(c.body) : json::JsonValue();
        EXPECT_EQ(rejects_function_tools(c.status, c.body ? &body : nullptr), c.expected)
            << c.status << " " << (c.body ? c.body : "(none)");
    }
}

TEST(EndpointErrorText, TakesTheDetailRedactsThenCuts) {
    const std::string key = "sk-\"k";  // JSON-escaped as sk-\"k
    // The key's raw form straddles the 300th character: it must vanish entirely.
    std::string straddling = std::string(297, 'a') + key + std::string(50, 'b');
    std::string long_body(400, 'x');
    struct Case {
        const char* name;
        uint16_t status;
        std::string raw;
        bool json;
        std::string expected_detail;
    };
    const Case cases[] = {
        {"error message", 400, R"({"error":{"message":"bad model"},"x":1})", true, "bad model"},
        {"string error", 200, R"({"error":"busy"})", true, "busy"},
        {"message not a string", 429, R"({"error":{"message":5}})", true,
         R"({"error":{"message":5}})"},
        {"no error member", 500, R"({"detail":"x"})", true, R"({"detail":"x"})"},
        {"plain text cut to 300", 500, long_body, false, std::string(300, 'x')},
        {"invalid UTF-8", 502, "bad \xff\xfe end", false, "bad \xEF\xBF\xBD\xEF\xBF\xBD end"},
        {"empty body", 302, "", false, ""},
        {"key across the cut", 500, straddling, false, std::string(297, 'a') + "[re"},
        {"escaped key in the raw body", 500, R"(<p>key sk-\"k</p>)", false,
         "<p>key [redacted]</p>"},
        {"key in the message", 401, R"({"error":{"message":"Incorrect API key sk-\"k"}})", true,
         "Incorrect API key [redacted]"},
    };
    for (const Case& c : cases) {
        json::JsonValue body = c.json ? parsed(c.raw) : json::JsonValue();
        EXPECT_EQ(endpoint_error_text(c.status, c.json ? &body : nullptr, c.raw, key),
                  "AI endpoint returned an error (HTTP " + std::to_string(c.status) + "). " +
                      c.expected_detail)
            << c.name;
    }
    // Without a key nothing is replaced.
    EXPECT_EQ(endpoint_error_text(400, nullptr, "sk-\"k [redacted]", std::nullopt),
              "AI endpoint returned an error (HTTP 400). sk-\"k [redacted]");
}

std::string call(const std::string& arguments, const std::string& name = "write_project_file") {
    return R"({"id":"c","type":"function","function":{"name":")" + name + R"(","arguments":)" +
           arguments + "}}";
}

std::string reply(const std::string& message, const std::string& finish = R"("stop")") {
    return R"({"choices":[{"index":0,"message":)" + message + R"(,"finish_reason":)" + finish +
           "}]}";
}

TEST(ParseChatReply, ChecksTheReplyInOrder) {
    const std::string good_call = call(R"("{\"path\":\"a.md\",\"content\":\"A\"}")");
    std::string nine_calls;
    for (int i = 0; i < 9; ++i)
        nine_calls += std::string(i ? "," : "") + good_call;
    const std::string disabled =
        "File actions are disabled in this chat mode. Switch to Assistant mode and request the "
        "change again; no file changes were applied.";
    const std::string length =
        "The AI reached its output limit before completing the response. No file changes were "
        "applied. Ask for a smaller file or a shorter change.";
    const std::string legacy =
        "The provider returned a legacy function call. Use write_project_file tool calls or a "
        "project-actions block; no file changes were applied.";
    const std::string unsupported_tool =
        "The AI requested an unsupported tool. Only write_project_file is accepted; no file "
        "changes were applied.";
    const std::string no_writes =
        "The provider reported tool calls without any supported file actions; no file changes "
        "were applied.";

    struct Case {
        const char* name;
        std::string body;
        FileActions file_actions;
        std::string expected;  // "<text>" + " => path:content" per write, or the sentence
    };
    const FileActions on = FileActions::Allowed;
    const FileActions off = FileActions::Disabled;
    const Case cases[] = {
        {"plain text kept untrimmed", reply(R"({"content":" Hi \n"})"), off, "< Hi \n>"},
        {"no choices", R"({"choices":[]})", on, "The provider returned no chat completion choice."},
        {"choices not a list", R"({"choices":{"1":{}}})", on,
         "The provider returned no chat completion choice."},
        {"no message", R"({"choices":[{"finish_reason":"stop"}]})", on,
         "The provider returned no assistant message."},
        {"message a string", R"({"choices":[{"message":"hi"}]})", off,
         "The provider returned no assistant message."},
        {"length with file actions", reply(R"({"content":"done"})", R"("length")"), on, length},
        {"length without file actions", reply(R"({"content":"done"})", R"("length")"), off,
         "<done>"},
        {"content filter", reply(R"({"content":"x"})", R"("content_filter")"), on,
         "The provider stopped this response with its content filter. No file changes were "
         "applied."},
        {"content filter without file actions", reply(R"({"content":"x"})", R"("content_filter")"),
         off, "<x>"},
        {"content parts", reply(R"({"content":[{"type":"text","text":"x"}]})"), on,
         "The provider returned unsupported assistant content instead of text or file actions."},
        {"content number", reply(R"({"content":1})"), off,
         "The provider returned unsupported assistant content instead of text or file actions."},
        {"null content, one call",
         reply(R"({"content":null,"tool_calls":[)" + good_call + "]}", R"("tool_calls")"), on,
         "<The assistant proposed these file changes.> => a.md:A"},
        {"text and a call", reply(R"({"content":"Saved?","tool_calls":[)" + good_call + "]}"), on,
         "<Saved?> => a.md:A"},
        {"legacy call beside valid calls",
         reply(R"({"content":"x","function_call":{"name":"f"},"tool_calls":[)" + good_call + "]}"),
         on, legacy},
        {"null legacy call", reply(R"({"content":"x","function_call":null})"), on, "<x>"},
        {"tool calls not a list", reply(R"({"content":"x","tool_calls":{}})"), on,
         "The provider returned malformed tool calls; no file changes were applied."},
        {"nine calls without file actions", reply(R"({"tool_calls":[)" + nine_calls + "]}"), off,
         "The AI proposed more than 8 file actions in one response; no file changes were "
         "applied."},
        {"a call without file actions", reply(R"({"tool_calls":[)" + good_call + "]}"), off,
         disabled},
        {"empty calls without file actions", reply(R"({"content":"x","tool_calls":[]})"), off,
         "<x>"},
        {"other tool", reply(R"({"tool_calls":[)" + call(R"("{}")", "run_shell") + "]}"), on,
         unsupported_tool},
        {"not a function",
         reply(R"({"tool_calls":[{"type":"custom","function":{"name":"write_project_file"}}]})"),
         on, unsupported_tool},
        {"arguments an object", reply(R"({"tool_calls":[)" + call(R"({"path":"a"})") + "]}"), on,
         "The AI returned file-action arguments without a JSON string; no file changes were "
         "applied."},
        {"arguments not JSON", reply(R"({"tool_calls":[)" + call(R"("{\"path\":")") + "]}"), on,
         "The AI returned malformed file-action JSON; no file changes were applied."},
        {"third argument",
         reply(R"({"tool_calls":[)" +
               call(R"("{\"path\":\"a\",\"content\":\"\",\"mode\":\"w\"}")") + "]}"),
         on,
         "The AI returned unsupported file-action arguments. Only path and content are accepted; "
         "no file changes were applied."},
        {"tool_calls stop with none",
         reply(R"({"content":"x","tool_calls":[]})", R"("tool_calls")"), on, no_writes},
        {"tool_calls stop, no member, no file actions",
         reply(R"({"content":"x"})", R"("tool_calls")"), off, no_writes},
        {"call and a block",
         reply(R"({"content":"```project-actions\n{\"version\":1,\"writes\":[{\"path\":\"b\",)"
               R"(\"content\":\"\"}]}\n```","tool_calls":[)" +
               good_call + "]}"),
         on,
         "The AI mixed native tool calls and a project-actions block. Ask it to use one action "
         "format; no file changes were applied."},
        {"a block in the text",
         reply(R"({"content":"Done.\n```project-actions\n{\"version\":1,\"writes\":[{\"path\":)"
               R"(\"b.md\",\"content\":\"B\"}]}\n```"})"),
         on, "<Done.> => b.md:B"},
        {"written paths are validated",
         reply(R"({"tool_calls":[)" + call(R"("{\"path\":\"//etc/passwd\",\"content\":\"\"}")") +
               "]}"),
         on, "Assistant file paths must be relative paths inside the current project."},
        {"nothing at all", reply(R"({"content":null})"), on,
         "The provider returned no final text or supported file actions."},
    };
    for (const Case& c : cases) {
        auto result = parse_chat_reply(parsed(c.body), c.file_actions);
        std::string got;
        if (result) {
            got = "<" + result->text + ">";
            for (const ProposedWrite& write : result->writes)
                got += " => " + write.path + ":" + write.content;
        } else {
            got = result.error();
        }
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

}  // namespace
}  // namespace quillet
