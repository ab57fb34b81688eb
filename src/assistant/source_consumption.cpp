// The combination step of consuming sources: lookups, the project and age checks, the file keys
// that keep one file's evidence once per message, and the two 512 KiB limits. Each evidence
// object is written once, only to measure it.
#include "assistant/source_consumption.h"

#include <set>

#include "base/json_codec.h"
#include "base/json_sort.h"

namespace quillet::assistant {

namespace {

constexpr std::string_view UNKNOWN_SOURCE =
    "A source has expired or was already sent. Attach it again.";
constexpr std::string_view FOREIGN_OR_EXPIRED =
    "A source belongs to another project or has expired. Attach it again.";
constexpr std::string_view TOO_MANY_FILES =
    "The combined attachments exceed 500 files or 512 KiB of extracted context. Select fewer "
    "files; nothing has been sent.";
constexpr std::string_view WITH_WARNINGS_TOO_LARGE =
    "The attachments and their coverage warnings exceed 512 KiB. Select fewer files or smaller "
    "subfolders; nothing has been sent.";

std::string evidence_path(const json::JsonValue& evidence) {
    const json::JsonValue* path = evidence.find("path");
    return path != nullptr && path->is_string() ? path->as_string() : std::string();
}

}  // namespace

Result<CombinedSources> combine_source_selections(const PreparedSources& prepared,
                                                  MonotonicInstant now,
                                                  const std::optional<std::string>& chat_project,
                                                  const std::vector<std::string>& source_ids) {
    CombinedSources combined;
    std::set<std::string_view> taken_ids;
    std::set<std::string> file_keys;
    size_t evidence_bytes = 0;
    for (const std::string& id : source_ids) {
        // The set holds views into the strings of `source_ids`, which outlive it. A repeated id is
        // skipped before the lookup, so the ids a, b, a give two metadata entries.
        if (!taken_ids.insert(id).second)
            continue;
        auto found = prepared.find(id);
        if (found == prepared.end())
            return fail(std::string(UNKNOWN_SOURCE));
        const PreparedSource& source = found->second;
        // The project is compared only in a project chat; without one, sources of several projects
        // may be mixed. The age test includes the limit itself, so a source is refused from the
        // second its age equals the lifetime.
        if ((chat_project && source.project_id != *chat_project) ||
            age_in_seconds(source.created, now) >= PREPARED_SOURCE_LIFETIME_SECONDS)
            return fail(std::string(FOREIGN_OR_EXPIRED));
        SourceMetadata metadata = source_metadata_of(source);
        if (!chat_project)
            metadata.path = source.path.empty() ? source.project_label
                                                : source.project_label + " / " + source.path;
        combined.metadata.push_back(std::move(metadata));
        for (const json::JsonValue& evidence : source.evidence) {
            std::string key = evidence_path(evidence);
            // Without the project id, README.md of two projects would share one key and the second
            // file would be dropped.
            if (!chat_project)
                key = source.project_id + ":" + key;
            // The first source listing a file supplies its evidence. A duplicate adds nothing to
            // the byte total, though its source's metadata entry, already added, still counts the
            // file.
            if (!file_keys.insert(std::move(key)).second)
                continue;
            json::JsonValue copy = evidence;
            if (!chat_project) {
                copy.set("projectId", json::JsonValue::string(source.project_id));
                copy.set("project", json::JsonValue::string(source.project_label));
                // The two members just set have to be brought into byte order with the rest.
                copy = sort_json_object_keys(copy);
            }
            evidence_bytes += json::write_json(copy).size();
            // The current key is already in the set, so the 500th distinct file passes and the
            // 501st fails.
            if (evidence_bytes > MAX_MESSAGE_SOURCE_BYTES ||
                file_keys.size() > MAX_FILES_PER_MESSAGE)
                return fail(std::string(TOO_MANY_FILES));
            combined.evidence.push_back(std::move(copy));
        }
    }
    // The metadata can be measured only now that the list is complete. Evidence of 524,000 bytes
    // with metadata of 288 just fits; one byte more fails.
    if (evidence_bytes + serialize_source_metadata_list(combined.metadata).size() >
        MAX_MESSAGE_SOURCE_BYTES)
        return fail(std::string(WITH_WARNINGS_TOO_LARGE));
    return combined;
}

}  // namespace quillet::assistant
