// Visual parsing sessions held in memory between commands: the rendered PDF, the endpoint chosen
// at preparation, the formatting evidence and the Markdown of every page parsed so far. The map
// lives behind one plain lock (AppState::word_sessions); every function here expects the caller
// to hold it and to pass the current reading of the monotonic clock, so tests fix time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "records/settings.h"
#include "records/word.h"
#include "word/word_extraction.h"

namespace quillet::word {

using SessionInstant = std::chrono::steady_clock::time_point;
using SessionClock = std::function<SessionInstant()>;

// steady_clock::now as a SessionClock.
SessionClock steady_session_clock();

// Most sessions held, and most bytes of Base64 PDF text across them (64 MiB).
inline constexpr size_t MAX_WORD_SESSIONS = 3;
inline constexpr uint64_t MAX_WORD_SESSION_PDF_BYTES = 67'108'864;
// A session unused for this many whole seconds is expired.
inline constexpr int64_t WORD_SESSION_IDLE_SECONDS = 3600;

inline constexpr std::string_view WORD_SESSION_EXPIRED =
    "This Word parsing session expired. Start again to prepare the document.";
inline constexpr std::string_view WORD_SESSIONS_FULL =
    "Other Word documents are still being parsed. Stop them before opening another.";

// A paragraph record's match key (its first normalised characters) and the length of the
// record's compact JSON with sorted keys, what it costs of the evidence budget.
struct EvidenceKey {
    std::string key;
    size_t json_length = 0;
};

struct WordSession {
    std::optional<uint64_t> total_pages;  // fixed by the first page request
    std::string project_id;
    std::string path;           // as given to preparation
    std::string document_hash;  // SHA-256 of the .docx bytes, lowercase hex
    std::string session_key;    // reuse key: hash, base URL, model, instructions
    std::string pdf;            // Base64
    std::string renderer;       // "Microsoft Word" or "LibreOffice"
    WordExtraction extraction;  // formatting evidence for page requests
    // word_evidence_keys of the extraction, one per paragraph record (made at preparation).
    std::vector<EvidenceKey> evidence_keys;
    Settings target;  // the wordParser endpoint resolved at preparation
    std::string instructions;
    SessionInstant last_used{};
    std::set<uint64_t> pages_in_flight;  // non-empty: busy, never dropped or evicted
    std::map<uint64_t, std::string> pages;

    bool busy() const { return !pages_in_flight.empty(); }
};

// Session id (a record id) -> session.
using WordSessionMap = std::map<std::string, WordSession>;

// True when the session was last used WORD_SESSION_IDLE_SECONDS or more whole seconds before
// `now`.
bool word_session_expired(const WordSession& session, SessionInstant now);

// The public form of a session under its id, pages copied.
WordParseSession public_word_session(const std::string& id, const WordSession& session);

// Among idle sessions, the id of the one used longest ago (the first in map order on a tie);
// nothing when every session is busy or there is none.
std::optional<std::string> oldest_idle_word_session(const WordSessionMap& sessions);

// The reuse scan of preparation: a live (not expired, busy or idle) session of this project,
// path and key gets `now` as its last use and its public form is returned. Expired sessions
// stay where they are.
std::optional<WordParseSession> reuse_word_session(WordSessionMap& sessions,
                                                   std::string_view project_id,
                                                   std::string_view path,
                                                   std::string_view session_key,
                                                   SessionInstant now);

// Files a prepared session: drops expired idle sessions, hands back a held session of the same
// project, path and key (the new one is discarded), evicts at most one idle session when that
// makes room, and otherwise fails with WORD_SESSIONS_FULL without evicting anything. A new
// session gets a fresh record id and `now` as its last use.
Result<WordParseSession> register_word_parse_session(WordSessionMap& sessions, WordSession session,
                                                     SessionInstant now);

// The live session under `id` that belongs to `project_id`; WORD_SESSION_EXPIRED for a missing
// id, another project or an expired session. Changes nothing.
Result<WordSession*> find_word_parse_session(WordSessionMap& sessions, std::string_view id,
                                             std::string_view project_id, SessionInstant now);

}  // namespace quillet::word
