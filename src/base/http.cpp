// The HTTP thread: one curl multi handle, a queue of transfers to add and cancel, and a poll loop
// that wakes for the network or for the queue. Transfers complete on this thread; the Asio
// adapter in the header posts the outcome to the waiting task's executor.
#include "base/http.h"

#include <curl/curl.h>

#include <atomic>
#include <cctype>
#include <charconv>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace quillet::http {

namespace {

// Runs HTTP transfers on one detached thread that drives a curl multi handle. start_transfer
// builds a Transfer, configures its easy handle and queues it with the Driver; the thread hands it
// to curl, whose callbacks on_header and on_body check the limit and collect the response, and
// collect_finished turns curl's result into an Outcome. Other threads reach the Driver through two
// queues under a mutex, each push followed by a wakeup of the poll. Transfer::finish lets a single
// outcome through, whether it comes from completion, cancellation or a failed setup.
struct CurlSlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
// Runs when the last reference to a Transfer goes. The handle must have left the multi handle by
// then, which both cancellation and completion see to.
struct CurlEasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

// Lowers only `text`, so `prefix` has to be given in lowercase.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        // The cast keeps bytes above 0x7F from reaching tolower as negative values, which would be
        // undefined behaviour.
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    }
    return true;
}

// Returns a view into the caller's buffer, without copying: " 42\r\n" becomes "42".
std::string_view trim_header_value(std::string_view value) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ' ||
                              value.back() == '\t')) {
        value.remove_suffix(1);
    }
    return value;
}

// The state of one request. Curl holds raw pointers into it (the error buffer, the request body,
// the object itself as callback data), so it has to stay alive at one address while the transfer
// runs; shared_ptr in the queue and in m_active provides that.
struct Transfer {
    std::unique_ptr<CURL, CurlEasyDeleter> easy;
    std::unique_ptr<curl_slist, CurlSlistDeleter> headers;
    // Curl does not copy the POST data it is pointed at, so the bytes are kept here.
    std::string request_body;
    Response response;
    uint64_t body_limit = 0;
    uint64_t body_received = 0;
    std::function<void(std::string_view)> body_sink;
    bool head_complete = false;  // a final (non-1xx) response head has arrived
    bool too_large = false;
    char error[CURL_ERROR_SIZE] = {};
    std::function<void(Outcome)> done;
    std::atomic<bool> finished{false};

    // Delivers the outcome at most once: exchange returns the earlier value, so a second call sees
    // true and leaves. The callback is moved out first, so whatever it captured is released when
    // this returns instead of living as long as the Transfer. It runs on the calling thread.
    void finish(Outcome outcome) {
        if (finished.exchange(true))
            return;
        auto callback = std::move(done);
        callback(std::move(outcome));
    }
};

// Curl calls this once per complete header line, which is not NUL-terminated. Returning a count
// other than the one passed in makes curl abort the transfer.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        // A new head: an interim 1xx answer or a redirect's head is replaced by the next one.
        transfer.response.headers.clear();
        transfer.head_complete = false;
        return line.size();
    }
    // The blank line ends a head. After a 100 the flag stays false; after a 200 or a 302 it
    // becomes true. outcome_of uses it to tell a failed body from a missing response.
    if (line == "\r\n" || line == "\n") {
        long status = 0;
        curl_easy_getinfo(transfer.easy.get(), CURLINFO_RESPONSE_CODE, &status);
        transfer.head_complete = status >= 200;
        return line.size();
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return line.size();
    std::string_view name = line.substr(0, colon);
    std::string_view value = trim_header_value(line.substr(colon + 1));
    // "content-length" has 14 characters, so the size test turns the prefix match into an exact
    // one.
    if (starts_with_nocase(name, "content-length") && name.size() == 14) {
        uint64_t length = 0;
        auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
        // A number too big for 64 bits is above whatever limit is set. A value that is no number
        // at all passes here, and on_body still counts the actual bytes.
        bool overflow = error == std::errc::result_out_of_range;
        if (overflow || (error == std::errc() && length > transfer.body_limit)) {
            transfer.too_large = true;
            return 0;  // refuse before reading any of the body
        }
    }
    transfer.response.headers.emplace_back(std::string(name), std::string(value));
    return line.size();
}

// Enforces the limit on the bytes that really arrive, which also covers responses without a
// Content-Length. With a limit of 1000 and 900 received, a piece of 200 is refused whole, so
// neither the sink nor the body gets any of it.
size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    size_t length = size * count;
    if (transfer.body_received + length > transfer.body_limit) {
        transfer.too_large = true;
        return 0;
    }
    transfer.body_received += length;
    // With a sink, response.body stays empty. The sink runs on the HTTP thread and holds up the
    // other transfers while it works; its view points into curl's buffer and must not be kept
    // after the call.
    if (transfer.body_sink)
        transfer.body_sink(std::string_view(data, length));
    else
        transfer.response.body.append(data, length);
    return length;
}

// Owns the multi handle and its thread. Easy handles are added to and removed from the multi
// handle on that thread alone; add and cancel merely queue the wish.
class Driver {
public:
    static Driver& shared() {
        // Never destroyed: a late cancellation may still reach it while the process ends.
        static Driver* driver = new Driver();
        return *driver;
    }

    void add(std::shared_ptr<Transfer> transfer) {
        {
            std::lock_guard lock(m_mutex);
            m_to_add.push_back(std::move(transfer));
        }
        // curl_multi_wakeup may be called from another thread. If the HTTP thread is not polling
        // at that moment, its next poll returns at once, so the new entry does not sit out the
        // timeout.
        curl_multi_wakeup(m_multi);
    }

    // Takes a weak pointer, so a cancel function kept long after the transfer ended does not keep
    // its buffers alive.
    void cancel(std::weak_ptr<Transfer> transfer) {
        {
            std::lock_guard lock(m_mutex);
            m_to_cancel.push_back(std::move(transfer));
        }
        curl_multi_wakeup(m_multi);
    }

private:
    Driver() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        m_multi = curl_multi_init();
        // Started last, because run uses m_multi from its first round.
        std::thread([this] { run(); }).detach();
    }

    // One round takes the queue, lets curl work, delivers what finished, then sleeps. Collecting
    // before the poll means that a transfer completed by this perform is reported without waiting
    // for the next wakeup.
    void run() {
        while (true) {
            take_queued();
            int running = 0;
            curl_multi_perform(m_multi, &running);
            collect_finished();
            // Sleeps until there is network activity, a curl timer or a wakeup, for one second at
            // most.
            curl_multi_poll(m_multi, nullptr, 0, 1000, nullptr);
        }
    }

    void take_queued() {
        std::deque<std::shared_ptr<Transfer>> to_add;
        std::deque<std::weak_ptr<Transfer>> to_cancel;
        {
            // The lock covers just the swap. The callbacks run by finish below are then free to
            // call add or cancel, which would deadlock if m_mutex were still held.
            std::lock_guard lock(m_mutex);
            to_add.swap(m_to_add);
            to_cancel.swap(m_to_cancel);
        }
        // Additions go first, so a transfer queued and cancelled within one batch is found in
        // m_active below and taken out of curl again.
        for (auto& transfer : to_add) {
            if (transfer->finished.load())
                continue;
            CURLMcode added = curl_multi_add_handle(m_multi, transfer->easy.get());
            if (added != CURLM_OK) {
                transfer->finish(std::unexpected(
                    Failure{FailureKind::Setup, std::string(curl_multi_strerror(added))}));
                continue;
            }
            // This reference keeps the Transfer alive while curl points into it. The key is read
            // before emplace moves the pointer, as std::move by itself is just a cast.
            m_active.emplace(transfer->easy.get(), std::move(transfer));
        }
        for (auto& weak : to_cancel) {
            // An empty result means that the transfer is already over and destroyed, so there is
            // nothing to cancel.
            auto transfer = weak.lock();
            if (!transfer)
                continue;
            auto found = m_active.find(transfer->easy.get());
            if (found != m_active.end()) {
                // The handle leaves curl before the map's reference is dropped; the local
                // `transfer` then keeps the object alive for finish.
                curl_multi_remove_handle(m_multi, transfer->easy.get());
                m_active.erase(found);
            }
            transfer->finish(std::unexpected(Failure{FailureKind::Cancelled, {}}));
        }
    }

    void collect_finished() {
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            auto found = m_active.find(message->easy_handle);
            if (found == m_active.end())
                continue;
            // Moved out of the map before the erase, so that the Transfer survives until its
            // outcome has been delivered.
            std::shared_ptr<Transfer> transfer = std::move(found->second);
            m_active.erase(found);
            // Read before curl_multi_remove_handle, after which the message's memory is no longer
            // valid.
            CURLcode code = message->data.result;
            curl_multi_remove_handle(m_multi, transfer->easy.get());
            transfer->finish(outcome_of(*transfer, code));
        }
    }

    // Classifies a completed transfer. An HTTP error status is not a failure here: a 404 gives a
    // Response with status 404.
    static Outcome outcome_of(Transfer& transfer, CURLcode code) {
        // Tested before `code`, because a callback that refuses data reaches this point as a curl
        // write error and would otherwise be reported as a failed read or a missing response.
        if (transfer.too_large)
            return std::unexpected(Failure{FailureKind::BodyTooLarge, {}});
        if (code != CURLE_OK) {
            // The error buffer is usually more specific than the general text, but curl may leave
            // it empty.
            std::string detail =
                transfer.error[0] != '\0' ? transfer.error : curl_easy_strerror(code);
            // A redirect's head is complete too, but a chain that ends in too many redirects
            // never reached the response whose body would have been read.
            bool body_started = transfer.head_complete && code != CURLE_TOO_MANY_REDIRECTS;
            return std::unexpected(
                Failure{body_started ? FailureKind::BodyRead : FailureKind::NoResponse, detail});
        }
        long status = 0;
        curl_easy_getinfo(transfer.easy.get(), CURLINFO_RESPONSE_CODE, &status);
        transfer.response.status = static_cast<uint16_t>(status);
        return std::move(transfer.response);
    }

    // Set in the constructor before the thread starts; other threads use it just for the wakeup.
    CURLM* m_multi = nullptr;
    std::mutex m_mutex;
    std::deque<std::shared_ptr<Transfer>> m_to_add;   // guarded by m_mutex
    std::deque<std::weak_ptr<Transfer>> m_to_cancel;  // guarded by m_mutex
    // Only the HTTP thread touches these.
    std::unordered_map<CURL*, std::shared_ptr<Transfer>> m_active;
};

// Fills the easy handle; the first failing option is the failure's text.
std::optional<std::string> configure(Transfer& transfer, const Request& request,
                                     const Options& options) {
    CURL* easy = transfer.easy.get();
    CURLcode code = CURLE_OK;
    // Does nothing after the first error, so `code` keeps the failure that is reported.
    // curl_easy_setopt is variadic and does not convert its argument, which is why numeric options
    // are passed as long or curl_off_t.
    auto set = [&](CURLoption option, auto value) {
        if (code == CURLE_OK)
            code = curl_easy_setopt(easy, option, value);
    };
    set(CURLOPT_URL, request.url.c_str());
    set(CURLOPT_NOSIGNAL, 1L);
    // Every request has a connection of its own; nothing is reused across requests.
    set(CURLOPT_FRESH_CONNECT, 1L);
    set(CURLOPT_FORBID_REUSE, 1L);
    set(CURLOPT_ERRORBUFFER, transfer.error);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_limit.count()));
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_limit.count()));
    set(CURLOPT_FOLLOWLOCATION, options.redirects == FollowRedirects::Yes ? 1L : 0L);
    set(CURLOPT_MAXREDIRS, options.max_redirects);
    set(CURLOPT_CAINFO, options.ca_file.c_str());
    set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (options.user_agent)
        set(CURLOPT_USERAGENT, options.user_agent->c_str());
    // "*" matches every host, so proxies named in the environment are bypassed as well.
    if (options.proxy == ProxyUse::Never)
        set(CURLOPT_NOPROXY, "*");
    set(CURLOPT_HEADERFUNCTION, on_header);
    set(CURLOPT_HEADERDATA, &transfer);
    set(CURLOPT_WRITEFUNCTION, on_body);
    set(CURLOPT_WRITEDATA, &transfer);
    // curl_slist_append copies the string, so the temporary line may go right after the call.
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : request.headers)
        headers = curl_slist_append(headers, (name + ": " + value).c_str());
    if (request.method == Method::Post) {
        // A large body would otherwise wait for "100 Continue" first.
        headers = curl_slist_append(headers, "Expect:");
        set(CURLOPT_POST, 1L);
        set(CURLOPT_POSTFIELDS, transfer.request_body.data());
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(transfer.request_body.size()));
    } else {
        set(CURLOPT_HTTPGET, 1L);
    }
    // The Transfer takes the list over before the error check, so it is freed on failure too. Curl
    // does not copy the list and needs it for as long as the transfer runs.
    transfer.headers.reset(headers);
    set(CURLOPT_HTTPHEADER, headers);
    if (code != CURLE_OK)
        return std::string(curl_easy_strerror(code));
    return std::nullopt;
}

}  // namespace

namespace detail {

// Returns a function that cancels the transfer. When setup fails, `done` runs on the calling
// thread before this returns, and the returned function does nothing; otherwise `done` normally
// runs later on the HTTP thread, possibly even before the caller has the cancel function in hand.
std::function<void()> start_transfer(Request request, const Options& options,
                                     std::function<void(Outcome)> done) {
    Driver& driver = Driver::shared();
    auto transfer = std::make_shared<Transfer>();
    transfer->done = std::move(done);
    transfer->body_limit = options.body_limit;
    transfer->body_sink = options.body_sink;
    // Has to happen before configure, which gives curl a pointer to the bytes in the Transfer.
    transfer->request_body = std::move(request.body);
    transfer->easy.reset(curl_easy_init());
    if (!transfer->easy) {
        transfer->finish(std::unexpected(Failure{FailureKind::Setup, "curl_easy_init failed"}));
        return [] {};
    }
    if (auto error = configure(*transfer, request, options)) {
        transfer->finish(std::unexpected(Failure{FailureKind::Setup, *error}));
        return [] {};
    }
    // Taken before the move below empties `transfer`.
    std::weak_ptr<Transfer> weak = transfer;
    driver.add(std::move(transfer));
    // May be called more than once or after the end: an expired pointer is skipped, and finish
    // ignores a second outcome.
    return [weak] { Driver::shared().cancel(weak); };
}

}  // namespace detail

// Maps a status to its standard reason phrase. The views point at string literals, so they stay
// valid for the life of the program.
std::string_view status_reason(uint16_t status) {
    switch (status) {
        case 100:
            return "Continue";
        case 101:
            return "Switching Protocols";
        case 102:
            return "Processing";
        case 103:
            return "Early Hints";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 202:
            return "Accepted";
        case 203:
            return "Non-Authoritative Information";
        case 204:
            return "No Content";
        case 205:
            return "Reset Content";
        case 206:
            return "Partial Content";
        case 207:
            return "Multi-Status";
        case 208:
            return "Already Reported";
        case 226:
            return "IM Used";
        case 300:
            return "Multiple Choices";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 305:
            return "Use Proxy";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 402:
            return "Payment Required";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 406:
            return "Not Acceptable";
        case 407:
            return "Proxy Authentication Required";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 410:
            return "Gone";
        case 411:
            return "Length Required";
        case 412:
            return "Precondition Failed";
        case 413:
            return "Content Too Large";
        case 414:
            return "URI Too Long";
        case 415:
            return "Unsupported Media Type";
        case 416:
            return "Range Not Satisfiable";
        case 417:
            return "Expectation Failed";
        case 421:
            return "Misdirected Request";
        case 422:
            return "Unprocessable Content";
        case 423:
            return "Locked";
        case 424:
            return "Failed Dependency";
        case 425:
            return "Too Early";
        case 426:
            return "Upgrade Required";
        case 428:
            return "Precondition Required";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 451:
            return "Unavailable For Legal Reasons";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        case 505:
            return "HTTP Version Not Supported";
        case 506:
            return "Variant Also Negotiates";
        case 507:
            return "Insufficient Storage";
        case 508:
            return "Loop Detected";
        case 510:
            return "Not Extended";
        case 511:
            return "Network Authentication Required";
        // Codes without an entry above, such as 306 or 418, get this placeholder, so the result is
        // not empty for any input.
        default:
            return "<unknown status code>";
    }
}

}  // namespace quillet::http
