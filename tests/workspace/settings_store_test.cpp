// The settings store on a real database: the onboarding rule, endpoint normalisation on load,
// every check of a save with its sentence and order, the clamped scan interval, and a refused
// save that leaves the stored row byte for byte as it was.
#include "workspace/settings_store.h"

#include <gtest/gtest.h>

#include <functional>

#include "settings/settings_save.h"
#include "support/workspace_fixture.h"

namespace quillet {
namespace {

using Change = std::function<void(Settings&)>;

// One edit to a record that would otherwise pass, with the sentence the save must answer. The edit
// runs on a fresh record, so cases do not build on each other.
struct CheckCase {
    const char* label;
    Change change;
    std::string error;  // empty: accepted
};

// The defaults form a tool that passes the shape checks, so a case spells out only the field it
// wants to break.
Tool tool(std::string id, std::string name = "Tool", std::string executable = "/usr/bin/tool") {
    return Tool{std::move(id), std::move(name), std::move(executable), {}};
}

class SettingsStoreTest : public testing::WorkspaceFixture {
protected:
    // A record that passes every check.
    static Settings valid_settings() {
        // The endpoint list has to be filled before the record is used, because the cases below
        // reach into ai_providers by index, up to entry 3.
        Settings settings = default_settings();
        normalize_ai_endpoint_list(settings);
        return settings;
    }

    // Returns the raw column text without decoding it, so a comparison notices a change in key
    // order or spacing as well as in values.
    std::string stored_row() { return query("SELECT value FROM kv WHERE key='settings'"); }

    // Stores the default record's JSON, then applies `edit` (an SQL expression over `value`,
    // such as json_remove(value,'$.x')) to the row.
    void store_default_settings_edited(const std::string& edit) {
        // Clears the row of an earlier call, so each edit starts from the defaults and not from
        // text that was already edited.
        exec("DELETE FROM kv WHERE key='settings'");
        auto database = lock_database(workspace());
        ASSERT_TRUE(database);
        ASSERT_TRUE((*database)->run("INSERT INTO kv(key,value) VALUES('settings',?1)",
                                     json::write_json(default_settings())));
        // The edit is joined into the statement because SQLite has to evaluate it as an
        // expression; a bound parameter would be stored as plain text. The JSON above is a value
        // and is bound.
        auto edited = (*database)->execute("UPDATE kv SET value=" + edit + " WHERE key='settings'");
        ASSERT_TRUE(edited) << edited.error();
    }

    // Saves valid_settings() changed by each case; a refused save must leave the row as it was.
    void check_cases(const std::vector<CheckCase>& cases) {
        for (const auto& test_case : cases) {
            SCOPED_TRACE(test_case.label);
            // Read again for each case, since an accepted save replaces the row. A refused case is
            // thus compared with what the last accepted one left behind.
            std::string before = stored_row();
            Settings settings = valid_settings();
            test_case.change(settings);
            auto saved = check_and_save_settings(workspace(), settings);
            if (test_case.error.empty()) {
                EXPECT_TRUE(saved) << saved.error();
            } else {
                // A failed ASSERT returns from this helper, so a wrongly accepted save also ends
                // the remaining cases of the table.
                ASSERT_FALSE(saved);
                EXPECT_EQ(saved.error(), test_case.error);
                EXPECT_EQ(stored_row(), before);
            }
        }
    }
};

TEST_F(SettingsStoreTest, OnboardingFollowsTheDatabaseHistory) {
    auto fresh = load_settings(workspace());
    ASSERT_TRUE(fresh) << fresh.error();
    EXPECT_FALSE(fresh->onboarding_completed);
    EXPECT_EQ(fresh->ai_providers.size(), 10u);

    // A database from before the onboarding row: a source (even a disconnected one) proves the
    // user went through set-up.
    exec("DELETE FROM kv WHERE key='onboarding.v1'");
    // With neither the onboarding row nor a source, the user still counts as new. The source added
    // next is the only difference between the two loads.
    EXPECT_FALSE(load_settings(workspace())->onboarding_completed);
    add_source("s1", "/data/projects", false);
    EXPECT_TRUE(load_settings(workspace())->onboarding_completed);

    // Stored settings without the key count as onboarded, whatever the database's history.
    exec("INSERT INTO kv(key,value) VALUES('onboarding.v1','pending')");
    // The model is changed in the same edit. Finding "m" after loading shows that the stored
    // record was read, and not replaced by defaults because a key was missing.
    store_default_settings_edited(
        "json_set(json_remove(value,'$.onboardingCompleted'),'$.aiModel','m')");
    auto legacy = load_settings(workspace());
    ASSERT_TRUE(legacy) << legacy.error();
    EXPECT_TRUE(legacy->onboarding_completed);
    EXPECT_EQ(legacy->ai_model, "m");

    // json('false') stores a JSON boolean; a bare false in SQLite is the integer 0. An explicit
    // false also wins over the source that is still in the table.
    store_default_settings_edited("json_set(value,'$.onboardingCompleted',json('false'))");
    EXPECT_FALSE(load_settings(workspace())->onboarding_completed);
}

TEST_F(SettingsStoreTest, InvalidStoredTextFailsWithTheReadersText) {
    // The interval is a string instead of a number, so the text is valid JSON of the wrong type.
    // Loading must fail and not fall back to the defaults.
    exec("INSERT INTO kv(key,value) VALUES('settings','{\"scanIntervalSeconds\":\"60\"}')");
    auto loaded = load_settings(workspace());
    ASSERT_FALSE(loaded);
    // The expected text is taken from the reader itself, so the test checks that the error is
    // passed on unchanged, whatever its wording.
    EXPECT_EQ(loaded.error(),
              json::read_json<Settings>("{\"scanIntervalSeconds\":\"60\"}").error());
}

TEST_F(SettingsStoreTest, NormalisesTheEndpointListOnLoad) {
    // Only the single top-level address is edited. Loading must carry it into the Local entry,
    // which leads the list of ten, and switch that entry on.
    store_default_settings_edited("json_set(value,'$.aiBaseUrl','http://10.0.0.2:9/v1')");
    auto loaded = load_settings(workspace());
    ASSERT_TRUE(loaded) << loaded.error();
    ASSERT_EQ(loaded->ai_providers.size(), 10u);
    EXPECT_EQ(loaded->ai_providers[0].provider, EndpointProvider::Local);
    EXPECT_EQ(loaded->ai_providers[0].base_url, "http://10.0.0.2:9/v1");
    EXPECT_TRUE(loaded->ai_providers[0].enabled);

    // A blank address counts as none, so the Local entry stays in the list but is switched off.
    store_default_settings_edited("json_set(value,'$.aiBaseUrl',' ')");
    EXPECT_FALSE(load_settings(workspace())->ai_providers[0].enabled);

    // The stored list names one provider. That entry keeps first place and its model, and the nine
    // others are appended behind it: Local at index 1, Custom at index 9, ten in all.
    store_default_settings_edited(
        "json_set(value,'$.aiProviders',json('[{\"provider\":\"openai\",\"enabled\":true,"
        "\"baseUrl\":\"https://x\",\"model\":\"gpt\",\"hasKey\":false}]'))");
    auto appended = load_settings(workspace());
    ASSERT_TRUE(appended) << appended.error();
    ASSERT_EQ(appended->ai_providers.size(), 10u);
    EXPECT_EQ(appended->ai_providers[0].provider, EndpointProvider::OpenAi);
    EXPECT_EQ(appended->ai_providers[0].model, "gpt");
    EXPECT_EQ(appended->ai_providers[1].provider, EndpointProvider::Local);
    EXPECT_EQ(appended->ai_providers[9].provider, EndpointProvider::Custom);
    // The top-level address follows the Local entry wherever it stands, here index 1, and not the
    // first entry, which is OpenAi.
    EXPECT_EQ(appended->ai_base_url, appended->ai_providers[1].base_url);
}

TEST_F(SettingsStoreTest, ClampsTheScanInterval) {
    // Pairs of the value sent and the value stored. Zero is kept as it is and not raised; 1 to 29
    // become 30, 30 to 3600 stay, and anything above is cut, so 5000 becomes 3600.
    const std::pair<uint64_t, uint64_t> cases[] = {{0, 0},   {1, 30},      {29, 30},    {30, 30},
                                                   {31, 31}, {3600, 3600}, {5000, 3600}};
    for (auto [sent, stored] : cases) {
        Settings settings = valid_settings();
        settings.scan_interval_seconds = sent;
        auto saved = check_and_save_settings(workspace(), settings);
        ASSERT_TRUE(saved) << saved.error();
        // The returned record must show the clamped value and not the one sent, and the next line
        // checks that the row holds the same number.
        EXPECT_EQ(saved->scan_interval_seconds, stored) << sent;
        EXPECT_EQ(load_settings(workspace())->scan_interval_seconds, stored) << sent;
    }
}

TEST_F(SettingsStoreTest, ChecksFileViewToolsAndEndpoints) {
    // Saves a valid record first, so the refused cases have real stored text that must survive
    // them.
    ASSERT_TRUE(check_and_save_settings(workspace(), valid_settings()));
    const std::string file_view =
        "Choose a valid file view, preview width (320–1800px), padding (0–80px) and font sizes "
        "(9–46px).";
    // One sentence covers the number of tools, blank names and executables, too many arguments and
    // line breaks. In an executable a line feed or carriage return is refused, while a tab is
    // accepted.
    const std::string tools = "Tools need a name, executable and a bounded argument list.";
    // Also the answer for ids taken by built-in actions, such as "PowerShell" or "cursor";
    // "codex-web" is not one of them. An empty id is refused with this sentence too, while an id
    // of two spaces passes.
    const std::string ids = "Tool IDs must be unique and cannot replace built-in actions.";
    // The two fields differ in more than their limits of 2000 and 200. A base address may hold a
    // tab but no line feed, while a model may hold no control character: tab, U+0085 and DEL are
    // refused, and U+00A0 passes because it is a space.
    const std::string endpoint = "AI endpoint or model is too long.";
    // Numeric limits are tried at the edge and one step past it: a width of 1800 passes and 1801
    // fails, a font size of 46 passes and 47 fails. Modes are compared with their case, so "Edit"
    // is refused.
    std::vector<CheckCase> cases = {
        {"mode Edit", [](Settings& s) { s.files.default_mode = "Edit"; }, file_view},
        {"mode split", [](Settings& s) { s.files.default_mode = "split"; }, ""},
        {"layout wide", [](Settings& s) { s.files.preview_layout = "wide"; }, file_view},
        {"layout full", [](Settings& s) { s.files.preview_layout = "full"; }, ""},
        {"width 319", [](Settings& s) { s.files.preview_width = 319; }, file_view},
        {"width 1800", [](Settings& s) { s.files.preview_width = 1800; }, ""},
        {"width 1801", [](Settings& s) { s.files.preview_width = 1801; }, file_view},
        {"font 8", [](Settings& s) { s.files.editor_font_size = 8; }, file_view},
        {"font 46", [](Settings& s) { s.files.preview_font_size = 46; }, ""},
        {"font 47", [](Settings& s) { s.files.preview_font_size = 47; }, file_view},
        {"padding 81", [](Settings& s) { s.files.full_width_padding = 81; }, file_view},
        {"padding 80", [](Settings& s) { s.files.full_width_padding = 80; }, ""},
        {"100 tools of 100 args",
         [](Settings& s) {
             // Both limits are reached at once, 100 tools with 100 arguments each. The 10,000
             // arguments together are accepted, so the limit applies to each tool and not to the
             // sum.
             for (int i = 0; i < 100; ++i) {
                 s.tools.push_back(tool("t" + std::to_string(i)));
                 s.tools.back().args.assign(100, "--flag");
             }
         },
         ""},
        {"101 tools",
         [](Settings& s) {
             // The ids t0 to t100 are distinct and the tools well formed, which leaves their
             // number as the only fault.
             for (int i = 0; i < 101; ++i)
                 s.tools.push_back(tool("t" + std::to_string(i)));
         },
         tools},
        {"101 args",
         [](Settings& s) {
             s.tools.push_back(tool("t"));
             s.tools.back().args.assign(101, "x");
         },
         tools},
        {"blank name", [](Settings& s) { s.tools.push_back(tool("t", " \t")); }, tools},
        {"blank executable", [](Settings& s) { s.tools.push_back(tool("t", "T", "")); }, tools},
        {"line feed", [](Settings& s) { s.tools.push_back(tool("t", "T", "/bin/a\nb")); }, tools},
        {"carriage return", [](Settings& s) { s.tools.push_back(tool("t", "T", "/bin/a\rb")); },
         tools},
        {"tab", [](Settings& s) { s.tools.push_back(tool("t", "T", "/bin/a\tb")); }, ""},
        {"PowerShell", [](Settings& s) { s.tools.push_back(tool("PowerShell")); }, ids},
        {"Default", [](Settings& s) { s.tools.push_back(tool("Default")); }, ids},
        {"Codex-CLI", [](Settings& s) { s.tools.push_back(tool("Codex-CLI")); }, ids},
        {"claude-desktop", [](Settings& s) { s.tools.push_back(tool("claude-desktop")); }, ids},
        {"cursor", [](Settings& s) { s.tools.push_back(tool("cursor")); }, ids},
        {"codex-web", [](Settings& s) { s.tools.push_back(tool("codex-web")); }, ""},
        {"a and A",
         [](Settings& s) {
             // Tool ids are compared without regard to case, so these two count as duplicates.
             s.tools.push_back(tool("a"));
             s.tools.push_back(tool("A"));
         },
         ids},
        {"Ä and ä",
         [](Settings& s) {
             // Ä and ä lie outside ASCII, so folding ASCII letters alone would let this pair
             // through.
             s.tools.push_back(tool("Ä"));
             s.tools.push_back(tool("ä"));
         },
         ids},
        {"my-tool", [](Settings& s) { s.tools.push_back(tool("my-tool")); }, ""},
        {"empty id", [](Settings& s) { s.tools.push_back(tool("")); }, ids},
        {"spaces id", [](Settings& s) { s.tools.push_back(tool("  ")); }, ""},
        {"tool shape before ids",
         [](Settings& s) {
             // The first tool has a reserved id and the second an empty name. The answer concerns
             // the second, so the shape of all tools is checked before the id of any.
             s.tools.push_back(tool("cmd"));
             s.tools.push_back(tool("x", ""));
         },
         tools},
        {"duplicate provider", [](Settings& s) { s.ai_providers.push_back(s.ai_providers[3]); },
         "AI providers must be unique."},
        {"base 2000", [](Settings& s) { s.ai_providers[2].base_url = std::string(2000, 'u'); }, ""},
        {"base 2001", [](Settings& s) { s.ai_providers[2].base_url = std::string(2001, 'u'); },
         endpoint},
        {"base tab", [](Settings& s) { s.ai_providers[2].base_url = "http://a\tb"; }, ""},
        {"base line feed", [](Settings& s) { s.ai_providers[2].base_url = "http://a\nb"; },
         endpoint},
        {"model 200", [](Settings& s) { s.ai_providers[1].model = std::string(200, 'm'); }, ""},
        {"model 201", [](Settings& s) { s.ai_providers[1].model = std::string(201, 'm'); },
         endpoint},
        {"model tab", [](Settings& s) { s.ai_providers[1].model = "a\tb"; }, endpoint},
        {"model U+0085", [](Settings& s) { s.ai_providers[1].model = "a\u0085b"; }, endpoint},
        {"model U+00A0", [](Settings& s) { s.ai_providers[1].model = "a\u00A0b"; }, ""},
        {"model DEL", [](Settings& s) { s.ai_providers[1].model = "a\x7F"; }, endpoint},
        {"101 exclusion lists",
         [](Settings& s) {
             // The ids l0 to l100 differ, so the number of lists, one above the limit of 100, is
             // the only fault.
             for (int i = 0; i < 101; ++i) {
                 s.indexing.profiles.push_back(
                     {"l" + std::to_string(i), "List", "", false, {}, {}});
             }
         },
         "Use at most 100 exclusion lists and 5,000 patterns."},
        {"index settings after file view, before tools",
         [](Settings& s) {
             // Both the tool id and the empty list id are wrong. The sentence returned is the one
             // about the lists, so index settings are checked before tools.
             s.tools.push_back(tool("cmd"));
             s.indexing.profiles.push_back({"", "List", "", true, {}, {}});
         },
         "Exclusion lists need unique IDs and a name of up to 200 characters."},
        {"file view before index settings",
         [](Settings& s) {
             // The file view wins over the list here. With the other cases this fixes the order:
             // file view, index settings, tools, endpoints.
             s.files.default_mode = "Edit";
             s.indexing.profiles.push_back({"", "List", "", true, {}, {}});
         },
         file_view},
        {"file view before tools",
         [](Settings& s) {
             s.files.preview_width = 1;
             s.tools.push_back(tool("cmd"));
         },
         file_view},
        {"tools before endpoints",
         [](Settings& s) {
             s.tools.push_back(tool("cmd"));
             // Repeats a provider already in the list, which would be refused by itself. The
             // standard allows push_back with an element of the same vector, even when the storage
             // has to grow.
             s.ai_providers.push_back(s.ai_providers[0]);
         },
         ids},
    };
    check_cases(cases);
}

TEST_F(SettingsStoreTest, ChecksTheInspectorSettingsInOrder) {
    // Gives the refused cases below a stored row to be compared with.
    ASSERT_TRUE(check_and_save_settings(workspace(), valid_settings()));
    const std::string limits =
        "Inspector limits must be 1–200,000 output tokens and 1–180 minutes.";
    const std::string count = "Keep between 1 and 20 inspector prompt profiles.";
    const std::string ids = "Inspector prompt profiles need unique IDs.";
    // The name is limited to 120 characters and the prompt to 16,384 bytes. A prompt holding a NUL
    // is refused as well; that case passes the length 3 to std::string, since the literal by
    // itself would end at the NUL.
    const std::string profile = "Each inspector profile needs a name and a prompt of up to 16 KiB.";
    const std::string attachments =
        "Use up to eight nonempty Markdown attachments totalling 32 KiB per profile.";
    const std::string default_profile = "Choose a default inspector prompt profile.";
    // Adds a copy of the first profile under another id, so everything but the id is known to
    // pass. It needs at least one profile in the record.
    auto second = [](Settings& s, std::string id) {
        InspectorProfile extra = s.inspector.profiles[0];
        extra.id = std::move(id);
        s.inspector.profiles.push_back(extra);
    };
    // Profile ids keep upper and lower case apart, unlike tool ids: "a" with "A" is accepted,
    // while "a" twice is refused.
    std::vector<CheckCase> cases = {
        {"0 tokens", [](Settings& s) { s.inspector.output_tokens = 0; }, limits},
        {"200001 tokens", [](Settings& s) { s.inspector.output_tokens = 200'001; }, limits},
        {"200000 tokens", [](Settings& s) { s.inspector.output_tokens = 200'000; }, ""},
        {"0 minutes", [](Settings& s) { s.inspector.timeout_minutes = 0; }, limits},
        {"181 minutes", [](Settings& s) { s.inspector.timeout_minutes = 181; }, limits},
        {"0 profiles", [](Settings& s) { s.inspector.profiles.clear(); }, count},
        {"21 profiles",
         [&](Settings& s) {
             // The record starts with one profile, so 20 more make 21, one above the limit.
             for (int i = 0; i < 20; ++i)
                 second(s, "p" + std::to_string(i));
         },
         count},
        {"20 profiles",
         [&](Settings& s) {
             // One profile and 19 more make exactly 20, which is still accepted.
             for (int i = 0; i < 19; ++i)
                 second(s, "p" + std::to_string(i));
         },
         ""},
        {"81-byte id",
         [](Settings& s) {
             s.inspector.profiles[0].id = std::string(81, 'i');
             // The default must follow the new id; otherwise it would name a profile that no
             // longer exists, and the record would have a second fault.
             s.inspector.default_profile_id = s.inspector.profiles[0].id;
         },
         ids},
        {"blank id", [](Settings& s) { s.inspector.profiles[0].id = " "; }, ids},
        {"two a", [&](Settings& s) { second(s, "a"), second(s, "a"); }, ids},
        {"a and A", [&](Settings& s) { second(s, "a"), second(s, "A"); }, ""},
        {"121-character name",
         [](Settings& s) { s.inspector.profiles[0].name = std::string(121, 'n'); }, profile},
        {"120 two-byte characters",
         [](Settings& s) {
             // Cleared first because the loop appends. The 120 letters take 240 bytes in UTF-8 and
             // still pass, so the limit on names counts characters and not bytes.
             s.inspector.profiles[0].name.clear();
             for (int i = 0; i < 120; ++i)
                 s.inspector.profiles[0].name += "é";
         },
         ""},
        {"blank name", [](Settings& s) { s.inspector.profiles[0].name = "\u3000"; }, profile},
        {"16385-byte prompt",
         [](Settings& s) { s.inspector.profiles[0].prompt = std::string(16'385, 'p'); }, profile},
        {"16384-byte prompt",
         [](Settings& s) { s.inspector.profiles[0].prompt = std::string(16'384, 'p'); }, ""},
        {"NUL prompt", [](Settings& s) { s.inspector.profiles[0].prompt = std::string("a\0b", 3); },
         profile},
        {"nine attachments",
         [](Settings& s) { s.inspector.profiles[0].templates.assign(9, "# t"); }, attachments},
        {"eight attachments of 4 KiB",
         [](Settings& s) { s.inspector.profiles[0].templates.assign(8, std::string(4096, 't')); },
         ""},
        {"32769 bytes together",
         [](Settings& s) {
             // 16,384 and 16,385 bytes make 32,769, one more than 32 KiB. The case above, eight
             // times 4,096, comes to exactly 32,768 and passes, so the limit is on the sum.
             s.inspector.profiles[0].templates = {std::string(16'384, 't'),
                                                  std::string(16'385, 't')};
         },
         attachments},
        {"attachment of spaces", [](Settings& s) { s.inspector.profiles[0].templates = {"   "}; },
         attachments},
        {"unknown default", [](Settings& s) { s.inspector.default_profile_id = "nope"; },
         default_profile},
        {"additive patterns",
         [](Settings& s) { s.inspector.exclude_patterns = {"*.log", " !keep.log"}; },
         "Inspector exclusions are additive. Remove any ! exceptions."},
        {"bad syntax", [](Settings& s) { s.inspector.exclude_patterns = {"*.[[:nope:]]"}; },
         "Invalid inspector exclusion: Unknown character class [:nope:]."},
        {"513-byte pattern",
         [](Settings& s) { s.inspector.exclude_patterns = {std::string(513, 'x')}; },
         "Use up to 128 inspector exclusions, one pattern per line."},
        {"pattern with a line break", [](Settings& s) { s.inspector.exclude_patterns = {"a\nb"}; },
         "Use up to 128 inspector exclusions, one pattern per line."},
        {"128 patterns", [](Settings& s) { s.inspector.exclude_patterns.assign(128, "*.tmp"); },
         ""},
        {"129 patterns", [](Settings& s) { s.inspector.exclude_patterns.assign(129, "*.tmp"); },
         "Use up to 128 inspector exclusions, one pattern per line."},
        {"inspector before file view",
         [](Settings& s) {
             // Both parts are wrong and the inspector's sentence is returned, so its checks run
             // before the file view and everything that follows it.
             s.files.preview_width = 1;
             s.inspector.output_tokens = 0;
         },
         limits},
    };
    check_cases(cases);
}

TEST_F(SettingsStoreTest, StoresTheRecordWholeAndDetectsIndexChanges) {
    Settings settings = valid_settings();
    settings.default_template_id = "mine";
    settings.onboarding_completed = true;
    settings.ai_provider = EndpointProvider::Groq;
    auto saved = check_and_save_settings(workspace(), settings);
    ASSERT_TRUE(saved) << saved.error();
    // The row must match the record the save returned, not the one passed in, because a save may
    // change values such as the scan interval.
    EXPECT_EQ(stored_row(), json::write_json(*saved));
    auto loaded = load_settings(workspace());
    ASSERT_TRUE(loaded);
    // Loading normalises the endpoint list again, so this equality also shows that a saved record
    // is left alone by a second pass.
    EXPECT_EQ(*loaded, *saved);

    IndexSettings before = settings.indexing;
    IndexSettings after = before;
    EXPECT_FALSE(index_settings_changed(before, after));
    after.follow_gitignore = !after.follow_gitignore;
    EXPECT_TRUE(index_settings_changed(before, after));
    // Starts again from an equal pair, so each comparison has a single difference to find.
    after = before;
    // The same two patterns in another order count as a change, so the lists are compared in
    // sequence and not as sets.
    after.folder_patterns = {"b", "a"};
    before.folder_patterns = {"a", "b"};
    EXPECT_TRUE(index_settings_changed(before, after));
    after = before;
    ASSERT_FALSE(after.profiles.empty());
    // One full stop added to a description is enough, so the comparison reaches down into the text
    // of each profile.
    after.profiles[0].description += ".";
    EXPECT_TRUE(index_settings_changed(before, after));
}

}  // namespace
}  // namespace quillet
