#include "net/proxy_exchange.h"

#include "codec/base64.h"
#include "core/field_text.h"
#include "net/protocol_trace.h"

#include <cstring>
#include <utility>

namespace xamo {

namespace {

constexpr unsigned char kSocksVersion = 5;
constexpr unsigned char kSocksLoginVersion = 1;
constexpr unsigned char kMethodNone = 0;
constexpr unsigned char kMethodLogin = 2;
constexpr unsigned char kMethodRefused = 0xFF;
constexpr unsigned char kAddressIpv4 = 1;
constexpr unsigned char kAddressName = 3;
constexpr unsigned char kAddressIpv6 = 4;

unsigned char Octet(const std::string& text, std::size_t index) {
    return static_cast<unsigned char>(text[index]);
}

// A dotted IPv4 address of four decimal parts, each 0 to 255 without leading zeros.
bool ParseIpv4(std::string_view text, unsigned char (&octets)[4]) {
    std::size_t part = 0;
    std::size_t i = 0;
    while (part < 4) {
        std::size_t digits = 0;
        unsigned value = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4) {
            value = value * 10 + static_cast<unsigned>(text[i] - '0');
            ++digits;
            ++i;
        }
        if (digits == 0 || digits > 3 || value > 255 || (digits > 1 && text[i - digits] == '0')) {
            return false;
        }
        octets[part++] = static_cast<unsigned char>(value);
        if (part < 4) {
            if (i >= text.size() || text[i] != '.') {
                return false;
            }
            ++i;
        }
    }
    return i == text.size();
}

int Hex(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// An IPv6 address (RFC 4291 section 2.2): eight groups, "::" once for a run of zero groups, a
// dotted IPv4 address in the last two groups' place.
bool ParseIpv6(std::string_view text, unsigned char (&octets)[16]) {
    unsigned char head[16] = {};
    unsigned char tail[16] = {};
    std::size_t head_length = 0;
    std::size_t tail_length = 0;
    bool compressed = false;
    if (text.size() >= 2 && text.substr(0, 2) == "::") {
        compressed = true;
        text.remove_prefix(2);
    } else if (!text.empty() && text.front() == ':') {
        return false;
    }
    while (!text.empty()) {
        unsigned char* out = compressed ? tail : head;
        std::size_t& length = compressed ? tail_length : head_length;
        const std::size_t end = text.find(':');
        const std::string_view group = text.substr(0, end);
        if (group.find('.') != std::string_view::npos) {
            unsigned char v4[4];
            if (end != std::string_view::npos || length + 4 > 16 || !ParseIpv4(group, v4)) {
                return false;
            }
            std::memcpy(out + length, v4, 4);
            length += 4;
            text = std::string_view();
            break;
        }
        if (group.empty() || group.size() > 4 || length + 2 > 16) {
            return false;
        }
        unsigned value = 0;
        for (char c : group) {
            const int digit = Hex(c);
            if (digit < 0) {
                return false;
            }
            value = value * 16 + static_cast<unsigned>(digit);
        }
        out[length++] = static_cast<unsigned char>(value >> 8);
        out[length++] = static_cast<unsigned char>(value & 0xFF);
        if (end == std::string_view::npos) {
            text = std::string_view();
            break;
        }
        text.remove_prefix(end + 1);
        if (!text.empty() && text.front() == ':') {
            if (compressed) {
                return false;
            }
            compressed = true;
            text.remove_prefix(1);
        } else if (text.empty()) {
            return false; // a trailing single colon
        }
    }
    if (compressed ? head_length + tail_length > 14 : head_length != 16) {
        return false;
    }
    std::memset(octets, 0, sizeof octets);
    std::memcpy(octets, head, head_length);
    std::memcpy(octets + 16 - tail_length, tail, tail_length);
    return true;
}

// Whether a host name can be put in a request as it stands: visible ASCII without the characters
// that delimit parts of a URL or a request line.
bool SendableHost(std::string_view host) {
    if (host.empty() || host.size() > 255) {
        return false;
    }
    for (char c : host) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F || std::strchr("/?#@[]\\\"<>", c) != nullptr) {
            return false;
        }
    }
    return true;
}

const char* SocksReplyMeaning(unsigned code) {
    switch (code) {
    case 1:
        return "general SOCKS server failure";
    case 2:
        return "connection not allowed by ruleset";
    case 3:
        return "network unreachable";
    case 4:
        return "host unreachable";
    case 5:
        return "connection refused";
    case 6:
        return "TTL expired";
    case 7:
        return "command not supported";
    case 8:
        return "address type not supported";
    default:
        return "unassigned code";
    }
}

bool IsTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    return c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// Field value octets: visible characters, spaces and tabs, obs-text.
bool IsValueText(std::string_view text) {
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t') || u == 0x7F) {
            return false;
        }
    }
    return true;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        x = x >= 'A' && x <= 'Z' ? static_cast<char>(x - 'A' + 'a') : x;
        y = y >= 'A' && y <= 'Z' ? static_cast<char>(y - 'A' + 'a') : y;
        if (x != y) {
            return false;
        }
    }
    return true;
}

std::string_view TrimmedValue(std::string_view value) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
    }
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
        value.remove_suffix(1);
    }
    return value;
}

void Wipe(std::string& text) {
    if (!text.empty()) {
        WipeMemory(&text[0], text.size());
    }
    text.clear();
}

} // namespace

ProxyExchange::ProxyExchange(const ProxyServer& proxy, std::string_view host, std::uint16_t port)
    : proxy_(proxy), port_(port) {
    try {
        host_.assign(host);
        const std::string port_text = std::to_string(port);
        if (proxy.kind == ProxyKind::Socks5) {
            unsigned char v6[16];
            if (!SendableHost(host) && !ParseIpv6(host, v6)) {
                Fail("the server's host name cannot be sent to the proxy");
                return;
            }
            const bool login = !proxy.user.IsNull();
            output_.push_back(static_cast<char>(kSocksVersion));
            output_.push_back(static_cast<char>(login ? 2 : 1));
            output_.push_back(static_cast<char>(kMethodNone));
            if (login) {
                output_.push_back(static_cast<char>(kMethodLogin));
            }
            trace_ = login ? "SOCKS5 greeting: no authentication or user/password"
                           : "SOCKS5 greeting: no authentication";
            step_ = Step::SocksMethod;
            need_ = 2;
            return;
        }
        if (proxy.kind != ProxyKind::HttpConnect) {
            Fail("no proxy to open a tunnel through");
            return;
        }
        unsigned char v6[16];
        const bool literal6 = ParseIpv6(host, v6);
        if (!literal6 && !SendableHost(host)) {
            Fail("the server's host name cannot be sent to the proxy");
            return;
        }
        const std::string authority = (literal6 ? "[" + host_ + "]" : host_) + ":" + port_text;
        const std::string head =
            "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
        output_ = head;
        trace_ = head;
        if (!proxy.user.IsNull()) {
            std::string pair(proxy.user.Chars(), proxy.user.Length());
            pair.push_back(':');
            if (!proxy.password.IsNull()) {
                pair.append(proxy.password.Chars(), proxy.password.Length());
            }
            FieldText encoded;
            const bool ok = EncodeBase64(encoded, pair.data(), pair.size(), true);
            Wipe(pair);
            if (!ok) {
                Fail("out of memory");
                return;
            }
            output_ += "Proxy-Authorization: Basic ";
            output_ += encoded.Chars();
            output_ += "\r\n";
            WipeMemory(encoded.Data(), std::strlen(encoded.Chars()));
            trace_ += std::string("Proxy-Authorization: Basic ") + ProtocolTrace::kMask + "\r\n";
        }
        output_ += "\r\n";
        trace_ += "\r\n";
        step_ = Step::HttpHead;
    } catch (...) {
        Wipe(output_);
        Fail("out of memory");
    }
}

ProxyExchange::~ProxyExchange() {
    Wipe(output_);
}

ProxyExchange::State ProxyExchange::Fail(std::string why, std::string reply) {
    Wipe(output_);
    state_ = State::Failed;
    step_ = Step::Finished;
    failure_ = std::move(why);
    reply_ = std::move(reply);
    return state_;
}

void ProxyExchange::TakeOutput(std::string& out) {
    Wipe(out);
    out.swap(output_);
}

std::size_t ProxyExchange::Wanted() const noexcept {
    if (state_ != State::Working) {
        return 0;
    }
    if (step_ != Step::HttpHead) {
        return need_ > input_.size() ? need_ - input_.size() : 0;
    }
    // The fewest octets that can complete the empty line: none past it is ever asked for.
    static constexpr char kEnd[] = "\r\n\r\n";
    std::size_t matched = 0;
    for (std::size_t k = 3; k > 0; --k) {
        if (input_.size() >= k && input_.compare(input_.size() - k, k, kEnd, k) == 0) {
            matched = k;
            break;
        }
    }
    return 4 - matched;
}

void ProxyExchange::Closed() {
    if (state_ == State::Working) {
        Fail("the proxy closed the connection during its handshake",
             "the proxy closed the connection");
    }
}

ProxyExchange::State ProxyExchange::Feed(const char* data, std::size_t length) {
    if (state_ != State::Working) {
        return state_;
    }
    try {
        input_.append(data, length);
        if (step_ == Step::HttpHead) {
            StepHttp();
        } else {
            StepSocks();
        }
    } catch (...) {
        Fail("out of memory");
    }
    return state_;
}

void ProxyExchange::SendSocksRequest() {
    output_.push_back(static_cast<char>(kSocksVersion));
    output_.push_back(1); // CONNECT
    output_.push_back(0);
    unsigned char v4[4];
    unsigned char v6[16];
    if (ParseIpv4(host_, v4)) {
        output_.push_back(static_cast<char>(kAddressIpv4));
        output_.append(reinterpret_cast<const char*>(v4), 4);
    } else if (ParseIpv6(host_, v6)) {
        output_.push_back(static_cast<char>(kAddressIpv6));
        output_.append(reinterpret_cast<const char*>(v6), 16);
    } else {
        output_.push_back(static_cast<char>(kAddressName));
        output_.push_back(static_cast<char>(host_.size()));
        output_ += host_;
    }
    output_.push_back(static_cast<char>(port_ >> 8));
    output_.push_back(static_cast<char>(port_ & 0xFF));
    trace_ = "SOCKS5 CONNECT " + host_ + " port " + std::to_string(port_);
    step_ = Step::SocksReply;
    need_ = 5;
}

void ProxyExchange::StepSocks() {
    switch (step_) {
    case Step::SocksMethod: {
        if (input_.size() < need_) {
            return;
        }
        const unsigned version = Octet(input_, 0);
        const unsigned method = Octet(input_, 1);
        input_.clear();
        if (version != kSocksVersion) {
            Fail("the proxy does not speak SOCKS5",
                 "SOCKS version " + std::to_string(version) + " in the method selection");
            return;
        }
        if (method == kMethodNone) {
            SendSocksRequest();
            return;
        }
        if (method == kMethodLogin && !proxy_.user.IsNull()) {
            const std::size_t user = proxy_.user.Length();
            const std::size_t password = proxy_.password.IsNull() ? 0 : proxy_.password.Length();
            output_.push_back(static_cast<char>(kSocksLoginVersion));
            output_.push_back(static_cast<char>(user));
            output_.append(proxy_.user.Chars(), user);
            output_.push_back(static_cast<char>(password));
            if (password > 0) {
                output_.append(proxy_.password.Chars(), password);
            }
            trace_ = std::string("SOCKS5 user/password login ") + ProtocolTrace::kMask;
            step_ = Step::SocksLogin;
            need_ = 2;
            return;
        }
        Fail(method == kMethodRefused ? "the proxy accepts none of the offered methods"
                                      : "the proxy chose a method that was not offered",
             "SOCKS5 method " + std::to_string(method) +
                 (method == kMethodRefused ? ": no acceptable methods" : ": not offered"));
        return;
    }
    case Step::SocksLogin: {
        if (input_.size() < need_) {
            return;
        }
        const unsigned version = Octet(input_, 0);
        const unsigned status = Octet(input_, 1);
        input_.clear();
        if (version != kSocksLoginVersion) {
            Fail("the proxy's login answer is of an unknown version",
                 "SOCKS5 login answer version " + std::to_string(version));
            return;
        }
        if (status != 0) {
            Fail("the proxy refused the user name or password",
                 "SOCKS5 login status " + std::to_string(status) + ": refused");
            return;
        }
        SendSocksRequest();
        return;
    }
    case Step::SocksReply: {
        // The version and the reply code decide as soon as they are in.
        if (input_.size() >= 1 && Octet(input_, 0) != kSocksVersion) {
            Fail("the proxy's reply is not SOCKS5",
                 "SOCKS version " + std::to_string(Octet(input_, 0)) + " in the reply");
            return;
        }
        if (input_.size() >= 2 && Octet(input_, 1) != 0) {
            const unsigned code = Octet(input_, 1);
            Fail("the proxy did not connect to the server",
                 "SOCKS5 reply " + std::to_string(code) + ": " + SocksReplyMeaning(code));
            return;
        }
        if (input_.size() < need_) {
            return;
        }
        const unsigned type = Octet(input_, 3);
        std::size_t rest = 0;
        if (type == kAddressIpv4) {
            rest = 4 - 1 + 2;
        } else if (type == kAddressIpv6) {
            rest = 16 - 1 + 2;
        } else if (type == kAddressName) {
            rest = Octet(input_, 4) + 2;
        } else {
            Fail("the proxy's reply has an unknown address type",
                 "SOCKS5 reply 0 with address type " + std::to_string(type));
            return;
        }
        need_ += rest;
        step_ = Step::SocksAddress;
        return;
    }
    case Step::SocksAddress:
        if (input_.size() < need_) {
            return;
        }
        reply_ = "SOCKS5 reply 0: succeeded";
        state_ = State::Done;
        step_ = Step::Finished;
        return;
    default:
        return;
    }
}

void ProxyExchange::StepHttp() {
    const std::size_t end = input_.find("\r\n\r\n");
    if (end == std::string::npos) {
        if (input_.size() >= kMaxResponseHead) {
            Fail("the proxy's response head is too long");
        }
        return;
    }
    std::string_view head(input_.data(), end + 2);
    // Line by line: CR LF ends each, and a lone CR or LF, or a NUL, is malformed.
    std::size_t line_end = head.find("\r\n");
    const std::string_view status = head.substr(0, line_end);
    const auto malformed = [&](const char* why) { Fail(why, std::string(status.substr(0, 200))); };
    if (status.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
        malformed("the proxy's status line is malformed");
        return;
    }
    // HTTP-version SP status-code [SP reason-phrase]
    if (status.size() < 12 || status.substr(0, 7) != "HTTP/1." || status[7] < '0' ||
        status[7] > '9' || status[8] != ' ' || status[9] < '1' || status[9] > '5' ||
        status[10] < '0' || status[10] > '9' || status[11] < '0' || status[11] > '9' ||
        (status.size() > 12 && status[12] != ' ') || !IsValueText(status)) {
        malformed("the proxy's status line is malformed");
        return;
    }
    const bool success = status[9] == '2';
    bool body = false;
    std::size_t at = line_end + 2;
    while (at < head.size()) {
        line_end = head.find("\r\n", at);
        const std::string_view line = head.substr(at, line_end - at);
        at = line_end + 2;
        const std::size_t colon = line.find(':');
        if (colon == 0 || colon == std::string_view::npos) {
            malformed("the proxy's response has a malformed header line");
            return;
        }
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = line.substr(colon + 1);
        for (char c : name) {
            if (!IsTokenChar(c)) {
                malformed("the proxy's response has a malformed header line");
                return;
            }
        }
        if (!IsValueText(value)) {
            malformed("the proxy's response has a malformed header line");
            return;
        }
        if (EqualsNoCase(name, "Transfer-Encoding")) {
            body = true;
        } else if (EqualsNoCase(name, "Content-Length")) {
            const std::string_view length = TrimmedValue(value);
            if (length.empty() || length.find_first_not_of('0') != std::string_view::npos) {
                body = true; // not a plain 0: a body, or a length that cannot be read
            }
        }
    }
    if (!success) {
        Fail("the proxy refused the tunnel", std::string(status));
        return;
    }
    if (body) {
        Fail("the proxy's successful response announces a body", std::string(status));
        return;
    }
    reply_.assign(status);
    state_ = State::Done;
    step_ = Step::Finished;
}

} // namespace xamo
