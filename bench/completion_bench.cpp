// Chat-completion round trips through the loopback fake endpoint, beside the curl program posting
// the same body to the same fake in the same run. Prints p50 and p95 for a small (1 KiB) and a
// limit-sized (2 MiB) reply and the ratio of ours to curl's.
#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "ai/ai_http.h"
#include "ai/chat_completion.h"
#include "base/json_writer.h"
#include "bench_support.h"
#include "fake_openai/fake_openai.h"

namespace {

using quillet::bench::percentile;

using Clock = std::chrono::steady_clock;
using quillet::testing::FakeOpenAi;

// Answers with an empty optional whichever provider is asked for, so the run needs no stored key;
// the curl command sends none either.
asio::awaitable<quillet::Result<std::optional<std::string>>> no_key(quillet::EndpointProvider) {
    co_return std::optional<std::string>();
}

// Describes a reply to the fake: the body under "json" and the wanted size under "padTo". The
// extra brace level around the choice matters, since nlohmann reads a list as an object only when
// every element is a pair starting with a string; here it makes `choices` an array of one object.
nlohmann::json completion(size_t pad_to) {
    nlohmann::json reply = {{"choices",
                             {{{"message", {{"role", "assistant"}, {"content", "fake reply"}}},
                               {"finish_reason", "stop"}}}}};
    return {{"json", reply}, {"padTo", pad_to}};
}

struct Figures {
    double p50;
    double p95;
};

Figures ours(FakeOpenAi& fake, int repeats) {
    quillet::Settings settings = quillet::default_settings();
    settings.ai_base_url = fake.origin() + "/v1";
    settings.ai_model = "fake-model";
    asio::thread_pool pool(1);
    std::vector<double> samples;
    for (int i = 0; i < repeats; ++i) {
        // Built anew each round because the request takes the messages by move, and built before
        // the clock starts.
        std::vector<quillet::json::JsonValue> messages = {quillet::json::JsonValue::object(
            {{"role", quillet::json::JsonValue::string("user")},
             {"content", quillet::json::JsonValue::string("hello")}})};
        auto start = Clock::now();
        // get() blocks until the coroutine on the pool thread has finished, so a sample spans the
        // whole exchange.
        auto outcome = asio::co_spawn(pool,
                                      quillet::request_chat_completion(
                                          settings, std::move(messages), std::nullopt,
                                          quillet::CompletionServices{&no_key}),
                                      asio::use_future)
                           .get();
        samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (!outcome) {
            std::fprintf(stderr, "completion failed: %s\n", outcome.error().message.c_str());
            std::exit(1);
        }
    }
    return {percentile(samples, 0.5), percentile(samples, 0.95)};
}

Figures curl_program(FakeOpenAi& fake, int repeats) {
    // The body holds no single quote, so the shell passes it on whole inside the quotes added
    // below.
    std::string body =
        R"({"max_tokens":2048,"messages":[{"content":"hello","role":"user"}],"model":"fake-model","stream":false})";
    // --noproxy '*' keeps the loopback request away from a proxy set in the environment.
    std::string command =
        "curl -s -o /dev/null --noproxy '*' -X POST -H "
        "'Content-Type: application/json' --data-raw '" +
        body + "' " + fake.origin() + "/v1/chat/completions";
    std::vector<double> samples;
    for (int i = 0; i < repeats; ++i) {
        // Each sample includes starting a shell and the curl process, while ours runs inside this
        // program; read the ratio with that in mind.
        auto start = Clock::now();
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "curl failed\n");
            std::exit(1);
        }
        samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    // With 50 repeats, percentile picks sorted index 25 for p50 and 47 for p95.
    return {percentile(samples, 0.5), percentile(samples, 0.95)};
}

}  // namespace

int main(int argc, char** argv) {
    int repeats = 50;
    // Words other than --repeats are passed over. A value that is not a number becomes 0 and is
    // raised to 1, so percentile gets at least one sample.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string_view(argv[i]) == "--repeats")
            repeats = std::max(1, std::atoi(argv[++i]));
    }
    FakeOpenAi fake;
    if (!fake.listening()) {
        std::fprintf(stderr, "the fake endpoint could not listen\n");
        return 1;
    }
    for (auto [label, size] : {std::pair{"1 KiB", size_t{1024}},
                               std::pair{"2 MiB", size_t{quillet::AI_RESPONSE_LIMIT_BYTES}}}) {
        // The hook stays set for both clients, so they are answered from the same description. It
        // captures `size` by copy and so does not depend on the loop variable.
        fake.set_reply_hook([size](const quillet::testing::FakeRequest&) {
            return std::optional<quillet::testing::FakeReply>(completion(size));
        });
        Figures mine = ours(fake, repeats);
        Figures peer = curl_program(fake, repeats);
        // A ratio below 1 means ours was quicker: 3 ms against 6 ms prints 0.50.
        std::printf(
            "%s reply, %d round trips: quillet p50 %.2f ms p95 %.2f ms; curl p50 %.2f ms "
            "p95 %.2f ms; ratio p50 %.2f p95 %.2f\n",
            label, repeats, mine.p50, mine.p95, peer.p50, peer.p95, mine.p50 / peer.p50,
            mine.p95 / peer.p95);
    }
    return 0;
}
