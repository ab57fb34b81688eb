// The ChatGPT browser sign-in that the Codex app server drives: ask the server for a login,
// check that the page it names is the sign-in host over HTTPS before anything is opened, open it
// in the user's browser and wait for the server to report the outcome of that same login.
#pragma once

#include <asio/awaitable.hpp>
#include <functional>
#include <string>
#include <string_view>

#include "ai/codex_client.h"
#include "base/result.h"

namespace quillet {

// The only host a Codex sign-in page may be on.
inline constexpr std::string_view CODEX_SIGN_IN_HOST = "auth.openai.com";

// Opens a web link in the user's browser, failing with the opener's sentence.
using OpenLink = std::function<asio::awaitable<Result<void>>(std::string link)>;

// The sign-in over a started server: `account/login/start` for a ChatGPT login, then the
// "authUrl" opened exactly as received, then every message dropped until the
// `account/login/completed` notification of the same "loginId" (byte for byte). Returns whether
// that notification reports "success": true. Fails with "Codex could not start browser
// sign-in." (no string "loginId"), "Codex did not provide a sign-in URL." (no string
// "authUrl"), "Codex returned an invalid sign-in URL." (not an absolute URL), "Codex returned an
// unexpected sign-in URL." (not https on CODEX_SIGN_IN_HOST; port, path and query are free), the
// opener's sentence, or the protocol's sentences. A refused URL is never opened.
asio::awaitable<Result<bool>> codex_login_exchange(CodexConnection& connection, OpenLink open_link);

}  // namespace quillet
