// Serves the embedded front end to the web view under the program's private scheme. The scheme is
// registered secure (so the page is a secure context) and CORS-enabled (so module scripts load),
// and every HTML response carries the content-security policy as a header.
#pragma once

#include <webkit2/webkit2.h>

#include "app/assets.h"

namespace quillet::platform {

// Registers the scheme on `context` and answers its requests from `table`, which must outlive the
// context. GTK thread.
void register_asset_scheme(WebKitWebContext* context, const app::AssetTable* table);

}  // namespace quillet::platform
