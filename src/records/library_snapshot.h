// The library snapshot: everything the front end needs to render the library in one record, the
// result of bootstrap and of the source commands. Only ever written.
#pragma once

#include <vector>

#include "base/json_codec.h"
#include "records/index_status.h"
#include "records/library.h"
#include "records/settings.h"
#include "records/templates.h"

namespace quillet {

struct LibrarySnapshot {
    std::vector<Source> sources;
    std::vector<Project> projects;
    std::vector<Template> templates;
    Settings settings;
    IndexStatus index_status;

    bool operator==(const LibrarySnapshot&) const = default;
};

}  // namespace quillet

template <>
struct quillet::json::RecordTraits<quillet::LibrarySnapshot> {
    using T = quillet::LibrarySnapshot;
    static constexpr std::string_view NAME = "LibrarySnapshot";
    static constexpr auto FIELDS =
        std::make_tuple(required("sources", &T::sources), required("projects", &T::projects),
                        required("templates", &T::templates), required("settings", &T::settings),
                        required("indexStatus", &T::index_status));
};
