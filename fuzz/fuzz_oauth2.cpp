// Plays arbitrary authorization server answers to the OAuth 2.0 client: the first octet picks
// the flow (refresh, device sign-in, code exchange) and the answer's status, the rest are answer
// bodies separated by NUL octets. Also reads the input as a redirect's query. No answer may crash
// the client or make it read or write out of bounds.
#include "net/oauth2_client.h"
#include "net/oauth2_pkce.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using namespace xamo;

namespace {

class Answers final : public OAuth2Transport {
public:
    Answers(std::vector<std::string> bodies, long status)
        : bodies_(std::move(bodies)), status_(status) {}
    platform::HttpOutcome PostForm(const platform::HttpSettings&, const std::string&,
                                   const std::string&, platform::HttpResponse& response,
                                   std::string&) override {
        if (next_ >= bodies_.size()) {
            return platform::HttpOutcome::Failed;
        }
        response.status = status_;
        response.body = bodies_[next_++];
        return platform::HttpOutcome::Done;
    }

private:
    std::vector<std::string> bodies_;
    long status_;
    std::size_t next_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string value;
    FindFormField(input, "code", value);
    FindFormField(input, "state", value);

    std::vector<std::string> bodies;
    std::size_t at = 0;
    while (at <= input.size() && bodies.size() < 8) {
        std::size_t end = input.find('\0', at);
        if (end == std::string_view::npos) {
            end = input.size();
        }
        bodies.emplace_back(input.substr(at, end - at));
        at = end + 1;
    }
    OAuth2Client client;
    client.Configure(nullptr, "fuzz", (data[0] & 8) != 0 ? "secret" : nullptr, "mail");
    client.SetEndpoints("https://a.test/auth", "https://a.test/token", "https://a.test/device");
    client.SetTransport(std::make_unique<Answers>(std::move(bodies), (data[0] & 4) ? 400 : 200));
    std::int64_t now = 1000;
    client.SetClock([&now] { return now; });
    client.SetSleeper([&now](int seconds) { now += seconds; });
    Credential token;
    switch (data[0] % 3) {
    case 0:
        client.SetTokens(nullptr, 0, "refresh");
        client.AccessToken(token);
        break;
    case 1:
        client.SignInDevice([](const std::string&, const std::string&, int) { return true; });
        break;
    default: {
        Credential verifier;
        verifier.Set("verifier");
        client.ExchangeCode("code", verifier, "http://127.0.0.1:1/x");
        break;
    }
    }
    return 0;
}
