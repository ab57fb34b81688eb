// The ChatGPT browser sign-in exchange. See codex_sign_in.h.
#include "ai/codex_sign_in.h"

#include <utility>

#include "base/url.h"

namespace quillet {

namespace {

using json::JsonValue;

using json::member;
using json::string_member;

}  // namespace

// Every check on the server's answer comes before open_link, so a refused answer has no effect in
// the user's browser. The connection must already have been through codex_handshake.
asio::awaitable<Result<bool>> codex_login_exchange(CodexConnection& connection,
                                                   OpenLink open_link) {
    JsonValue params = JsonValue::object({{"type", JsonValue::string("chatgpt")}});
    std::string method = "account/login/start";
    auto requesting = codex_request(connection, std::move(method), std::move(params));
    Result<JsonValue> started = co_await std::move(requesting);
    if (!started)
        co_return fail(std::move(started).error());
    const std::string* login_id = string_member(&*started, "loginId");
    if (login_id == nullptr)
        co_return fail(std::string("Codex could not start browser sign-in."));
    // Kept for the loop below, where it tells this login's completion from that of another.
    const std::string wanted = *login_id;
    const std::string* auth_url = string_member(&*started, "authUrl");
    if (auth_url == nullptr)
        co_return fail(std::string("Codex did not provide a sign-in URL."));
    std::optional<Url> parsed = parse_url(*auth_url);
    if (!parsed)
        co_return fail(std::string("Codex returned an invalid sign-in URL."));
    // The host is compared as a whole, so a longer name that merely begins or ends with the
    // permitted one is refused.
    if (parsed->scheme != "https" || parsed->host != std::string(CODEX_SIGN_IN_HOST))
        co_return fail(std::string("Codex returned an unexpected sign-in URL."));

    std::string link = *auth_url;
    auto opening = open_link(std::move(link));
    Result<void> opened = co_await std::move(opening);
    if (!opened)
        co_return fail(std::move(opened).error());

    // Nothing reads the connection while the link is being opened, so a completion that arrives
    // early waits in the stream until this loop takes it. The loop sets no time limit and
    // otherwise ends only when reading fails, for example because the server closed.
    for (;;) {
        auto reading = codex_next_message(connection);
        Result<JsonValue> message = co_await std::move(reading);
        if (!message)
            co_return fail(std::move(message).error());
        const std::string* method_name = string_member(&*message, "method");
        if (method_name == nullptr || *method_name != "account/login/completed")
            continue;
        const JsonValue* completion = member(&*message, "params");
        const std::string* completed_id = string_member(completion, "loginId");
        if (completed_id == nullptr || *completed_id != wanted)
            continue;
        const JsonValue* success = member(completion, "success");
        // A login that ended without success is an ordinary false, also when "success" is missing
        // or not a boolean. Errors are left for an exchange that could not be carried through.
        co_return success != nullptr && success->is_boolean() && success->as_boolean();
    }
}

}  // namespace quillet
