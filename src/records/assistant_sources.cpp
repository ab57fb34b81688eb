// The JSON form of a source preparation: a tagged object whose first member names the variant.
#include "records/assistant_sources.h"

namespace quillet {

// Writes the status first and then only the member that belongs to it, so the sources or approval
// held beside another status never reach the output.
void write_source_preparation(json::JsonWriter& writer, const SourcePreparation& preparation) {
    writer.begin_object();
    writer.key("status");
    // The key is already written, so each case must supply its value first; Cancelled adds nothing
    // more, leaving an object with the status alone.
    switch (preparation.status) {
        case SourcePreparationStatus::Ready:
            writer.string("ready");
            writer.key("sources");
            json::detail::write_kind(writer, preparation.sources);
            break;
        case SourcePreparationStatus::ApprovalRequired:
            writer.string("approvalRequired");
            writer.key("approval");
            json::detail::write_kind(writer, preparation.approval);
            break;
        case SourcePreparationStatus::Cancelled:
            writer.string("cancelled");
            break;
    }
    writer.end_object();
}

std::string serialize_source_preparation(const SourcePreparation& preparation) {
    json::JsonWriter writer;
    write_source_preparation(writer, preparation);
    return writer.take();
}

}  // namespace quillet
