// Proxy URLs, the exemption lists of curl's no_proxy and of Windows, the Windows proxy list, and
// which proxy the system's settings give for a host.
#include "net/proxy_setting.h"

#include <gtest/gtest.h>

#include <string>

namespace xamo {
namespace {

std::string Chars(const Credential& credential) {
    return credential.IsNull() ? "(null)" : std::string(credential.Chars(), credential.Length());
}

TEST(ProxyUrl, ReadsEveryPartOfTheAcceptedForms) {
    struct Case {
        const char* url;
        ProxyKind kind;
        const char* host;
        std::uint16_t port;
        const char* user;
        const char* password;
    };
    const Case cases[] = {
        {"socks5://proxy.test:1081", ProxyKind::Socks5, "proxy.test", 1081, "(null)", "(null)"},
        {"SOCKS5H://proxy.test", ProxyKind::Socks5, "proxy.test", 1080, "(null)", "(null)"},
        {"http://10.0.0.1:3128/", ProxyKind::HttpConnect, "10.0.0.1", 3128, "(null)", "(null)"},
        {"Http://[::1]:8080", ProxyKind::HttpConnect, "::1", 8080, "(null)", "(null)"},
        {"http://[2001:db8::1]", ProxyKind::HttpConnect, "2001:db8::1", 1080, "(null)", "(null)"},
        {"socks5://al%69ce:p%40ss:w@proxy.test:1", ProxyKind::Socks5, "proxy.test", 1, "alice",
         "p@ss:w"},
        {"socks5://bob@p:65535", ProxyKind::Socks5, "p", 65535, "bob", ""},
        {"http://bob:@p:80", ProxyKind::HttpConnect, "p", 80, "bob", ""},
        {"http://a:b@c@p:80", ProxyKind::HttpConnect, "p", 80, "a", "b@c"},
    };
    for (const Case& c : cases) {
        ProxyServer server;
        ASSERT_TRUE(ParseProxyUrl(c.url, false, server)) << c.url;
        EXPECT_EQ(server.kind, c.kind) << c.url;
        EXPECT_EQ(server.host, c.host) << c.url;
        EXPECT_EQ(server.port, c.port) << c.url;
        EXPECT_EQ(Chars(server.user), c.user) << c.url;
        EXPECT_EQ(Chars(server.password), c.password) << c.url;
    }
}

TEST(ProxyUrl, RefusesEverythingElse) {
    const std::string long_user(256, 'u');
    const std::string cases[] = {
        "proxy.test:1080", // a scheme is required of the export
        "socks4://proxy.test:1080",
        "https://proxy.test:443",
        "ftp://proxy.test",
        "socks5://",
        "socks5://:1080",
        "socks5://proxy.test:0",
        "socks5://proxy.test:65536",
        "socks5://proxy.test:80a",
        "socks5://proxy.test:",
        "http://proxy.test/path",
        "http://proxy.test:80/x",
        "http://[::1:80",
        "http://[::1]x",
        "http://[zz]:80",
        "http://pro xy:80",
        "http://@proxy:80",
        "http://:pw@proxy:80",
        "http://a%4@proxy:80",
        "http://a%00b@proxy:80",
        "http://" + long_user + ":pw@proxy:80",
    };
    for (const std::string& url : cases) {
        ProxyServer server;
        EXPECT_FALSE(ParseProxyUrl(url, false, server)) << url;
        EXPECT_EQ(server.kind, ProxyKind::Direct) << url;
        EXPECT_TRUE(server.user.IsNull()) << url;
    }
}

TEST(ProxyUrl, WithoutSchemeIsAnHttpProxyWhereTheSchemeIsOptional) {
    ProxyServer server;
    ASSERT_TRUE(ParseProxyUrl("proxy.test:3128", true, server));
    EXPECT_EQ(server.kind, ProxyKind::HttpConnect);
    EXPECT_EQ(server.port, 3128);
}

TEST(NoProxyList, ExemptsHostsAsCurlDoes) {
    struct Case {
        const char* list;
        const char* host;
        bool exempt;
    };
    const Case cases[] = {
        {"*", "anything.test", true},
        {"example.org", "example.org", true},
        {"example.org", "mail.example.org", true},
        {"example.org", "EXAMPLE.ORG.", true},
        {".example.org", "mail.example.org", true},
        {".example.org", "example.org", true},
        {"example.org", "badexample.org", false},
        {"example.org", "example.org.evil", false},
        {"localhost, 127.0.0.1 ,  .corp.test", "127.0.0.1", true},
        {"localhost, 127.0.0.1 ,  .corp.test", "x.corp.test", true},
        {"localhost, 127.0.0.1 ,  .corp.test", "mail.test", false},
        {"[::1]", "::1", true},
        {"", "mail.test", false},
        {",,", "mail.test", false},
        {"*.example.org", "mail.example.org", false}, // curl takes no wildcards but "*" alone
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExemptByNoProxy(c.list, c.host), c.exempt) << c.list << " / " << c.host;
    }
}

TEST(BypassList, ExemptsHostsAsWindowsDoes) {
    struct Case {
        const char* list;
        const char* host;
        bool exempt;
    };
    const Case cases[] = {
        {"<local>", "intranet", true},
        {"<local>", "mail.example.org", false},
        {"*.example.org", "mail.example.org", true},
        {"*.example.org", "example.org", false},
        {"*.example.org;10.*", "10.1.2.3", true},
        {"mail.test other.test", "OTHER.test", true},
        {"mail.test", "mail.test.evil", false},
        {"m*l.te*t", "mail.test", true},
        {"", "mail.test", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExemptByBypassList(c.list, c.host), c.exempt) << c.list << " / " << c.host;
    }
}

TEST(WindowsProxyList, ChoosesTheServerForATunnel) {
    struct Case {
        const char* list;
        bool found;
        ProxyKind kind;
        const char* host;
        std::uint16_t port;
    };
    const Case cases[] = {
        {"proxy.test:8080", true, ProxyKind::HttpConnect, "proxy.test", 8080},
        {"http://proxy.test:8080", true, ProxyKind::HttpConnect, "proxy.test", 8080},
        {"http=web:80;https=secure:8443;socks=sock:1081", true, ProxyKind::HttpConnect, "secure",
         8443},
        {"http=web:80;socks=sock:1081", true, ProxyKind::Socks5, "sock", 1081},
        {"http=web:80;ftp=f:21", false, ProxyKind::Direct, "", 0},
        {"", false, ProxyKind::Direct, "", 0},
    };
    for (const Case& c : cases) {
        ProxyServer server;
        EXPECT_EQ(ParseWindowsProxyList(c.list, server), c.found) << c.list;
        EXPECT_EQ(server.kind, c.kind) << c.list;
        EXPECT_EQ(server.host, c.host) << c.list;
        EXPECT_EQ(server.port, c.port) << c.list;
    }
}

TEST(SystemProxy, TheSettingsGiveAProxyOrADirectConnectionForEachHost) {
    using Style = platform::SystemProxySettings::Style;
    struct Case {
        Style style;
        const char* proxy;
        const char* bypass;
        const char* host;
        bool usable;
        ProxyKind kind;
    };
    const Case cases[] = {
        {Style::Environment, "", "", "mail.test", true, ProxyKind::Direct},
        {Style::Environment, "socks5h://p:1080", "", "mail.test", true, ProxyKind::Socks5},
        {Style::Environment, "p:3128", "", "mail.test", true, ProxyKind::HttpConnect},
        {Style::Environment, "  http://p:3128  ", "", "mail.test", true, ProxyKind::HttpConnect},
        {Style::Environment, "socks5://p:1080", "mail.test", "mail.test", true, ProxyKind::Direct},
        {Style::Environment, "socks4://p:1080", "", "mail.test", false, ProxyKind::Direct},
        {Style::Environment, "socks4://p:1080", "*", "mail.test", true, ProxyKind::Direct},
        {Style::Windows, "", "", "mail.test", true, ProxyKind::Direct},
        {Style::Windows, "p:8080", "", "mail.test", true, ProxyKind::HttpConnect},
        {Style::Windows, "p:8080", "<local>", "intranet", true, ProxyKind::Direct},
        {Style::Windows, "ftp=f:21", "", "mail.test", false, ProxyKind::Direct},
    };
    for (const Case& c : cases) {
        platform::SystemProxySettings settings;
        settings.style = c.style;
        settings.proxy = c.proxy;
        settings.bypass = c.bypass;
        ProxyServer server;
        std::string problem;
        EXPECT_EQ(ProxySetting::ServerFromSystem(settings, c.host, server, problem), c.usable)
            << c.proxy;
        EXPECT_EQ(server.kind, c.kind) << c.proxy;
        EXPECT_EQ(problem.empty(), c.usable) << c.proxy;
    }
}

TEST(ProxySettingText, NamesDirectSystemOrAUrlAndChangesNothingOnARefusal) {
    ProxySetting setting;
    bool out_of_memory = true;
    EXPECT_TRUE(setting.Set("socks5://u:p@proxy.test:1080", out_of_memory));
    EXPECT_FALSE(out_of_memory);
    EXPECT_EQ(setting.GetMode(), ProxySetting::Mode::Fixed);
    EXPECT_FALSE(setting.Set("socks4://proxy.test", out_of_memory));
    EXPECT_FALSE(out_of_memory);
    EXPECT_EQ(setting.GetMode(), ProxySetting::Mode::Fixed);
    ProxyServer scratch;
    const ProxyServer* server = nullptr;
    std::string problem;
    ASSERT_TRUE(setting.ServerFor("mail.test", scratch, server, problem));
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->host, "proxy.test");
    EXPECT_EQ(Chars(server->password), "p");
    EXPECT_TRUE(setting.Set("SYSTEM", out_of_memory));
    EXPECT_EQ(setting.GetMode(), ProxySetting::Mode::System);
    for (const char* direct : {"none", "NONE", "", static_cast<const char*>(nullptr)}) {
        EXPECT_TRUE(setting.Set(direct, out_of_memory));
        EXPECT_EQ(setting.GetMode(), ProxySetting::Mode::Direct);
        ASSERT_TRUE(setting.ServerFor("mail.test", scratch, server, problem));
        EXPECT_EQ(server, nullptr);
    }
}

} // namespace
} // namespace xamo
