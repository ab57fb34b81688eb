// The Word session registry on a fixed clock: the session and PDF-size limits with busy and idle
// sessions, eviction only when it makes room, expiry at whole seconds, reuse of a held session
// and the lookup by id and project.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "word/word_sessions.h"

namespace quillet::word {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// This is 32 MiB. Two sessions of this size still fit together, but not with the 8 bytes of a
// default session on top.
constexpr size_t HALF_OF_PDF_LIMIT = 33'554'432;
// The instants in these tests are counted from here and passed in, so nothing waits or depends on
// the real clock.
const SessionInstant T0 = SessionInstant{} + std::chrono::hours(10);

// The key is built from session.path because the parameter has already been moved from. The same
// path gives the same key, so registering it again matches the held session. The small default PDF
// keeps the size limit out of tests about other rules.
WordSession session_of(std::string path, size_t pdf_bytes = 8) {
    WordSession session;
    session.project_id = "p1";
    session.path = std::move(path);
    session.session_key = "key-" + session.path;
    session.pdf.assign(pdf_bytes, 'A');
    session.renderer = "LibreOffice";
    return session;
}

// Uses EXPECT because ASSERT needs a function that returns void. A refused registration is
// recorded as a failure and gives an empty id.
std::string add(WordSessionMap& sessions, WordSession session, SessionInstant now) {
    auto added = register_word_parse_session(sessions, std::move(session), now);
    EXPECT_TRUE(added) << added.error();
    return added ? added->id : std::string();
}

TEST(WordSessionRegistry, SizeLimitEvictsTheLeastRecentlyUsedIdleSessionOrRefuses) {
    for (bool busy : {false, true}) {
        WordSessionMap sessions;
        std::string older = add(sessions, session_of("a.docx", HALF_OF_PDF_LIMIT), T0);
        std::string newer = add(sessions, session_of("b.docx", HALF_OF_PDF_LIMIT), T0 + seconds(5));
        if (busy) {
            // A page in flight is what makes a session busy and protects it from eviction.
            sessions[older].pages_in_flight.insert(1);
            sessions[newer].pages_in_flight.insert(2);
        }
        auto third = register_word_parse_session(sessions, session_of("c.docx"), T0 + seconds(9));
        if (busy) {
            ASSERT_FALSE(third);
            EXPECT_EQ(third.error(), WORD_SESSIONS_FULL);
            EXPECT_EQ(sessions.size(), 2u);
        } else {
            ASSERT_TRUE(third) << third.error();
            // The older session was last used five seconds before the other, so it is the one to
            // go.
            EXPECT_FALSE(sessions.contains(older));
            EXPECT_TRUE(sessions.contains(newer));
            EXPECT_TRUE(third->completed_pages.empty());
            EXPECT_EQ(third->id.size(), 36u);
        }
    }
}

TEST(WordSessionRegistry, CountLimitEvictsTheOneIdleSession) {
    WordSessionMap sessions;
    std::string a = add(sessions, session_of("a.docx"), T0);
    std::string b = add(sessions, session_of("b.docx"), T0 + seconds(1));
    std::string c = add(sessions, session_of("c.docx"), T0 + seconds(2));
    // This leaves b as the one idle session. It is evicted although a is older, because busy
    // sessions are passed over.
    sessions[a].pages_in_flight.insert(1);
    sessions[c].pages_in_flight.insert(1);
    std::string d = add(sessions, session_of("d.docx"), T0 + seconds(3));
    EXPECT_FALSE(sessions.contains(b));
    EXPECT_TRUE(sessions.contains(a) && sessions.contains(c) && sessions.contains(d));

    // Now the three held sessions are all busy, so a fourth is refused.
    sessions[d].pages_in_flight.insert(4);
    auto refused = register_word_parse_session(sessions, session_of("e.docx"), T0 + seconds(4));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), WORD_SESSIONS_FULL);
}

TEST(WordSessionRegistry, EvictionThatWouldNotMakeRoomEvictsNothing) {
    WordSessionMap sessions;
    std::string idle = add(sessions, session_of("a.docx", 1000), T0);
    // Together the two sessions fill the limit exactly. Adding 2000 bytes while evicting the idle
    // 1000 would still end 1000 over, so the registration is refused and the idle session stays.
    std::string busy = add(sessions, session_of("b.docx", MAX_WORD_SESSION_PDF_BYTES - 1000), T0);
    sessions[busy].pages_in_flight.insert(1);
    sessions[idle].pages[1] = "kept";
    auto refused = register_word_parse_session(sessions, session_of("c.docx", 2000), T0);
    ASSERT_FALSE(refused);
    ASSERT_TRUE(sessions.contains(idle));
    EXPECT_EQ(sessions[idle].pages.at(1), "kept");
}

TEST(WordSessionRegistry, ExpiryCountsWholeSecondsAndSparesBusySessions) {
    struct Case {
        milliseconds idle;
        bool busy;
        bool found;
    };
    // 3,599,900 ms is 3599 whole seconds and still valid, while 3,600,000 ms is 3600 and expired.
    // The third case is busy and two hours idle: lookup and reuse refuse it, but registering the
    // same document returns it.
    for (const Case& c :
         {Case{milliseconds(3'599'900), false, true}, Case{milliseconds(3'600'000), false, false},
          Case{milliseconds(7'200'000), true, false}}) {
        WordSessionMap sessions;
        std::string id = add(sessions, session_of("a.docx"), T0);
        if (c.busy)
            sessions[id].pages_in_flight.insert(1);
        SessionInstant now = T0 + c.idle;
        EXPECT_EQ(bool(find_word_parse_session(sessions, id, "p1", now)), c.found);
        EXPECT_EQ(reuse_word_session(sessions, "p1", "a.docx", "key-a.docx", now).has_value(),
                  c.found);

        // A registration drops the expired session unless it is busy; a busy one still matches.
        auto again = register_word_parse_session(sessions, session_of("a.docx"), now);
        ASSERT_TRUE(again) << again.error();
        EXPECT_EQ(again->id == id, c.found || c.busy);
    }
}

TEST(WordSessionRegistry, ReuseReturnsTheHeldSessionWithItsPagesInOrder) {
    WordSessionMap sessions;
    std::string id = add(sessions, session_of("a.docx"), T0);
    // The pages come out in numeric order, 1, 2, 10, where sorting the keys as text would put 10
    // before 2.
    sessions[id].pages = {{10, "ten"}, {2, "two"}, {1, "one"}};
    auto reused = register_word_parse_session(sessions, session_of("a.docx"), T0 + seconds(1));
    ASSERT_TRUE(reused);
    EXPECT_EQ(reused->id, id);
    // Compares from "completedPages" to the end, so that field has to be the last one written.
    EXPECT_EQ(json::write_json(*reused).substr(json::write_json(*reused).find("completedPages")),
              R"(completedPages":{"1":"one","2":"two","10":"ten"}})");
    EXPECT_EQ(sessions.size(), 1u);
    // Reuse counts as use, which moves the session back in the eviction order.
    EXPECT_EQ(sessions[id].last_used, T0 + seconds(1));

    // The path alone is not enough for reuse: a different key gives a new session.
    WordSession other_key = session_of("a.docx");
    other_key.session_key = "changed";
    EXPECT_NE(add(sessions, std::move(other_key), T0), id);
}

TEST(WordSessionRegistry, LookupRefusesOtherProjectsAndUnknownIds) {
    WordSessionMap sessions;
    std::string id = add(sessions, session_of("a.docx"), T0);
    EXPECT_TRUE(find_word_parse_session(sessions, id, "p1", T0));
    // An id from another project gets the same error as an unknown one, so the answer does not
    // reveal that the id exists.
    for (auto [session_id, project] :
         {std::pair<std::string, std::string>{id, "p2"}, {"missing", "p1"}}) {
        auto found = find_word_parse_session(sessions, session_id, project, T0);
        ASSERT_FALSE(found);
        EXPECT_EQ(found.error(), WORD_SESSION_EXPIRED);
    }
    EXPECT_EQ(oldest_idle_word_session({}), std::nullopt);
}

}  // namespace
}  // namespace quillet::word
