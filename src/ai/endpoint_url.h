// The rule a configured AI base URL must satisfy and how an operation's path is joined to it.
// Remote endpoints need HTTPS; plain HTTP is allowed only for the loopback names, because a key
// sent over HTTP to another machine can be read on the way.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "base/url.h"
#include "records/settings.h"

namespace quillet {

// True for the hosts that count as this machine: "localhost", "127.0.0.1" and "[::1]" (as the
// URL parser serialises them). No other loopback address or name counts.
bool is_local_ai_host(const Url& url);

// The endpoint URL of `relative_path` ("models", "chat/completions") below the trimmed base URL:
// trailing slashes of the base path removed, then "/" and the path. Fails, checking in this
// order, with "Enter a valid AI base URL, such as http://localhost:1234/v1." (not an absolute
// URL, blank included), "The AI base URL must not contain credentials, query parameters or a
// fragment." (a user name, a password, or any "?" or "#", even empty), and "Use HTTPS for a
// remote AI endpoint, or HTTP for localhost." (any scheme but https, or http to a non-local
// host). Any thread.
Result<Url> join_ai_endpoint_url(std::string_view base_url, std::string_view relative_path);

// The "chat/completions" URL of the settings' active endpoint (aiBaseUrl). Fails with "Configure
// an AI endpoint and model in Settings first." when the trimmed aiBaseUrl or aiModel is empty,
// then with the sentences of join_ai_endpoint_url. Any thread.
Result<Url> chat_completions_url(const Settings& settings);

}  // namespace quillet
