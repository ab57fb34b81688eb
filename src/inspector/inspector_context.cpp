// The prepared-context store.
#include "inspector/inspector_context.h"

#include <algorithm>

namespace quillet {

namespace {

// Holds reviewed contexts in one shared list in the order they were stored, so the front is the
// oldest. Storing, taking and discarding each lock the list for the whole call and drop expired
// entries along the way, so this helper must run with the lock already held. The caller supplies
// the clock reading. Making a view works on a context the caller already has and touches neither
// list nor lock.
void prune_expired(InspectorContexts& list, MonotonicInstant now) {
    std::erase_if(list, [&](const PreparedInspectorContext& context) {
        return inspector_context_expired(context.created, now);
    });
}

}  // namespace

// The cast drops the fraction: at 599.9 seconds the age counts as 599 and the context is still
// live; at 600.0 it has expired.
bool inspector_context_expired(MonotonicInstant created, MonotonicInstant now) {
    return std::chrono::duration_cast<std::chrono::seconds>(now - created) >=
           INSPECTOR_CONTEXT_LIFETIME;
}

Result<void> store_inspector_context(Guarded<InspectorContexts>& contexts,
                                     PreparedInspectorContext context, MonotonicInstant now) {
    auto list = TRY(contexts.lock());
    prune_expired(*list, now);
    // At 4 entries this drops 4 - 4 + 1 = 1 from the front, making room for the append. The guard
    // matters because with 2 entries the unsigned count would wrap to a huge number.
    if (list->size() >= MAX_INSPECTOR_CONTEXTS)
        list->erase(list->begin(), list->begin() + (list->size() - MAX_INSPECTOR_CONTEXTS + 1));
    list->push_back(std::move(context));
    return {};
}

Result<PreparedInspectorContext> take_inspector_context(Guarded<InspectorContexts>& contexts,
                                                        std::string_view project_id,
                                                        std::string_view context_id,
                                                        MonotonicInstant now) {
    auto list = TRY(contexts.lock());
    prune_expired(*list, now);
    auto found = std::find_if(list->begin(), list->end(), [&](const auto& context) {
        return context.id == context_id && context.project_id == project_id;
    });
    if (found == list->end())
        return fail("This context review expired or was used. Scan and review the project again.");
    // Moved out before the erase, which invalidates the iterator.
    PreparedInspectorContext taken = std::move(*found);
    list->erase(found);
    return taken;
}

Result<void> discard_context_entry(Guarded<InspectorContexts>& contexts,
                                   std::string_view context_id, MonotonicInstant now) {
    auto list = TRY(contexts.lock());
    std::erase_if(*list, [&](const PreparedInspectorContext& context) {
        return context.id == context_id || inspector_context_expired(context.created, now);
    });
    return {};
}

InspectorContextView inspector_context_view(const PreparedInspectorContext& context) {
    InspectorContextView view;
    view.id = context.id;
    view.destination = context.destination;
    view.input_bytes = context.input_bytes;
    view.budget_bytes = context.budget_bytes;
    if (!context.target.cli)
        view.output_tokens = context.output_tokens;
    view.prompt = context.prompt;
    view.system_prompt = context.system_prompt;
    view.tree = context.tree;
    view.documents = context.documents;
    view.coverage = context.coverage;
    return view;
}

}  // namespace quillet
