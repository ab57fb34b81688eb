// The records of attaching project files to a chat message: a prepared source as the front end
// sees it, a permission request, and the three outcomes of preparing or approving sources. All
// are written only; the registries keep the live state behind them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json_codec.h"

namespace quillet {

// One prepared source, ready to be named by a send. `warnings` is written even when empty.
struct AssistantSource {
    std::string id;
    std::string path;
    bool directory = false;
    uint64_t file_count = 0;
    std::vector<std::string> files;
    std::vector<std::string> warnings;

    bool operator==(const AssistantSource&) const = default;
};

// Why a preparation needs the user's permission: paths the AI exclusion rules exclude, or
// extracted files whose content may hold credentials.
enum class SourceApprovalKind { Excluded, Credentials };

// One permission request as shown to the user: at most 200 paths, and how many there were.
struct SourceApproval {
    std::string id;
    SourceApprovalKind kind = SourceApprovalKind::Excluded;
    std::vector<std::string> paths;
    uint64_t total_paths = 0;

    bool operator==(const SourceApproval&) const = default;
};

enum class SourcePreparationStatus { Ready, ApprovalRequired, Cancelled };

// The outcome of preparing or approving sources. `sources` belongs to Ready and `approval` to
// ApprovalRequired; the JSON form writes `status` first and then only its variant's member.
struct SourcePreparation {
    SourcePreparationStatus status = SourcePreparationStatus::Cancelled;
    std::vector<AssistantSource> sources;
    SourceApproval approval;

    static SourcePreparation ready(std::vector<AssistantSource> sources) {
        return {SourcePreparationStatus::Ready, std::move(sources), {}};
    }
    static SourcePreparation approval_required(SourceApproval approval) {
        return {SourcePreparationStatus::ApprovalRequired, {}, std::move(approval)};
    }
    static SourcePreparation cancelled() { return {}; }

    bool operator==(const SourcePreparation&) const = default;
};

// The compact JSON of a preparation: {"status":"ready","sources":[…]},
// {"status":"approvalRequired","approval":{…}} or {"status":"cancelled"}. Never fails.
void write_source_preparation(json::JsonWriter& writer, const SourcePreparation& preparation);
std::string serialize_source_preparation(const SourcePreparation& preparation);

}  // namespace quillet

template <>
struct quillet::json::RecordTraits<quillet::AssistantSource> {
    using T = quillet::AssistantSource;
    static constexpr std::string_view NAME = "AssistantSource";
    static constexpr auto FIELDS =
        std::make_tuple(required("id", &T::id), required("path", &T::path),
                        required("directory", &T::directory), required("fileCount", &T::file_count),
                        required("files", &T::files), required("warnings", &T::warnings));
};

template <>
struct quillet::json::EnumTraits<quillet::SourceApprovalKind> {
    static constexpr std::string_view NAME = "SourceApprovalKind";
    static constexpr std::array NAMES = {
        std::pair{quillet::SourceApprovalKind::Excluded, std::string_view("excluded")},
        std::pair{quillet::SourceApprovalKind::Credentials, std::string_view("credentials")},
    };
};

template <>
struct quillet::json::RecordTraits<quillet::SourceApproval> {
    using T = quillet::SourceApproval;
    static constexpr std::string_view NAME = "SourceApproval";
    static constexpr auto FIELDS =
        std::make_tuple(required("id", &T::id), required("kind", &T::kind),
                        required("paths", &T::paths), required("totalPaths", &T::total_paths));
};

template <>
struct quillet::json::ValueTraits<quillet::SourcePreparation> {
    // Never read from the front end; present so the codec can name and write the type.
    static quillet::Result<quillet::SourcePreparation> read(const JsonValue&) {
        return quillet::fail("A source preparation cannot be read back.");
    }
    static void write(JsonWriter& writer, const quillet::SourcePreparation& preparation) {
        quillet::write_source_preparation(writer, preparation);
    }
};
