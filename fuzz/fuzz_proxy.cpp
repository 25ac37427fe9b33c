// Plays arbitrary proxy answers to both tunnel handshakes, and reads the input as a proxy URL and
// as exemption and Windows proxy lists: the first octet picks the kind, whether credentials are
// given and the size of the pieces the answer arrives in. No answer may make the exchange read
// or write out of bounds, ask for no octets while still working, or take more than it asked for.
#include "net/proxy_exchange.h"
#include "net/proxy_setting.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace xamo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    ProxyServer parsed;
    ParseProxyUrl(input, (data[0] & 1) != 0, parsed);
    ExemptByNoProxy(input, "mail.example.org");
    ExemptByBypassList(input, "mail.example.org");
    ParseWindowsProxyList(input, parsed);

    ProxyServer proxy;
    proxy.kind = (data[0] & 1) != 0 ? ProxyKind::Socks5 : ProxyKind::HttpConnect;
    proxy.host = "proxy.test";
    proxy.port = 1080;
    if ((data[0] & 2) != 0) {
        proxy.user.Set("user");
        proxy.password.Set("password");
    }
    const std::size_t piece = 1 + (data[0] >> 2);
    ProxyExchange exchange(proxy, (data[0] & 0x80) != 0 ? "::1" : "mail.example.org", 25);
    std::string out;
    std::size_t at = 0;
    while (exchange.GetState() == ProxyExchange::State::Working) {
        exchange.TakeOutput(out);
        const std::size_t wanted = exchange.Wanted();
        if (wanted == 0) {
            std::abort();
        }
        if (at == input.size()) {
            exchange.Closed();
            break;
        }
        const std::size_t count = std::min({wanted, piece, input.size() - at});
        exchange.Feed(input.data() + at, count);
        at += count;
    }
    return 0;
}
