// The Codex line protocol. See codex_client.h.
#include "ai/codex_client.h"

#include <utility>
#include <vector>

#include "base/json_sort.h"
#include "base/json_writer.h"
#include "base/program_version.h"

namespace quillet {

namespace {

using json::JsonValue;
using json::member;

constexpr std::string_view RUN_FAILED = "Could not run the provider CLI: ";

// A request needs both a string method and an id that is not null. A notification lacks the id and
// a response lacks the method, so neither is answered.
bool is_server_request(const JsonValue& message) {
    const JsonValue* method = member(&message, "method");
    const JsonValue* id = member(&message, "id");
    return method != nullptr && method->is_string() && id != nullptr && !id->is_null();
}

// Both integer kinds are compared. A negative id is turned away before the cast, because -1 would
// otherwise become 18446744073709551615. An id sent as the string "1" does not match request 1.
bool has_id(const JsonValue& message, uint64_t wanted) {
    const JsonValue* id = member(&message, "id");
    if (id == nullptr)
        return false;
    if (id->kind() == json::Kind::Unsigned)
        return id->as_unsigned() == wanted;
    if (id->kind() == json::Kind::Signed)
        return id->as_signed() >= 0 && static_cast<uint64_t>(id->as_signed()) == wanted;
    return false;
}

// The answer to every request the server sends: the client offers no interactive tools.
JsonValue refusal(JsonValue id) {
    // In JSON-RPC, -32601 is the code for "method not found". The id goes back in the JSON type
    // the server chose, so that the server can match the answer to its request.
    return sort_json_object_keys(JsonValue::object({
        {"error", JsonValue::object(
                      {{"code", JsonValue::signed_integer(-32601)},
                       {"message", JsonValue::string("Interactive tool requests are disabled")}})},
        {"id", std::move(id)},
    }));
}

}  // namespace

asio::awaitable<Result<void>> write_json_line(CodexConnection& connection, JsonValue value) {
    json::JsonWriter writer;
    writer.value(value);
    std::string line = writer.take();
    // The line feed ends the message for a peer that reads by line, and it goes out in the same
    // write as the object.
    line.push_back('\n');
    auto writing = connection.channel->write_all(std::move(line));
    Result<void> written = co_await std::move(writing);
    if (!written)
        co_return fail(std::string(RUN_FAILED) + written.error());
    co_return Result<void>();
}

asio::awaitable<Result<JsonValue>> codex_next_message(CodexConnection& connection) {
    for (;;) {
        // One byte over the limit tells a line that is too long from one that just fits.
        auto reading = connection.channel->read_line(CODEX_LINE_LIMIT + 1);
        Result<std::string> line = co_await std::move(reading);
        if (!line)
            co_return fail(std::string(RUN_FAILED) + line.error());
        // Only the end of the stream gives an empty string: a blank line still holds its line
        // feed, so it goes on to the parser and fails there as unreadable.
        if (line->empty())
            co_return fail(std::string(
                "Codex CLI closed its connection. Update Codex and check AI connection settings."));
        // A line of 2,097,152 bytes passes, while 2,097,153 bytes mean that the line is too long.
        // Its remainder may still be in the pipe, so the next read could begin in the middle of
        // it, and the conversation cannot simply go on after this failure.
        if (line->size() > CODEX_LINE_LIMIT)
            co_return fail(std::string("Codex output exceeded the 2 MiB response limit."));
        Result<JsonValue> message = json::parse_json(*line);
        if (!message)
            co_return fail(std::string("Codex CLI returned an unreadable message."));
        if (!is_server_request(*message))
            co_return std::move(*message);
        // The id is copied out of the message. The dereference relies on is_server_request having
        // found an id just above.
        JsonValue answer = refusal(*member(&*message, "id"));
        auto refusing = write_json_line(connection, std::move(answer));
        Result<void> refused = co_await std::move(refusing);
        // The error passes unchanged because write_json_line has already put the "Could not run"
        // prefix before it.
        if (!refused)
            co_return fail(std::move(refused).error());
    }
}

asio::awaitable<Result<JsonValue>> codex_request(CodexConnection& connection, std::string method,
                                                 JsonValue params) {
    // The counter moves on even if the request then fails, so a late response to an earlier
    // request carries a lower id and is dropped below.
    const uint64_t id = ++connection.next_id;
    // The method name is copied, not moved, because the failure sentence at the end still needs
    // it.
    JsonValue request = sort_json_object_keys(JsonValue::object({
        {"id", JsonValue::unsigned_integer(id)},
        {"method", JsonValue::string(method)},
        {"params", std::move(params)},
    }));
    auto sending = write_json_line(connection, std::move(request));
    Result<void> sent = co_await std::move(sending);
    if (!sent)
        co_return fail(std::move(sent).error());
    // There is no time limit: the wait ends with the matching response or with a failed read.
    // Notifications read here are lost to the caller, so one that matters must arrive after the
    // response.
    for (;;) {
        auto reading = codex_next_message(connection);
        Result<JsonValue> message = co_await std::move(reading);
        if (!message)
            co_return fail(std::move(message).error());
        if (!has_id(*message, id))
            continue;
        // The presence of "result" decides, not its value. The server's own "error" text is not
        // read, so the sentence below names only the method.
        if (const JsonValue* result = member(&*message, "result"))
            co_return *result;
        co_return fail("Codex could not complete " + method +
                       ". Check your CLI version, sign-in and selected model.");
    }
}

asio::awaitable<Result<void>> codex_handshake(CodexConnection& connection) {
    JsonValue params = JsonValue::object(
        {{"clientInfo", JsonValue::object({
                            {"name", JsonValue::string("quillet")},
                            {"title", JsonValue::string("Quillet")},
                            {"version", JsonValue::string(std::string(program_version()))},
                        })}});
    std::string method = "initialize";
    auto requesting = codex_request(connection, std::move(method), std::move(params));
    Result<JsonValue> initialized = co_await std::move(requesting);
    if (!initialized)
        co_return fail(std::move(initialized).error());
    // Sent only once the initialize response has arrived. It carries no id and so gets no
    // response; only the write is awaited.
    JsonValue notification = JsonValue::object({{"method", JsonValue::string("initialized")}});
    auto writing = write_json_line(connection, std::move(notification));
    Result<void> written = co_await std::move(writing);
    if (!written)
        co_return fail(std::move(written).error());
    co_return Result<void>();
}

asio::awaitable<Result<bool>> codex_account_type(CodexConnection& connection) {
    JsonValue params = JsonValue::object({{"refreshToken", JsonValue::boolean(false)}});
    std::string method = "account/read";
    auto requesting = codex_request(connection, std::move(method), std::move(params));
    Result<JsonValue> result = co_await std::move(requesting);
    if (!result)
        co_return fail(std::move(result).error());
    // A type that is absent, not a string or spelled differently gives false and not a failure, so
    // an error from this function means that the request itself failed.
    const JsonValue* type = member(member(&*result, "account"), "type");
    co_return type != nullptr && type->is_string() && type->as_string() == "chatgpt";
}

}  // namespace quillet
