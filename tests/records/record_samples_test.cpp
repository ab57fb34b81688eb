// One written sample of each record the front end declares, made from the field tables: every
// field holds a value (a list one entry, an optional its value), so every key is written. The
// samples are kept in ui/src/api/recordSamples.generated.ts, where the front end's type check
// holds each to its declaration in records.ts; this test fails while that file is not what the
// field tables write. QUILLET_WRITE_RECORD_SAMPLES=1 writes it afresh.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <type_traits>

#include "base/json_codec.h"
#include "base/json_value.h"
#include "records/ai_endpoints.h"
#include "records/ai_preferences.h"
#include "records/assistant_sources.h"
#include "records/chat.h"
#include "records/file_operations.h"
#include "records/index_settings.h"
#include "records/index_status.h"
#include "records/inspector.h"
#include "records/inspector_settings.h"
#include "records/integration.h"
#include "records/integration_workspace.h"
#include "records/library.h"
#include "records/library_snapshot.h"
#include "records/results.h"
#include "records/settings.h"
#include "records/source_metadata.h"
#include "records/templates.h"
#include "records/word.h"
#include "support/build_paths.h"

namespace quillet {
namespace {

// How deep a record may hold records of its own kind before its lists stay empty.
constexpr int MAX_DEPTH = 3;
// A free text. The front end may narrow a text to the values the back end's checks allow, so the
// sample file writes it as `text()`, which takes whichever string type the declaration names.
constexpr std::string_view FREE_TEXT = "quillet-sample-text";

// Declared ahead of its definition because sample and sample_record call each other.
template <typename T>
T sample(int depth);

// Builds a record by walking its FIELDS table and giving each listed member a sample of its own
// type. A member that is not in the table keeps its default. This is the one place where the depth
// grows, so depth counts the records entered on the way down.
template <typename T>
T sample_record(int depth) {
    // Value-initialised, so members outside the table hold defined values too.
    T value{};
    // std::apply unpacks the table and the comma fold assigns the fields one after another.
    // remove_cvref_t is needed because the type of the member expression is a reference, which
    // sample cannot be instantiated for.
    std::apply(
        [&](const auto&... field) {
            ((value.*(field.member) =
                  sample<std::remove_cvref_t<decltype(value.*(field.member))>>(depth + 1)),
             ...);
        },
        json::RecordTraits<T>::FIELDS);
    return value;
}

// Picks a value by type, and the first matching branch wins, so their order matters. Optionals and
// vectors must come before the branch that tries T{std::string{}}, because an optional or a vector
// of strings can be built that way as well.
template <typename T>
T sample(int depth) {
    if constexpr (json::Record<T>) {
        return sample_record<T>(depth);
    } else if constexpr (json::detail::IsOptional<T>::value) {
        // Filled at any depth. Only the vector branch looks at the depth, so a record that holds
        // its own kind has to do so through a vector for the recursion to end.
        return T{sample<typename T::value_type>(depth)};
    } else if constexpr (json::detail::IsVector<T>::value) {
        T list;
        // The limit counts all enclosing records, not just those of the same kind. In the Settings
        // sample the inspector's fields are at depth 2, so `profiles` gets one entry; that
        // profile's fields are at depth 3, so its `templates` list stays empty. In the
        // InspectorProfile sample the same list is at depth 1 and gets one text.
        if (depth < MAX_DEPTH)
            list.push_back(sample<typename T::value_type>(depth));
        return list;
    } else if constexpr (json::detail::IsMap<T>::value) {
        T map;
        // One entry. A text key appears in the sample file as the quoted FREE_TEXT, since
        // write_literal turns only values into `text()`.
        map.emplace(sample<typename T::key_type>(depth), sample<typename T::mapped_type>(depth));
        return map;
    } else if constexpr (json::DescribedEnum<T>) {
        // The first listed name stands for the whole enumeration; its other names do not reach the
        // type check.
        return json::EnumTraits<T>::NAMES[0].first;
    } else if constexpr (std::is_same_v<T, std::string>) {
        return std::string(FREE_TEXT);
    } else if constexpr (std::is_same_v<T, bool>) {
        return true;
    } else if constexpr (std::is_arithmetic_v<T>) {
        return T{1};
    } else if constexpr (std::is_same_v<T, KeySortedJson>) {
        return KeySortedJson{json::JsonValue::object()};
    } else if constexpr (requires { T{std::string{}}; }) {
        // Catches types that wrap a text and can be built from one.
        return T{std::string(FREE_TEXT)};
    } else {
        // A field type that no branch above knows ends up here with its default value and no
        // error, so a new kind of field may need a branch of its own.
        return T{};
    }
}

// The written value as a TypeScript literal: free texts as `text()`, everything else as written.
void write_literal(const json::JsonValue& value, std::string& out) {
    // Free texts are recognised by content alone. FREE_TEXT must therefore differ from every
    // enumeration name, or that name would be written as `text()` and escape the type check.
    if (value.is_string() && value.as_string() == FREE_TEXT) {
        out += "text()";
    } else if (value.is_array()) {
        out += "[";
        for (size_t index = 0; index < value.items().size(); ++index) {
            out += index == 0 ? "" : ", ";
            write_literal(value.items()[index], out);
        }
        out += "]";
    } else if (value.is_object()) {
        out += "{";
        for (size_t index = 0; index < value.members().size(); ++index) {
            const auto& [key, member] = value.members()[index];
            // Keys are written as quoted JSON strings, which TypeScript accepts as property names.
            // Two members come out as `{ "a": 1, "b": 2 }`.
            out +=
                (index == 0 ? " " : ", ") + json::write_json(json::JsonValue::string(key)) + ": ";
            write_literal(member, out);
        }
        // Without members the result is `{}`, with no inner spaces.
        out += value.members().empty() ? "}" : " }";
    } else {
        // Numbers, booleans, null and the remaining strings, such as enumeration names, are
        // spelled the same in JSON and TypeScript.
        out += json::write_json(value);
    }
}

// Gives one property of RECORD_SAMPLES, for example `GitCommit: { "hash": text(), … } satisfies
// R.GitCommit,`. `satisfies` makes the type check compare the literal with the declaration.
template <typename T>
std::string sample_line(std::string_view name) {
    // Writes the record and parses it again, so the sample shows the keys and values that the real
    // writer puts out, not the C++ members.
    Result<json::JsonValue> written = json::parse_json(json::write_json(sample<T>(0)));
    // EXPECT, not ASSERT, since ASSERT needs a function that returns void. The check on `written`
    // below keeps a failed parse from being dereferenced.
    EXPECT_TRUE(written.has_value()) << name;
    std::string line = "  " + std::string(name) + ": ";
    if (written)
        write_literal(*written, line);
    return line + " satisfies R." + std::string(name) + ",\n";
}

// A record is covered only if it has a line here, so a new front-end record needs one added. The
// order of the calls is the order in the file, and moving one changes the expected text.
std::string samples_file() {
    std::string text =
        "// Written by tests/records/record_samples_test.cpp from the back end's field tables; do "
        "not edit.\n"
        "// The type check holds each sample to its declaration in records.ts.\n"
        "import type * as R from \"./records\";\n\n"
        "function text<T extends string>(): T {\n"
        "  return \"text\" as T;\n"
        "}\n\n"
        "export const RECORD_SAMPLES = {\n";
    // The name is given as text beside the type. It becomes both the property name and the type
    // looked up in records.ts, so it must match the name declared there.
    text += sample_line<Source>("Source");
    text += sample_line<Project>("Project");
    text += sample_line<ProjectPatch>("ProjectPatch");
    text += sample_line<TemplateFile>("TemplateFile");
    text += sample_line<Template>("Template");
    text += sample_line<FileSettings>("FileSettings");
    text += sample_line<Tool>("Tool");
    text += sample_line<SupportedToolSettings>("SupportedToolSettings");
    text += sample_line<SupportedTools>("SupportedTools");
    text += sample_line<AiEndpointSettings>("AiEndpointSettings");
    text += sample_line<ExclusionProfile>("ExclusionProfile");
    text += sample_line<IndexSettings>("IndexSettings");
    text += sample_line<InspectorProfile>("InspectorProfile");
    text += sample_line<InspectorSettings>("InspectorSettings");
    text += sample_line<Settings>("Settings");
    text += sample_line<IndexStatus>("IndexStatus");
    text += sample_line<LibrarySnapshot>("LibrarySnapshot");
    text += sample_line<ProjectIndexStats>("ProjectIndexStats");
    text += sample_line<FileContent>("FileContent");
    text += sample_line<DirectoryEntry>("DirectoryEntry");
    text += sample_line<SearchHit>("SearchHit");
    text += sample_line<FileOperationRequest>("FileOperationRequest");
    text += sample_line<FileOperationItem>("FileOperationItem");
    text += sample_line<ProtectionChange>("ProtectionChange");
    text += sample_line<FileOperationPreview>("FileOperationPreview");
    text += sample_line<FileOperationResult>("FileOperationResult");
    text += sample_line<ModelChoice>("ModelChoice");
    text += sample_line<AiPreferences>("AiPreferences");
    text += sample_line<ProviderCatalog>("ProviderCatalog");
    text += sample_line<WordParseSession>("WordParseSession");
    text += sample_line<WordDocumentResult>("WordDocumentResult");
    text += sample_line<ChatSummary>("ChatSummary");
    text += sample_line<SourceMetadata>("SourceMetadata");
    text += sample_line<FileAction>("FileAction");
    text += sample_line<ChatMessage>("ChatMessage");
    text += sample_line<ChatView>("ChatView");
    text += sample_line<AssistantSource>("AssistantSource");
    text += sample_line<SourceApproval>("SourceApproval");
    text += sample_line<AssistantAccess>("AssistantAccess");
    text += sample_line<ScanOptions>("ScanOptions");
    text += sample_line<ReviewDocument>("ReviewDocument");
    text += sample_line<InspectorCoverage>("InspectorCoverage");
    text += sample_line<InspectorContextView>("InspectorContextView");
    text += sample_line<CompletionDiagnostics>("CompletionDiagnostics");
    text += sample_line<CompletionFailure>("CompletionFailure");
    text += sample_line<OverviewDraft>("OverviewDraft");
    text += sample_line<GitCommit>("GitCommit");
    text += sample_line<GitInfo>("GitInfo");
    text += sample_line<DetectedTool>("DetectedTool");
    text += sample_line<Integration>("Integration");
    text += sample_line<IntegrationField>("IntegrationField");
    text += sample_line<IntegrationProviderDescriptor>("IntegrationProviderDescriptor");
    text += sample_line<IntegrationProject>("IntegrationProject");
    text += sample_line<IntegrationGroup>("IntegrationGroup");
    text += sample_line<IntegrationWorkspace>("IntegrationWorkspace");
    text += "};\n";
    return text;
}

TEST(RecordSamples, TheFrontEndsSamplesAreWhatTheFieldTablesWrite) {
    // Points into the source tree, so writing the samples changes the checked-in file.
    const std::string path = testing::source_dir() + "/ui/src/api/recordSamples.generated.ts";
    const std::string expected = samples_file();
    // Only the first character counts: unset, empty or "0" leaves the file alone.
    if (const char* write = std::getenv("QUILLET_WRITE_RECORD_SAMPLES"); write && *write == '1') {
        // The temporary stream is closed at the end of this statement, so the read below sees the
        // finished file. Binary mode keeps line ends the same on each platform.
        std::ofstream(path, std::ios::binary) << expected;
    }
    // A file that cannot be opened leaves `stored` empty, and the comparison fails with the hint
    // below.
    std::ifstream file(path, std::ios::binary);
    std::stringstream stored;
    stored << file.rdbuf();
    // Also runs after a write, so a write that did not succeed shows up here.
    EXPECT_EQ(stored.str(), expected)
        << path << " is not what the field tables write; run this test with "
        << "QUILLET_WRITE_RECORD_SAMPLES=1 and type-check the front end.";
}

}  // namespace
}  // namespace quillet
