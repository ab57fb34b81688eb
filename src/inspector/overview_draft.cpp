// The draft request and the checks that turn an answer into PROJECT.md text.
#include "inspector/overview_draft.h"

#include <memory>
#include <utility>

#include "ai/ai_http.h"
#include "ai/cli_chat.h"
#include "base/text.h"

namespace quillet {

namespace {

// Sends a prepared context to a command-line agent or a chat endpoint and turns the answer into
// document text. Both branches of request_overview_draft end in one string, which
// overview_draft_content redacts, unwraps and measures. The endpoint branch wraps the key reader
// so that the key it delivers is remembered for that redaction. A failed exchange travels as a
// successful result that holds a failure reply, while an unusable answer is a failed result.
constexpr std::string_view FENCE = "```";
// The leading line feed ties the closing fence to the start of a line: text ending in "done```"
// does not count as closed.
constexpr std::string_view CLOSING_FENCE = "\n```";

// The whole trimmed line has to match, so "```python" and a fence of four backticks are both
// refused.
bool is_markdown_fence_line(std::string_view line) {
    std::string lowered(trim_unicode_whitespace(line));
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lowered == "```" || lowered == "```md" || lowered == "```markdown";
}

using KeyReader =
    std::function<asio::awaitable<Result<std::optional<std::string>>>(EndpointProvider)>;

// Reads the key through `reader` and keeps what it read in `seen`, so that the draft can be
// redacted with the very key the request was sent with.
asio::awaitable<Result<std::optional<std::string>>> read_and_remember_key(
    KeyReader reader, std::shared_ptr<std::optional<std::string>> seen, EndpointProvider provider) {
    auto reading = reader(provider);
    Result<std::optional<std::string>> key = co_await std::move(reading);
    // A failed reading leaves `seen` as it was; a successful one that found no key stores an empty
    // optional.
    if (key)
        *seen = *key;
    co_return key;
}

Result<OverviewDraftReply> inspectable(CompletionFailure failure) {
    return OverviewDraftReply{DraftFailureReply{std::move(failure)}};
}

}  // namespace

std::string_view strip_markdown_fence(std::string_view text) {
    std::string_view trimmed = trim_unicode_whitespace(text);
    size_t line_end = trimmed.find('\n');
    if (line_end == std::string_view::npos)
        return trimmed;
    std::string_view first_line = trimmed.substr(0, line_end);
    size_t body_start = line_end + 1;
    // The size test guards the subtraction below. In "```\n```" only 3 bytes follow the first line
    // feed, and that same line feed also begins CLOSING_FENCE, so body_end would be 3 with
    // body_start at 4 and the length would wrap around.
    if (!first_line.starts_with(FENCE) || !is_markdown_fence_line(first_line) ||
        trimmed.size() - body_start <= FENCE.size() || !trimmed.ends_with(CLOSING_FENCE))
        return trimmed;
    // For "```md\nHi\n```" the size is 12, body_start is 6 and body_end is 12 - 4 = 8, which
    // leaves the 2 bytes "Hi".
    size_t body_end = trimmed.size() - CLOSING_FENCE.size();
    return trim_unicode_whitespace(trimmed.substr(body_start, body_end - body_start));
}

Result<std::string> overview_draft_content(std::string_view answer,
                                           const std::optional<std::string>& key) {
    // `draft` is a view into `redacted`, which therefore has to stay alive until `content` has
    // copied it.
    std::string redacted = redact_secret(answer, key);
    std::string_view draft = strip_markdown_fence(redacted);
    if (draft.empty() || draft.size() > MAX_DRAFT_BYTES ||
        draft.find('\0') != std::string_view::npos)
        return fail(std::string(UNUSABLE_DRAFT));
    std::string content(draft);
    // The largest draft, 131,071 bytes, becomes 131,072 here, exactly the most that
    // check_overview_content accepts.
    content += '\n';
    return content;
}

asio::awaitable<Result<OverviewDraftReply>> request_overview_draft(
    PreparedInspectorContext context, std::chrono::steady_clock::duration time_limit,
    DraftServices services) {
    std::string answer;
    // Shared between this coroutine and the wrapped reader. The agent branch never fills it, so
    // its answer is redacted with no key.
    auto key = std::make_shared<std::optional<std::string>>();
    if (context.target.cli) {
        auto asking = run_cli_prompt(*context.target.cli, std::move(context.messages), time_limit,
                                     std::move(services.run));
        Result<std::string> reply = co_await std::move(asking);
        if (!reply)
            co_return inspectable(CompletionFailure{std::move(reply).error(), std::nullopt});
        answer = std::move(*reply);
    } else {
        CompletionServices completion = std::move(services.completion);
        // The lambda is a plain function that hands copies of the reader and the pointer to the
        // coroutine, so the suspended coroutine does not depend on the lambda's captures staying
        // alive.
        completion.read_key = [reader = std::move(completion.read_key),
                               key](EndpointProvider provider) {
            return read_and_remember_key(reader, key, provider);
        };
        std::optional<CompletionLimits> limits =
            CompletionLimits{context.output_tokens, time_limit};
        auto asking =
            request_chat_completion(std::move(context.target.settings), std::move(context.messages),
                                    limits, std::move(completion));
        CompletionOutcome reply = co_await std::move(asking);
        if (!reply)
            co_return inspectable(std::move(reply).error());
        answer = std::move(*reply);
    }
    // `*key` is read only after the exchange has finished, when the reader has had its chance to
    // fill it.
    Result<std::string> content = overview_draft_content(answer, *key);
    if (!content)
        co_return fail(std::move(content).error());
    co_return OverviewDraftReply{OverviewDraft{std::move(*content),
                                               std::move(context.overview_revision),
                                               std::move(context.write_blocked)}};
}

}  // namespace quillet
