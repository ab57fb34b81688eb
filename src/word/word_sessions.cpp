// The Word parsing session registry. See word_sessions.h.
#include "word/word_sessions.h"

#include "base/clock.h"

namespace quillet::word {

namespace {

// Keeps a bounded set of Word parsing sessions in a map the caller owns, limited both by count and
// by total PDF text. Registering clears out stale sessions, then prefers a match on project, path
// and key, and only then looks for room, evicting an idle session if needed. Reuse and
// registration hand out copies, while lookup by id hands out a pointer into the map so page work
// can change the session itself. Sessions with pages in flight are passed over by both expiry
// cleanup and eviction.
uint64_t held_pdf_bytes(const WordSessionMap& sessions) {
    uint64_t total = 0;
    for (const auto& [id, session] : sessions)
        total += session.pdf.size();
    return total;
}

// Both limits must hold, and the byte limit is inclusive: with 60 MiB held, a 4 MiB PDF text fits
// exactly and one byte more does not. Only the PDF text counts, not the pages or the evidence.
bool room_for(const WordSessionMap& sessions, uint64_t new_pdf_bytes) {
    return sessions.size() < MAX_WORD_SESSIONS &&
           held_pdf_bytes(sessions) + new_pdf_bytes <= MAX_WORD_SESSION_PDF_BYTES;
}

}  // namespace

SessionClock steady_session_clock() {
    return [] { return std::chrono::steady_clock::now(); };
}

bool word_session_expired(const WordSession& session, SessionInstant now) {
    // A reading at or before the last use counts as no idle time, so the subtraction below is
    // always positive.
    if (now <= session.last_used)
        return false;
    // The cast drops the fraction, so 3599.9 seconds idle counts as 3599 and the session is still
    // live.
    auto idle = std::chrono::duration_cast<std::chrono::seconds>(now - session.last_used);
    return idle.count() >= WORD_SESSION_IDLE_SECONDS;
}

WordParseSession public_word_session(const std::string& id, const WordSession& session) {
    WordParseSession result{id, session.pdf, session.renderer, {}};
    for (const auto& [page, markdown] : session.pages)
        result.completed_pages.emplace(static_cast<uint32_t>(page), markdown);
    return result;
}

std::optional<std::string> oldest_idle_word_session(const WordSessionMap& sessions) {
    const std::string* oldest = nullptr;
    SessionInstant oldest_use{};
    for (const auto& [id, session] : sessions) {
        if (session.busy())
            continue;
        if (oldest == nullptr || session.last_used < oldest_use) {
            oldest = &id;
            oldest_use = session.last_used;
        }
    }
    if (oldest == nullptr)
        return std::nullopt;
    return *oldest;
}

std::optional<WordParseSession> reuse_word_session(WordSessionMap& sessions,
                                                   std::string_view project_id,
                                                   std::string_view path,
                                                   std::string_view session_key,
                                                   SessionInstant now) {
    for (auto& [id, session] : sessions) {
        if (session.project_id == project_id && session.path == path &&
            session.session_key == session_key && !word_session_expired(session, now)) {
            session.last_used = now;
            return public_word_session(id, session);
        }
    }
    return std::nullopt;
}

Result<WordParseSession> register_word_parse_session(WordSessionMap& sessions, WordSession session,
                                                     SessionInstant now) {
    std::erase_if(sessions, [now](const auto& entry) {
        return !entry.second.busy() && word_session_expired(entry.second, now);
    });
    // No expiry test is needed here: idle expired sessions are already gone, so an expired match
    // must be busy, and setting its last use makes it live again.
    for (auto& [id, held] : sessions) {
        if (held.project_id == session.project_id && held.path == session.path &&
            held.session_key == session.session_key) {
            held.last_used = now;
            return public_word_session(id, held);
        }
    }
    if (!room_for(sessions, session.pdf.size())) {
        // Evict only when that alone makes room: losing an idle session's pages and still
        // refusing would be the worst of both.
        auto victim = oldest_idle_word_session(sessions);
        if (!victim)
            return fail(std::string(WORD_SESSIONS_FULL));
        auto found = sessions.find(*victim);
        // The victim is taken out first so that room_for counts the map without it, and moved
        // aside so it can go back under the same id if the new PDF still does not fit.
        WordSession evicted = std::move(found->second);
        sessions.erase(found);
        if (!room_for(sessions, session.pdf.size())) {
            sessions.emplace(*victim, std::move(evicted));
            return fail(std::string(WORD_SESSIONS_FULL));
        }
    }
    session.last_used = now;
    std::string id = new_record_id();
    auto [inserted, added] = sessions.emplace(id, std::move(session));
    (void)added;
    return public_word_session(id, inserted->second);
}

Result<WordSession*> find_word_parse_session(WordSessionMap& sessions, std::string_view id,
                                             std::string_view project_id, SessionInstant now) {
    auto found = sessions.find(std::string(id));
    if (found == sessions.end() || found->second.project_id != project_id ||
        word_session_expired(found->second, now))
        return fail(std::string(WORD_SESSION_EXPIRED));
    // Map entries do not move when others are added or erased, so the pointer holds until this
    // very entry is erased.
    return &found->second;
}

}  // namespace quillet::word
