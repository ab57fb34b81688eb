// The whole library as `bootstrap` and the source commands return it: sources, projects,
// templates, settings and the index status. Written only; each part keeps its own JSON form.
#pragma once

#include <string_view>
#include <tuple>
#include <vector>

#include "base/json_codec.h"
#include "records/index_status.h"
#include "records/library.h"
#include "records/settings.h"
#include "records/templates.h"

namespace quillet {

// `templates` lists the template with id "default" first, then the others by id; `settings`
// carries key-presence flags refreshed from the keyring just before it is sent. The library
// loader builds the value in that shape; the writer keeps the order it is given.
struct LibrarySnapshot {
    std::vector<Source> sources;
    std::vector<Project> projects;
    std::vector<Template> templates;
    Settings settings;
    IndexStatus index_status;

    bool operator==(const LibrarySnapshot&) const = default;
};

}  // namespace quillet

namespace quillet::json {

template <>
struct RecordTraits<LibrarySnapshot> {
    static constexpr std::string_view NAME = "LibrarySnapshot";
    static constexpr auto FIELDS =
        std::make_tuple(required("sources", &LibrarySnapshot::sources),
                        required("projects", &LibrarySnapshot::projects),
                        required("templates", &LibrarySnapshot::templates),
                        required("settings", &LibrarySnapshot::settings),
                        required("indexStatus", &LibrarySnapshot::index_status));
};

}  // namespace quillet::json
