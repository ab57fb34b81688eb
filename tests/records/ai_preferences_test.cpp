/*
 * Pins how AI preference records pass between JSON text and values: which object and array shapes
 * are read, what the refusals say, and the exact bytes written back. Whole preferences are read
 * with parse_ai_preferences_json and a single ModelChoice with the json readers, and a result is
 * tested for success before its value or error is used. Writing is checked in the compact form of
 * json::write_json and in the indented form of write_ai_preferences_json, which one test also
 * reads back. Expected output is compared as a whole string, so a change in key order, null
 * handling or spacing fails here.
 */
#include <gtest/gtest.h>

#include "base/json_value.h"
#include "records/ai_preferences.h"

namespace quillet {
namespace {

TEST(AiPreferences, ReadsDefaultsAndShortArrayForms) {
    AiPreferences only_local;
    only_local.preferred_local_models = {"qwen3"};
    // Starts as a copy, so the two expected values differ in the Ollama entry alone, just as the
    // longer array text adds one element to the shorter.
    AiPreferences with_models = only_local;
    with_models.preferred_models[Provider::Ollama] = {"llama3"};

    struct Case {
        std::string_view text;
        AiPreferences expected;
    };
    // The array form is positional: local models, then the map of preferred models, then
    // selections. Elements may be left off the end, so `[["qwen3"]]` equals an object holding just
    // preferredLocalModels, and `[]` equals `{}`. An unknown key is skipped together with whatever
    // is nested in it.
    const std::vector<Case> cases = {
        {"{}", AiPreferences{}},
        {"[]", AiPreferences{}},
        {" \n\t{ }\r\n", AiPreferences{}},
        {R"([["qwen3"]])", only_local},
        {R"([["qwen3"],{"ollama":["llama3"]}])", with_models},
        {R"([["qwen3"],{"ollama":["llama3"]},{}])", with_models},
        {R"({"unknown":{"nested":[1,2,{"x":null}]},"preferredLocalModels":["qwen3"]})", only_local},
    };
    for (const Case& c : cases) {
        auto preferences = parse_ai_preferences_json(c.text);
        // ASSERT leaves the test on failure, so the dereference below needs a value. The streamed
        // operands are evaluated on failure alone, which keeps error() from being called on a
        // success.
        ASSERT_TRUE(preferences) << c.text << ": " << preferences.error();
        EXPECT_EQ(*preferences, c.expected) << c.text;
    }
}

TEST(AiPreferences, RefusesMalformedContent) {
    struct Case {
        std::string_view text;
        // An empty list means that the refusal itself is checked and its wording is left open.
        std::vector<std::string_view> message_parts;
    };
    // The limits shown here: a fourth array element is one too many, a repeated key is refused
    // even when both values are equal, names are case-sensitive (`Local` is not `local`), and
    // neither text after the closing brace nor a UTF-8 byte order mark before the opening one is
    // tolerated.
    const std::vector<Case> cases = {
        {"", {}},
        {"[[],{},{},[]]", {}},
        {R"({"selections":{"chat":{"provider":"local"}}})",
         {"chat", "inspector", "assistant", "globalAssistant", "wordParser"}},
        {R"({"preferredModels":{"lmstudio":[]}})",
         {"lmstudio", "local", "unsloth", "ollama", "openai", "gemini", "openrouter", "deepseek",
          "groq", "mistral", "custom", "codex", "cursor", "claude"}},
        {R"({"selections":{"assistant":{"provider":"local"},"assistant":{"provider":"local"}}})",
         {"assistant"}},
        {R"([[],{},{"assistant":{"provider":"local"},"assistant":{"provider":"ollama"}}])",
         {"duplicate", "assistant", "line 1"}},
        {R"({"preferredModels":{"ollama":["a"],"ollama":["a"]}})", {"duplicate", "ollama"}},
        {R"({"selections":{"inspector":{"model":"m"}}})", {"provider"}},
        {R"({"selections":{"inspector":{"provider":"Local"}}})", {"Local"}},
        {R"({"preferredLocalModels":["a"],"preferredLocalModels":["a"]})",
         {"preferredLocalModels"}},
        {R"({"preferredLocalModels":[1]})", {}},
        {R"({} x)", {}},
        {"\xEF\xBB\xBF{}", {}},
    };
    for (const Case& c : cases) {
        auto preferences = parse_ai_preferences_json(c.text);
        ASSERT_FALSE(preferences) << c.text;
        std::string_view message = preferences.error();
        for (std::string_view part : c.message_parts)
            EXPECT_NE(message.find(part), std::string::npos)
                << c.text << " -> " << message << " lacks " << part;
        // The names of an enumeration are listed in declaration order.
        size_t last = 0;
        // Starts at 1 because the first part, often the rejected name, may stand anywhere. The
        // later ones are searched from the previous match onwards: once `inspector` is found,
        // `assistant` must follow it. A miss leaves `last` where it was, so the remaining parts
        // are still checked.
        for (size_t i = 1; i < c.message_parts.size(); ++i) {
            size_t at = message.find(c.message_parts[i], last);
            EXPECT_NE(at, std::string::npos) << message << ": " << c.message_parts[i];
            last = at == std::string::npos ? last : at;
        }
    }
}

TEST(ModelChoice, ReadsObjectsAndExactlyTwoElementArrays) {
    auto cursor =
        parse_ai_preferences_json(R"({"selections":{"inspector":{"provider":"cursor"}}})");
    ASSERT_TRUE(cursor) << cursor.error();
    EXPECT_EQ(cursor->selections.at(AiMode::Inspector),
              (ModelChoice{Provider::Cursor, std::nullopt}));
    // Writing it back adds the model as null.
    EXPECT_EQ(json::write_json(*cursor),
              R"({"preferredLocalModels":[],"preferredModels":{},)"
              R"("selections":{"inspector":{"provider":"cursor","model":null}}})");

    // Three spellings of one choice: the array, the object with its keys reversed, and an array
    // whose provider is a single-key object holding null.
    for (std::string_view text :
         {R"(["openai","gpt-5"])", R"({"model":"gpt-5","provider":"openai"})",
          R"([{"openai":null},"gpt-5"])"}) {
        auto value = json::parse_json(text);
        ASSERT_TRUE(value) << value.error();
        auto choice = json::read_json_value<ModelChoice>(*value);
        ASSERT_TRUE(choice) << text << ": " << choice.error();
        EXPECT_EQ(*choice, (ModelChoice{Provider::OpenAi, std::string("gpt-5")})) << text;
    }
    // The array form must spell out a missing model as null; `["local"]` is refused below for its
    // length, while the object form above could leave the key out.
    auto null_model = json::read_json<ModelChoice>(R"(["local",null])");
    ASSERT_TRUE(null_model) << null_model.error();
    EXPECT_EQ(*null_model, (ModelChoice{Provider::Local, std::nullopt}));

    struct Refused {
        std::string_view text;
        std::string_view message_part;
    };
    // An empty message_part is found at position 0 of whatever message comes back, so the
    // three-element case checks just the refusal. The temporary vector lives until the loop ends.
    for (const Refused& c : std::vector<Refused>{
             {R"(["local"])", "struct ModelChoice with 2 elements"},
             {R"([])", "struct ModelChoice with 2 elements"},
             {R"(["local",null,null])", ""},
             {R"("local")", "struct ModelChoice"},
             {R"({"provider":"local","model":5})", "expected a string"},
         }) {
        auto choice = json::read_json<ModelChoice>(c.text);
        ASSERT_FALSE(choice) << c.text;
        EXPECT_NE(choice.error().find(c.message_part), std::string::npos)
            << c.text << " -> " << choice.error();
    }
}

// Entries go in out of order so that insertion order cannot produce the expected text: Custom is
// inserted first and written last, and the selections are inserted in exactly the reverse of their
// written order.
TEST(AiPreferences, WritesMapsInEnumerationOrder) {
    AiPreferences preferences;
    preferences.preferred_models[Provider::Custom] = {"c"};
    preferences.preferred_models[Provider::OpenAi] = {"o1", "o2"};
    // A provider with an empty list keeps its entry and is written as `"local":[]`.
    preferences.preferred_models[Provider::Local] = {};
    preferences.selections[AiMode::WordParser] = ModelChoice{Provider::Local, std::nullopt};
    preferences.selections[AiMode::GlobalAssistant] = ModelChoice{Provider::Codex, "gpt-5"};
    preferences.selections[AiMode::Assistant] = ModelChoice{Provider::Ollama, "llama3"};
    preferences.selections[AiMode::Inspector] = ModelChoice{Provider::Cursor, std::nullopt};
    EXPECT_EQ(json::write_json(preferences),
              R"({"preferredLocalModels":[],"preferredModels":{"local":[],"openai":["o1","o2"],)"
              R"("custom":["c"]},"selections":{"inspector":{"provider":"cursor","model":null},)"
              R"("assistant":{"provider":"ollama","model":"llama3"},)"
              R"("globalAssistant":{"provider":"codex","model":"gpt-5"},)"
              R"("wordParser":{"provider":"local","model":null}}})");

    // The round trip uses the indented writer, so the reader must also cope with its line breaks
    // and spaces.
    auto back = parse_ai_preferences_json(write_ai_preferences_json(preferences));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, preferences);
}

// Empty lists and maps stay on one line as `[]` and `{}`, and the text ends at the closing brace
// without a newline. Nesting adds two spaces a level, so a model name under a provider is indented
// by six.
TEST(AiPreferences, PrettyFormIsIndentedByTwoSpaces) {
    EXPECT_EQ(write_ai_preferences_json(AiPreferences{}),
              "{\n"
              "  \"preferredLocalModels\": [],\n"
              "  \"preferredModels\": {},\n"
              "  \"selections\": {}\n"
              "}");

    AiPreferences preferences;
    preferences.preferred_local_models = {"qwen3"};
    preferences.preferred_models[Provider::Local] = {"qwen3"};
    // The quotes in the model name check escaping: the JSON holds a backslash before each of them.
    preferences.preferred_models[Provider::Ollama] = {"llama3", "mistral \"small\""};
    preferences.selections[AiMode::WordParser] = ModelChoice{Provider::Local, std::nullopt};
    preferences.selections[AiMode::Inspector] = ModelChoice{Provider::OpenAi, "gpt-5"};
    EXPECT_EQ(write_ai_preferences_json(preferences),
              "{\n"
              "  \"preferredLocalModels\": [\n"
              "    \"qwen3\"\n"
              "  ],\n"
              "  \"preferredModels\": {\n"
              "    \"local\": [\n"
              "      \"qwen3\"\n"
              "    ],\n"
              "    \"ollama\": [\n"
              "      \"llama3\",\n"
              "      \"mistral \\\"small\\\"\"\n"
              "    ]\n"
              "  },\n"
              "  \"selections\": {\n"
              "    \"inspector\": {\n"
              "      \"provider\": \"openai\",\n"
              "      \"model\": \"gpt-5\"\n"
              "    },\n"
              "    \"wordParser\": {\n"
              "      \"provider\": \"local\",\n"
              "      \"model\": null\n"
              "    }\n"
              "  }\n"
              "}");
}

// The detail key stays in the output when there is no detail, and an empty model list is written
// as `[]`, so both records have the same three keys.
TEST(ProviderCatalog, WritesAbsentDetailAsNull) {
    ProviderCatalog ready{ProviderReadiness::Ready,
                          {ModelOption{"qwen3-8b", "Qwen3 8B"}, ModelOption{"phi-4", "phi-4"}},
                          std::nullopt};
    EXPECT_EQ(json::write_json(ready),
              R"({"connection":"ready","models":[{"id":"qwen3-8b","label":"Qwen3 8B"},)"
              R"({"id":"phi-4","label":"phi-4"}],"detail":null})");
    ProviderCatalog sign_in{ProviderReadiness::SignIn, {}, "Sign in to Cursor, then refresh."};
    EXPECT_EQ(json::write_json(sign_in),
              R"({"connection":"signIn","models":[],"detail":"Sign in to Cursor, then refresh."})");
}

}  // namespace
}  // namespace quillet
