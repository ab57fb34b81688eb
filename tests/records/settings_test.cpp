// Settings, file view, tool and endpoint records: defaults, array forms, refusals and the exact
// written form; the endpoint list normalisation and the provider display names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "record_test_support.h"
#include "records/settings.h"

namespace quillet {
namespace {

using ::quillet::testing::read_text;
using ::quillet::testing::read_value;
using ::quillet::testing::text_error;
using ::quillet::testing::value_error;

// The five keys without which no settings record reads.
constexpr std::string_view MINIMAL =
    R"({"tools":[],"aiBaseUrl":"","aiModel":"","aiHasKey":false,"scanIntervalSeconds":60})";

// Apart from the five required keys, everything comes from default_settings(). Of the five values
// in MINIMAL only the empty `aiBaseUrl` differs from the defaults, so it is the one member changed
// in the expected record.
TEST(Settings, MinimalObjectTakesEveryDefault) {
    Settings settings = read_text<Settings>(MINIMAL);
    Settings expected = default_settings();
    expected.ai_base_url = "";
    EXPECT_EQ(settings, expected);
    // The comparison above would still pass if reader and default_settings() changed together;
    // this and the next checks pin some of the values themselves.
    EXPECT_EQ(settings.supported_tools.cursor,
              (SupportedToolSettings{.enabled = true, .desktop = true, .cli = false}));
    EXPECT_EQ(settings.ai_provider, EndpointProvider::Local);
    EXPECT_EQ(settings.inspector, default_inspector_settings());
    EXPECT_EQ(settings.indexing, builtin_exclusion_presets());
}

// When several keys are missing, the first in declaration order is named: the second case lacks
// both `aiModel` and `scanIntervalSeconds` and reports `aiModel`.
TEST(Settings, MissingRequiredKeysAreNamedInDeclarationOrder) {
    struct Case {
        std::string_view json;
        std::string_view error;
    };
    const Case cases[] = {
        {"{}", "missing field `tools`"},
        {R"({"tools":[],"aiBaseUrl":"","aiHasKey":true})", "missing field `aiModel`"},
        {R"({"tools":[],"aiBaseUrl":"","aiModel":"","aiHasKey":true})",
         "missing field `scanIntervalSeconds`"},
        {R"({"aiBaseUrl":"","aiModel":"","aiHasKey":true,"scanIntervalSeconds":1})",
         "missing field `tools`"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(value_error<Settings>(c.json), c.error) << c.json;
        // The text route gives the same message followed by a position, so only the start is
        // compared.
        EXPECT_THAT(text_error<Settings>(c.json), ::testing::StartsWith(std::string(c.error)));
    }
    // Column 2 is the closing brace, where the reader knows that no further key will come. Columns
    // count from 1.
    EXPECT_EQ(text_error<Settings>("{}"), "missing field `tools` at line 1 column 2");
}

// The spelling decides, not the value: 60.0 and 6e1 both equal 60 but are refused as floating
// point. -1 is an integer outside the range, hence "invalid value" instead of "invalid type".
TEST(Settings, ScanIntervalMustBeAnUnsignedInteger) {
    struct Case {
        std::string_view value;
        std::string_view error;
    };
    // 18446744073709551615 is the largest u64. Both 0 and this maximum read, so the reader sets no
    // limits of its own on the interval. Null does not stand for a missing value here.
    const Case cases[] = {
        {"-1", "invalid value: integer `-1`, expected u64"},
        {"60.0", "invalid type: floating point `60.0`, expected u64"},
        {"6e1", "invalid type: floating point `6e1`, expected u64"},
        {R"("60")", "invalid type: string \"60\", expected u64"},
        {"null", "invalid type: null, expected u64"},
        {"0", "accepted"},
        {"18446744073709551615", "accepted"},
    };
    for (const Case& c : cases) {
        std::string json = R"({"tools":[],"aiBaseUrl":"","aiModel":"","aiHasKey":false,)"
                           R"("scanIntervalSeconds":)" +
                           std::string(c.value) + "}";
        EXPECT_EQ(value_error<Settings>(json), c.error) << c.value;
    }
}

// Defaults stand in for a nested record that is missing, never for one that is present but does
// not read. The inner message comes through unchanged, without naming the outer key.
TEST(Settings, ANestedRecordThatDoesNotReadRefusesTheWholeRecord) {
    struct Case {
        std::string_view member;
        std::string_view error;
    };
    // `inspector` as a whole may be absent, but once given it needs its `profiles`. The provider
    // entry has only four values, which is a valid length, so it is the name `codex` that refuses
    // it.
    const Case cases[] = {
        {R"("indexing":{"followGitignore":"yes"})",
         "invalid type: string \"yes\", expected a boolean"},
        {R"("inspector":{"outputTokens":1,"timeoutMinutes":1,"defaultProfileId":"standard"})",
         "missing field `profiles`"},
        {R"("files":{"previewWidth":-1})", "invalid value: integer `-1`, expected u32"},
        {R"("aiProviders":[["codex",true,"",""]])",
         "unknown variant `codex`, expected one of `local`, `unsloth`, `ollama`, `openai`, "
         "`gemini`, `openrouter`, `deepseek`, `groq`, `mistral`, `custom`"},
        {R"("supportedTools":{"cursor":{"cli":true,"cli":true}})", "duplicate field `cli`"},
    };
    for (const Case& c : cases) {
        std::string json = std::string(MINIMAL);
        // Puts the extra member just before the closing brace of MINIMAL, giving
        // `…"scanIntervalSeconds":60,"files":{…}}`.
        json.insert(json.size() - 1, "," + std::string(c.member));
        EXPECT_THAT(text_error<Settings>(json), ::testing::StartsWith(std::string(c.error)))
            << c.member;
    }
}

// In array form a value can be left off only at the end. `scanIntervalSeconds` at position 10 is
// required, so the fields before it must be given even where the object form has a default for
// them. Just `inspector` and `indexing`, at positions 11 and 12, can be missing.
TEST(Settings, ArrayFormNeedsElevenToThirteenValues) {
    // Positions 0 to 10: every field up to scanIntervalSeconds.
    const std::string eleven = R"([true,"t1",{},[],{},"http://x/v1","m",true,[],"groq",30])";
    Settings settings = read_text<Settings>(eleven);
    EXPECT_TRUE(settings.onboarding_completed);
    EXPECT_EQ(settings.default_template_id, "t1");
    // The empty objects at positions 2 and 4 take the defaults of their own records.
    EXPECT_EQ(settings.files, default_file_settings());
    EXPECT_EQ(settings.supported_tools, default_supported_tools());
    EXPECT_EQ(settings.ai_provider, EndpointProvider::Groq);
    EXPECT_EQ(settings.scan_interval_seconds, 30u);
    EXPECT_EQ(settings.inspector, default_inspector_settings());
    EXPECT_EQ(settings.indexing, builtin_exclusion_presets());

    struct Case {
        std::string_view json;
        std::string_view error;
    };
    // Ten values stop just before the required interval and fourteen are one too many. The message
    // names the full count of 13 in each case.
    const Case cases[] = {
        {"[]", "invalid length 0, expected struct Settings with 13 elements"},
        {R"([false,"",{}])", "invalid length 3, expected struct Settings with 13 elements"},
        {R"([false,"",{},[],{}])", "invalid length 5, expected struct Settings with 13 elements"},
        {R"([true,"t1",{},[],{},"http://x/v1","m",true,[],"groq"])",
         "invalid length 10, expected struct Settings with 13 elements"},
        {R"([true,"t1",{},[],{},"","m",true,[],"groq",30,{},{},null])",
         "invalid length 14, expected struct Settings with 13 elements"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(value_error<Settings>(c.json), c.error) << c.json;
}

// A tool missing from the object takes the default of the outer record, in which cursor is on. A
// tool that is present takes its missing fields from its own record, where they are all false. So
// {} leaves cursor on, and {"cursor":{}} turns it off.
TEST(Settings, SupportedToolsHaveTwoLevelsOfDefault) {
    struct Case {
        std::string_view supported_tools;
        SupportedTools expected;
    };
    const SupportedToolSettings OFF{};
    const SupportedToolSettings CURSOR{.enabled = true, .desktop = true, .cli = false};
    // The expected values are in the order cursor, claude, codex. In the last case [true] sets
    // just `enabled` for cursor, and its `desktop` becomes false instead of keeping cursor's usual
    // true; codex, which has no element, takes the outer default.
    const Case cases[] = {
        {"{}", {CURSOR, OFF, OFF}},
        {"[]", {CURSOR, OFF, OFF}},
        {R"({"cursor":{}})", {OFF, OFF, OFF}},
        {R"({"cursor":[]})", {OFF, OFF, OFF}},
        {R"({"codex":{"cli":true}})",
         {CURSOR, OFF, {.enabled = false, .desktop = false, .cli = true}}},
        {R"([[true],[true,true,true]])",
         {{.enabled = true, .desktop = false, .cli = false},
          {.enabled = true, .desktop = true, .cli = true},
          OFF}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read_text<SupportedTools>(c.supported_tools), c.expected) << c.supported_tools;
    // More values than fields are refused at both levels, though fewer are accepted.
    EXPECT_EQ(value_error<SupportedTools>("[{},{},{},{}]"),
              "invalid length 4, expected struct SupportedTools with 3 elements");
    EXPECT_EQ(value_error<SupportedToolSettings>("[true,true,true,true]"),
              "invalid length 4, expected struct SupportedToolSettings with 3 elements");
}

// All eleven fields are optional in both forms. A missing one takes its value from
// default_file_settings(), not zero or an empty text.
TEST(FileSettings, MissingKeysComeFromTheRecordDefault) {
    EXPECT_EQ(read_text<FileSettings>("{}"), default_file_settings());
    EXPECT_EQ(read_text<FileSettings>("[]"), default_file_settings());

    // A width of 5000 is kept as given; the written form below shows it unchanged beside ten
    // default values.
    FileSettings wide = read_text<FileSettings>(R"({"previewWidth":5000})");
    FileSettings expected = default_file_settings();
    expected.preview_width = 5000;
    EXPECT_EQ(wide, expected);
    EXPECT_EQ(json::write_json(wide),
              R"({"rememberSession":true,"restoreOpenFiles":true,"rememberPositions":true,)"
              R"("defaultMode":"preview","wrapLines":true,"lineNumbers":true,)"
              R"("previewLayout":"boxed","previewWidth":5000,"fullWidthPadding":16,)"
              R"("editorFontSize":12,"previewFontSize":13})");

    // Texts and ranges are not the reader's business.
    FileSettings odd = read_text<FileSettings>(R"([false,false,false,"Edit"])");
    // Four array values set the first four fields and leave the other seven at their defaults. The
    // mode "Edit" is stored as spelled, with its capital letter.
    EXPECT_FALSE(odd.remember_session);
    EXPECT_EQ(odd.default_mode, "Edit");
    EXPECT_EQ(odd.preview_layout, "boxed");

    EXPECT_EQ(value_error<FileSettings>("[true,true,true,\"edit\",true,true,\"full\",1,2,3,4,5]"),
              "invalid length 12, expected struct FileSettings with 11 elements");
    // 4294967296 is 2 to the power of 32, one above the largest u32. The type of the field is the
    // one bound that the reader applies.
    EXPECT_EQ(value_error<FileSettings>(R"({"editorFontSize":4294967296})"),
              "invalid value: integer `4294967296`, expected u32");
}

// Spells the defaults out as text. Tests that compare with default_file_settings() would follow a
// changed default, while this one fails.
TEST(FileSettings, DefaultIsWrittenAsElevenKeysInOrder) {
    EXPECT_EQ(json::write_json(default_file_settings()),
              R"({"rememberSession":true,"restoreOpenFiles":true,"rememberPositions":true,)"
              R"("defaultMode":"preview","wrapLines":true,"lineNumbers":true,)"
              R"("previewLayout":"boxed","previewWidth":960,"fullWidthPadding":16,)"
              R"("editorFontSize":12,"previewFontSize":13})");
}

// Changes members in each part of the settings, so that nested records and lists appear with
// content. Members not set here, such as `aiBaseUrl` and `aiProvider`, show their default in the
// expected text.
TEST(Settings, RealisticRecordIsWrittenExactlyAndReadsBack) {
    Settings settings = default_settings();
    settings.onboarding_completed = true;
    settings.default_template_id = "default";
    settings.files.default_mode = "split";
    settings.tools = {
        Tool{.id = "vim", .name = "Vim", .executable = "/usr/bin/vim", .args = {"{{project}}"}}};
    // Replaces all three flags of claude; cursor and codex keep the defaults of the record.
    settings.supported_tools.claude = {.enabled = true, .desktop = false, .cli = true};
    settings.ai_model = "qwen";
    // One entry is written and read back as one entry. Adding the missing providers is left to
    // normalize_ai_endpoint_list and is no part of reading or writing.
    settings.ai_providers = {AiEndpointSettings{.provider = EndpointProvider::Local,
                                                .enabled = true,
                                                .base_url = "http://127.0.0.1:1234/v1",
                                                .model = "qwen",
                                                .has_key = false}};
    settings.scan_interval_seconds = 300;
    settings.inspector = InspectorSettings{
        .output_tokens = 1000,
        .timeout_minutes = 5,
        .default_profile_id = "p",
        .profiles = {InspectorProfile{
            .id = "p", .name = "Plain", .prompt = "Be brief.", .templates = {"# T\n"}}},
        .exclude_patterns = {"*.log"},
    };
    settings.indexing = IndexSettings{
        .follow_gitignore = false,
        .profiles = {exclusion_preset("mine", "Mine", "", true, {"tmp"}, {})},
        .folder_patterns = {"cache"},
        .file_patterns = {"*.bak"},
    };
    // The stored form, key by key. A field that is added, renamed or moved has to be changed here
    // as well.
    const std::string expected =
        R"({"onboardingCompleted":true,"defaultTemplateId":"default","files":{)"
        R"("rememberSession":true,"restoreOpenFiles":true,"rememberPositions":true,)"
        R"("defaultMode":"split","wrapLines":true,"lineNumbers":true,"previewLayout":"boxed",)"
        R"("previewWidth":960,"fullWidthPadding":16,"editorFontSize":12,"previewFontSize":13},)"
        R"("tools":[{"id":"vim","name":"Vim","executable":"/usr/bin/vim",)"
        R"("args":["{{project}}"]}],"supportedTools":{)"
        R"("cursor":{"enabled":true,"desktop":true,"cli":false},)"
        R"("claude":{"enabled":true,"desktop":false,"cli":true},)"
        R"("codex":{"enabled":false,"desktop":false,"cli":false}},)"
        R"("aiBaseUrl":"http://127.0.0.1:1234/v1","aiModel":"qwen","aiHasKey":false,)"
        R"("aiProviders":[{"provider":"local","enabled":true,)"
        R"("baseUrl":"http://127.0.0.1:1234/v1","model":"qwen","hasKey":false}],)"
        R"("aiProvider":"local","scanIntervalSeconds":300,)"
        R"("inspector":{"outputTokens":1000,"timeoutMinutes":5,"defaultProfileId":"p",)"
        R"("profiles":[{"id":"p","name":"Plain","prompt":"Be brief.","templates":["# T\n"]}],)"
        R"("excludePatterns":["*.log"]},)"
        R"("indexing":{"followGitignore":false,"profiles":[{"id":"mine","name":"Mine",)"
        R"("description":"","enabled":true,"folderPatterns":["tmp"],"filePatterns":[]}],)"
        R"("folderPatterns":["cache"],"filePatterns":["*.bak"]}})";
    EXPECT_EQ(serialize_settings(settings), expected);
    EXPECT_EQ(parse_settings_json(expected), settings);
    Result<json::JsonValue> parsed = json::parse_json(expected);
    ASSERT_TRUE(parsed);
    // The same text read by way of a parsed value must give the same record as the direct text
    // route.
    EXPECT_EQ(settings_from_value(*parsed), settings);
}

TEST(Settings, DefaultSettingsRoundTripAndUnknownKeysAreDropped) {
    // A record with all its defaults written out must read back equal, so no default may be a
    // value that the reader refuses.
    EXPECT_EQ(parse_settings_json(serialize_settings(default_settings())), default_settings());

    std::string later_version = std::string(MINIMAL);
    // Inserted right after the opening brace with its own comma. The unknown key thus comes first,
    // and the reader has to skip its nested value before it reaches the known ones.
    later_version.insert(1, R"("themeFromTheFuture":{"accent":["#fff"]},)");
    Settings read = read_text<Settings>(later_version);
    // Unknown keys are not carried along: settings that are read and written again lose them.
    EXPECT_EQ(serialize_settings(read).find("themeFromTheFuture"), std::string::npos);
}

// All four fields are required, so the array form takes exactly four values. A single text for
// `args` is not turned into a list, and an unknown key such as `icon` may hold a whole object.
TEST(Tool, ShapeRules) {
    struct Case {
        std::string_view json;
        std::string_view error;
    };
    const Case cases[] = {
        {R"({"id":"a","name":"A","executable":"x","args":[]})", "accepted"},
        {R"({"id":"a","name":"A","executable":"x","args":[],"icon":{"k":1}})", "accepted"},
        {R"(["a","A","x",["--flag"]])", "accepted"},
        {R"({"id":"a","name":"A","executable":"x"})", "missing field `args`"},
        {R"({"executable":"x","args":[]})", "missing field `id`"},
        {R"({"id":"a","name":"A","executable":"x","args":"--flag"})",
         "invalid type: string \"--flag\", expected a sequence"},
        {R"({"id":"a","name":"A","executable":"x","args":[1]})",
         "invalid type: integer `1`, expected a string"},
        {R"(["a","A","x"])", "invalid length 3, expected struct Tool with 4 elements"},
        {R"(["a","A","x",[],null])", "invalid length 5, expected struct Tool with 4 elements"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(value_error<Tool>(c.json), c.error) << c.json;
    // Column 18 is the closing quote of the second "a". The second key itself is at columns 11 to
    // 14, so the position given is the end of the repeated value, not its key.
    EXPECT_EQ(text_error<Tool>(R"({"id":"a","id":"a","name":"A","executable":"x","args":[]})"),
              "duplicate field `id` at line 1 column 18");
}

// `hasKey` is the one optional field, so arrays of four and five values read. A provider may be a
// name or an object with that name as its key and null as its value; {"local":1} is refused. Names
// are case-sensitive, so `Local` is unknown.
TEST(AiEndpointSettings, ShapeRules) {
    struct Case {
        std::string_view json;
        std::string_view error;
    };
    const Case cases[] = {
        {R"({"provider":"local","enabled":true,"baseUrl":"","model":""})", "accepted"},
        {R"({"provider":{"local":null},"enabled":true,"baseUrl":"","model":""})", "accepted"},
        {R"(["ollama",false,"http://h/v1","m"])", "accepted"},
        {R"(["ollama",false,"http://h/v1","m",true])", "accepted"},
        {R"(["ollama",false,"http://h/v1"])",
         "invalid length 3, expected struct AiEndpointSettings with 5 elements"},
        {R"(["ollama",false,"http://h/v1","m",true,1])",
         "invalid length 6, expected struct AiEndpointSettings with 5 elements"},
        {R"({"provider":"Local","enabled":true,"baseUrl":"","model":""})",
         "unknown variant `Local`, expected one of `local`, `unsloth`, `ollama`, `openai`, "
         "`gemini`, `openrouter`, `deepseek`, `groq`, `mistral`, `custom`"},
        {R"({"provider":"codex","enabled":true,"baseUrl":"","model":""})",
         "unknown variant `codex`, expected one of `local`, `unsloth`, `ollama`, `openai`, "
         "`gemini`, `openrouter`, `deepseek`, `groq`, `mistral`, `custom`"},
        {R"({"provider":{"local":1},"enabled":true,"baseUrl":"","model":""})",
         "invalid type: map, expected an enumeration name"},
        {R"({"provider":"local","enabled":"true","baseUrl":"","model":""})",
         "invalid type: string \"true\", expected a boolean"},
        {R"({"provider":"local","enabled":1,"baseUrl":"","model":""})",
         "invalid type: integer `1`, expected a boolean"},
        {R"({"enabled":true,"model":""})", "missing field `provider`"},
        {R"({"provider":"local","enabled":true,"model":""})", "missing field `baseUrl`"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(value_error<AiEndpointSettings>(c.json), c.error) << c.json;
}

// An entry stored without `hasKey` gains the key, as false, when it is written again.
TEST(AiEndpointSettings, MissingHasKeyReadsFalseAndIsWrittenLast) {
    constexpr std::string_view TEXT =
        R"({"provider":"local","enabled":true,"baseUrl":"","model":""})";
    AiEndpointSettings entry = read_text<AiEndpointSettings>(TEXT);
    EXPECT_FALSE(entry.has_key);
    EXPECT_EQ(json::write_json(entry),
              R"({"provider":"local","enabled":true,"baseUrl":"","model":"","hasKey":false})");
}

// The list is in step with the enumeration: entry i holds the provider with the number i. A
// provider inserted in the one and not in the other breaks the cast below.
TEST(DefaultAiProviders, TenEntriesInProviderOrderOnlyLocalEnabled) {
    std::vector<AiEndpointSettings> entries = default_ai_providers();
    // Ends the test on a wrong size, because the checks below index up to entry 9.
    ASSERT_EQ(entries.size(), 10u);
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].provider, static_cast<EndpointProvider>(i));
        EXPECT_EQ(entries[i].enabled, i == 0);
        EXPECT_EQ(entries[i].model, "");
        EXPECT_FALSE(entries[i].has_key);
    }
    // The first three point at the local machine, entries 3 to 8 at an https address, and the
    // custom entry has none until the user gives one.
    EXPECT_EQ(entries[0].base_url, "http://127.0.0.1:1234/v1");
    EXPECT_EQ(entries[1].base_url, "http://127.0.0.1:8888/v1");
    EXPECT_EQ(entries[2].base_url, "http://127.0.0.1:11434/v1");
    for (size_t i = 3; i < 9; ++i)
        EXPECT_THAT(entries[i].base_url, ::testing::StartsWith("https://")) << i;
    EXPECT_EQ(entries[9].base_url, "");
}

// With no entries to go by, the list is built from the defaults and the older single-endpoint keys
// fill the local entry at index 0. That entry is enabled only if the older address is not blank.
TEST(NormalizeAiEndpointList, EmptyListTakesTheOlderKeys) {
    struct Case {
        std::string_view base_url;
        bool enabled;
    };
    // The last address is made of a space, a tab and a no-break space, which lies outside ASCII
    // and still counts as blank. Blank text switches the entry off but is copied as it stands, not
    // trimmed.
    const Case cases[] = {
        {"http://10.0.0.2:1234/v1", true},
        {"", false},
        {" \t\u00a0", false},
    };
    for (const Case& c : cases) {
        Settings settings = default_settings();
        settings.ai_base_url = c.base_url;
        settings.ai_model = "llama";
        settings.ai_has_key = true;
        // Works on the record in place. The older keys are a source here and must come out
        // unchanged, as the last three checks show.
        normalize_ai_endpoint_list(settings);

        std::vector<AiEndpointSettings> expected = default_ai_providers();
        expected[0].base_url = c.base_url;
        expected[0].model = "llama";
        expected[0].has_key = true;
        expected[0].enabled = c.enabled;
        EXPECT_EQ(settings.ai_providers, expected) << c.base_url;
        EXPECT_EQ(settings.ai_base_url, c.base_url);
        EXPECT_EQ(settings.ai_model, "llama");
        EXPECT_TRUE(settings.ai_has_key);
    }
}

// With entries present the flow is reversed: the list is the source, and the older keys are
// overwritten from its first local entry. The given entries keep their order and their duplicates.
TEST(NormalizeAiEndpointList, AppendsMissingProvidersAndMirrorsTheFirstLocalEntry) {
    Settings settings = default_settings();
    settings.ai_base_url = "stale";
    settings.ai_model = "stale";
    AiEndpointSettings openai{.provider = EndpointProvider::OpenAi,
                              .enabled = true,
                              .base_url = "https://proxy.example/v1",
                              .model = "gpt",
                              .has_key = true};
    // Disabled, to show that the older keys mirror the first local entry whether or not it is
    // enabled.
    AiEndpointSettings first_local{.provider = EndpointProvider::Local,
                                   .enabled = false,
                                   .base_url = "http://a/v1",
                                   .model = "first",
                                   .has_key = true};
    // Differs from the first in its address alone, so the check of `ai_base_url` shows which of
    // the two was taken.
    AiEndpointSettings second_local = first_local;
    second_local.base_url = "http://b/v1";
    settings.ai_providers = {openai, first_local, second_local};
    normalize_ai_endpoint_list(settings);

    std::vector<AiEndpointSettings> expected = {openai, first_local, second_local};
    // Eight defaults are added, the ten less the two providers already present, which makes eleven
    // entries with the second local one. They keep the order of the default list.
    for (const AiEndpointSettings& entry : default_ai_providers()) {
        if (entry.provider != EndpointProvider::OpenAi && entry.provider != EndpointProvider::Local)
            expected.push_back(entry);
    }
    EXPECT_EQ(settings.ai_providers, expected);
    EXPECT_EQ(settings.ai_base_url, "http://a/v1");
    EXPECT_EQ(settings.ai_model, "first");
    EXPECT_TRUE(settings.ai_has_key);

    // Normalising twice changes nothing more.
    Settings again = settings;
    // The second call finds each provider present and the older keys already equal to the first
    // local entry, so it has nothing to add or copy.
    normalize_ai_endpoint_list(again);
    EXPECT_EQ(again, settings);
}

// Provider has the ten endpoint providers and three more, which have no counterpart in
// EndpointProvider.
TEST(Provider, DisplayNamesAndEndpointSubset) {
    const std::pair<Provider, std::string_view> names[] = {
        {Provider::Local, "LM Studio"},      {Provider::Unsloth, "Unsloth"},
        {Provider::Ollama, "Ollama"},        {Provider::OpenAi, "OpenAI"},
        {Provider::Gemini, "Google Gemini"}, {Provider::OpenRouter, "OpenRouter"},
        {Provider::DeepSeek, "DeepSeek"},    {Provider::Groq, "Groq"},
        {Provider::Mistral, "Mistral"},      {Provider::Custom, "Custom"},
        {Provider::Codex, "ChatGPT Codex"},  {Provider::Cursor, "Cursor"},
        {Provider::Claude, "Claude Code"},
    };
    for (const auto& [provider, name] : names) {
        EXPECT_EQ(provider_display_name(provider), name);
        std::optional<EndpointProvider> endpoint = to_endpoint_provider(provider);
        // Relies on the order of the enumeration: all providers with an endpoint come up to and
        // including Custom, the others after it. A new provider has to be placed on the correct
        // side.
        EXPECT_EQ(endpoint.has_value(), provider <= Provider::Custom) << name;
        if (endpoint) {
            EXPECT_EQ(provider_display_name(*endpoint), name);
            // Converting to the smaller enumeration and back must return the provider it started
            // from.
            EXPECT_EQ(to_provider(*endpoint), provider);
            // Same JSON name in both enumerations.
            EXPECT_EQ(json::enum_name(*endpoint), json::enum_name(provider));
        }
    }
}

}  // namespace
}  // namespace quillet
