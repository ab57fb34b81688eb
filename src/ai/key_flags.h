// The hasKey flags of the AI endpoints are never trusted from storage or from the front end:
// they are recomputed from the keyring whenever settings are handed to the front end.
#pragma once

#include "ai/keyring.h"
#include "records/library_snapshot.h"
#include "records/settings.h"

namespace quillet {

// Normalises the endpoint list, sets every entry's hasKey to whether the keyring returns a key
// for its provider (a read failure counts as no key), and normalises again so that aiHasKey
// follows the local entry. No failure. Blocking (reads the keyring).
void refresh_provider_key_flags(Settings& settings, Keyring& keyring);

// The same on the snapshot's settings; nothing else of the snapshot changes. Blocking.
LibrarySnapshot refresh_snapshot_key_flags(LibrarySnapshot snapshot, Keyring& keyring);

}  // namespace quillet
