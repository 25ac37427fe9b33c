// What the tests against the local mail servers share: their settings from the environment
// (tests/servers/start_servers.sh exports them), host paths under wine, whole files, and owning
// wrappers over the library's handles. Only the public interface is used.
#pragma once

#include "xamoemail.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace xamo_servers {

namespace fs = std::filesystem;

struct ServerSettings {
    std::string host;
    int32_t smtp_port = 0;
    int32_t pop3_port = 0; // 0 when XAMO_POP3_PORT is not set
    int32_t imap_port = 0; // 0 when XAMO_IMAP_PORT is not set
    std::string user;
    std::string password;
    std::string address;
    fs::path maildir;
};

// A Unix path as the test program sees it: under wine the Unix root is drive Z:.
inline fs::path HostPath(const std::string& unix_path) {
#ifdef _WIN32
    if (!unix_path.empty() && unix_path[0] == '/')
        return fs::path("Z:" + unix_path);
#endif
    return fs::path(unix_path);
}

// XAMO_SERVER_HOST, XAMO_SMTP_PORT, XAMO_TEST_USER, XAMO_TEST_PASSWORD, XAMO_TEST_ADDRESS and
// XAMO_MAILDIR, all required, and the POP3 and IMAP ports where given. False when one is missing.
inline bool ReadServerSettings(ServerSettings& s) {
    const char* names[] = {"XAMO_SERVER_HOST",   "XAMO_SMTP_PORT",    "XAMO_TEST_USER",
                           "XAMO_TEST_PASSWORD", "XAMO_TEST_ADDRESS", "XAMO_MAILDIR"};
    std::string values[6];
    for (int i = 0; i < 6; ++i) {
        const char* v = std::getenv(names[i]);
        if (v == nullptr || *v == '\0')
            return false;
        values[i] = v;
    }
    const auto port = [](const char* name) {
        const char* v = std::getenv(name);
        return v == nullptr ? 0 : std::atoi(v);
    };
    s.host = values[0];
    s.smtp_port = std::atoi(values[1].c_str());
    s.pop3_port = port("XAMO_POP3_PORT");
    s.imap_port = port("XAMO_IMAP_PORT");
    s.user = values[2];
    s.password = values[3];
    s.address = values[4];
    s.maildir = HostPath(values[5]);
    return s.smtp_port > 0;
}

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Maildir files keep LF line ends; the servers serve them with CR LF.
inline std::string LfToCrLf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

struct MessageDeleter {
    void operator()(XamoMessageHandle* m) const { Xamo_EmailFreeMessage(&m); }
};
using Message = std::unique_ptr<XamoMessageHandle, MessageDeleter>;

struct SmtpDeleter {
    void operator()(XamoSession* s) const { Xamo_EmailDestroySmtpSession(&s); }
};
using SmtpSession = std::unique_ptr<XamoSession, SmtpDeleter>;

struct Pop3Deleter {
    void operator()(XamoSession* s) const { Xamo_EmailDestroyPop3Session(&s); }
};
using Pop3Session = std::unique_ptr<XamoSession, Pop3Deleter>;

struct ImapDeleter {
    void operator()(XamoSession* s) const { Xamo_EmailDestroyImapSession(&s); }
};
using ImapSession = std::unique_ptr<XamoSession, ImapDeleter>;

} // namespace xamo_servers
