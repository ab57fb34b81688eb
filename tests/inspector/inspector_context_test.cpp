// The prepared-context store on an injected monotonic clock: expiry at 600 whole seconds, the
// limit of four, taking once for the right project only, discarding, and a poisoned lock.
#include "inspector/inspector_context.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quillet {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Expired, already taken, pushed out and belonging to another project all give this one message,
// so a caller cannot learn which of them applied.
constexpr std::string_view GONE =
    "This context review expired or was used. Scan and review the project again.";
constexpr std::string_view POISONED = "poisoned lock: another task failed inside";

// A fixed instant from which the tests count; the time is passed into each call, so no test has to
// wait for an expiry.
const MonotonicInstant T0{std::chrono::hours(1000)};

// The creation time is set here and the current time is passed separately to the store, so a test
// has to keep the two in step.
PreparedInspectorContext context(std::string id, std::string project, MonotonicInstant created) {
    PreparedInspectorContext prepared;
    prepared.id = std::move(id);
    prepared.project_id = std::move(project);
    prepared.created = created;
    return prepared;
}

// The ids come back in the store's own order, so the lists expected below check order as well as
// membership.
std::vector<std::string> ids(Guarded<InspectorContexts>& contexts) {
    std::vector<std::string> found;
    for (const auto& entry : *contexts.lock().value())
        found.push_back(entry.id);
    return found;
}

TEST(InspectorContexts, AContextLivesFor599WholeSecondsAndIsGoneAt600) {
    struct Case {
        std::chrono::steady_clock::duration elapsed;
        bool found;
    };
    // Age is counted in whole seconds: 599.999 s still counts as 599 and the context lives, while
    // exactly 600 s is too old.
    const Case cases[] = {{seconds(599), true},
                          {seconds(599) + milliseconds(999), true},
                          {seconds(600), false},
                          {seconds(4000), false}};
    for (const Case& c : cases) {
        Guarded<InspectorContexts> contexts;
        ASSERT_TRUE(store_inspector_context(contexts, context("a", "p1", T0), T0));
        auto taken = take_inspector_context(contexts, "p1", "a", T0 + c.elapsed);
        EXPECT_EQ(taken.has_value(), c.found) << c.elapsed.count();
        if (!taken) {
            EXPECT_EQ(taken.error(), GONE);
        }
        // The store is empty in both outcomes: a successful take removes the context, and a late
        // one prunes it.
        EXPECT_TRUE(ids(contexts).empty());
    }
}

TEST(InspectorContexts, AFifthContextPushesOutTheOldestAndExpiredOnesArePruned) {
    Guarded<InspectorContexts> contexts;
    for (int n = 1; n <= 5; ++n) {
        auto now = T0 + seconds(n);
        ASSERT_TRUE(store_inspector_context(contexts, context(std::to_string(n), "p1", now), now));
    }
    // Storing the fifth context succeeds and silently drops the first instead of being refused.
    EXPECT_EQ(ids(contexts), (std::vector<std::string>{"2", "3", "4", "5"}));
    // Context 1 is only 5 s old here, so it is missing because of the limit and not because it
    // expired.
    EXPECT_EQ(take_inspector_context(contexts, "p1", "1", T0 + seconds(6)).error(), GONE);

    // At 602 s contexts 2 (created at 2 s) and below are expired; the store prunes them first.
    auto late = T0 + seconds(602);
    ASSERT_TRUE(store_inspector_context(contexts, context("6", "p1", late), late));
    // Context 3 is 599 s old and stays. Pruning leaves three, so context 6 is the fourth and
    // pushes nothing out; if the limit were applied before pruning, the count would not change
    // this list but the order of the steps would matter with more live contexts.
    EXPECT_EQ(ids(contexts), (std::vector<std::string>{"3", "4", "5", "6"}));
}

TEST(InspectorContexts, AContextIsTakenOnceAndOnlyByItsProject) {
    Guarded<InspectorContexts> contexts;
    ASSERT_TRUE(store_inspector_context(contexts, context("a", "p1", T0), T0));
    ASSERT_TRUE(store_inspector_context(contexts, context("b", "p2", T0), T0));

    EXPECT_EQ(take_inspector_context(contexts, "p2", "a", T0).error(), GONE);
    // Project ids are compared with their letter case, so "P1" is not "p1".
    EXPECT_EQ(take_inspector_context(contexts, "P1", "a", T0).error(), GONE);
    // A take for the wrong project leaves the context in place, and its own project can still take
    // it afterwards.
    EXPECT_EQ(ids(contexts), (std::vector<std::string>{"a", "b"}));
    auto taken = take_inspector_context(contexts, "p1", "a", T0);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->id, "a");
    EXPECT_EQ(take_inspector_context(contexts, "p1", "a", T0).error(), GONE);
}

TEST(InspectorContexts, DiscardingRemovesTheIdWhateverItsProjectAndExpiredOnes) {
    Guarded<InspectorContexts> contexts;
    ASSERT_TRUE(store_inspector_context(contexts, context("old", "p1", T0), T0));
    auto later = T0 + seconds(300);
    ASSERT_TRUE(store_inspector_context(contexts, context("a", "p2", later), later));
    ASSERT_TRUE(store_inspector_context(contexts, context("b", "p1", later), later));

    // Discarding an unknown id is a success that changes nothing, so discarding twice does no
    // harm.
    ASSERT_TRUE(discard_context_entry(contexts, "unknown", later));
    EXPECT_EQ(ids(contexts), (std::vector<std::string>{"old", "a", "b"}));
    // At 600 s "old" has just expired and is pruned, "a" goes by its id, and "b" is only 300 s old
    // and stays. No project is passed, so the id alone decides.
    ASSERT_TRUE(discard_context_entry(contexts, "a", T0 + seconds(600)));
    EXPECT_EQ(ids(contexts), (std::vector<std::string>{"b"}));
}

TEST(InspectorContexts, APoisonedLockFailsEveryOperation) {
    Guarded<InspectorContexts> contexts;
    try {
        // The access must still be held when the exception is thrown: its destruction during
        // unwinding is what poisons the lock. After that each operation returns the error instead
        // of touching the store.
        auto access = contexts.lock().value();
        throw std::runtime_error("fault while holding");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(store_inspector_context(contexts, context("a", "p1", T0), T0).error(), POISONED);
    EXPECT_EQ(take_inspector_context(contexts, "p1", "a", T0).error(), POISONED);
    EXPECT_EQ(discard_context_entry(contexts, "a", T0).error(), POISONED);
}

TEST(InspectorContexts, TheViewShowsOutputTokensForEndpointsOnly) {
    PreparedInspectorContext prepared = context("a", "p1", T0);
    prepared.output_tokens = 50000;
    prepared.documents = {{"README.md", "text", false, true}};
    EXPECT_EQ(inspector_context_view(prepared).output_tokens, 50000u);
    EXPECT_EQ(inspector_context_view(prepared).documents, prepared.documents);
    // Setting a CLI target hides the output tokens in the view, although the prepared context
    // still holds 50000.
    prepared.target.cli = CliTarget{};
    EXPECT_EQ(inspector_context_view(prepared).output_tokens, std::nullopt);
}

}  // namespace
}  // namespace quillet
