#include "net/oauth2_redirect_listener.h"

#include "net/credential.h"
#include "net/oauth2_pkce.h"

#include <cstring>

namespace xamo {

namespace {

constexpr std::size_t kMaxHead = 8192;

// Wipes the working copies of a request, which hold the authorization code.
struct WipedTexts {
    std::string* texts[4];
    ~WipedTexts() {
        for (std::string* text : texts) {
            if (!text->empty()) {
                WipeMemory(&(*text)[0], text->size());
            }
        }
    }
};

int SecondsUntil(std::uint64_t deadline) {
    const std::uint64_t now = platform::TickCountMilliseconds();
    if (now >= deadline) {
        return 0;
    }
    const std::uint64_t left = (deadline - now + 999) / 1000;
    return left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left);
}

} // namespace

bool OAuth2RedirectListener::Open() {
    platform::Ipv4Address loopback;
    loopback.octets[0] = 127;
    loopback.octets[3] = 1;
    std::uint16_t port = 0;
    if (!listener_.Listen(loopback, 0) || !listener_.LocalPort(port)) {
        listener_.Close();
        return false;
    }
    redirect_uri_ = "http://127.0.0.1:" + std::to_string(port) + kPath;
    return true;
}

bool OAuth2RedirectListener::ReadHead(platform::Socket& connection, std::uint64_t deadline,
                                      std::string& head) {
    head.clear();
    char chunk[1024];
    while (head.find("\r\n\r\n") == std::string::npos) {
        if (head.size() >= kMaxHead) {
            return false;
        }
        const int seconds = SecondsUntil(deadline);
        if (seconds <= 0 || connection.WaitReadable(seconds) != platform::SocketWait::Ready) {
            return false;
        }
        std::size_t got = 0;
        if (!connection.Receive(chunk, sizeof chunk, got) || got == 0) {
            return false;
        }
        head.append(chunk, got);
    }
    return true;
}

void OAuth2RedirectListener::Reply(platform::Socket& connection, const char* status,
                                   const char* text) {
    const std::string body = std::string("<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
                                         "<title>Sign-in</title></head><body><p>") +
                             text + "</p></body></html>";
    const std::string answer = std::string("HTTP/1.1 ") + status +
                               "\r\nContent-Type: text/html; charset=utf-8\r\n"
                               "Cache-Control: no-store\r\nConnection: close\r\n"
                               "Content-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n" + body;
    connection.Send(answer.data(), answer.size());
    connection.ShutdownSend();
}

OAuth2RedirectListener::Outcome OAuth2RedirectListener::Wait(std::uint64_t deadline,
                                                             const std::string& state,
                                                             std::string& code, std::string& error,
                                                             std::uint64_t request_wait) {
    for (;;) {
        const int seconds = SecondsUntil(deadline);
        if (seconds <= 0) {
            listener_.Close();
            return Outcome::TimedOut;
        }
        const platform::SocketWait wait = listener_.WaitReadable(seconds);
        if (wait == platform::SocketWait::TimedOut) {
            continue;
        }
        platform::Socket connection;
        if (wait != platform::SocketWait::Ready || !listener_.Accept(connection)) {
            listener_.Close();
            return Outcome::Failed;
        }
        const std::uint64_t request_deadline = platform::TickCountMilliseconds() + request_wait;
        std::string head;
        if (!ReadHead(connection, request_deadline < deadline ? request_deadline : deadline,
                      head)) {
            continue;
        }
        // "GET /xamo-oauth2?code=...&state=... HTTP/1.1"
        const std::size_t line_end = head.find("\r\n");
        std::string line = head.substr(0, line_end);
        const std::size_t space = line.find(' ');
        const std::size_t last = line.rfind(' ');
        std::string target = space != std::string::npos && last > space
                                 ? line.substr(space + 1, last - space - 1)
                                 : std::string();
        std::string query;
        WipedTexts wiped{{&line, &target, &query, &head}};
        const std::size_t query_at = target.find('?');
        const std::string path = target.substr(0, query_at);
        if (line.compare(0, 4, "GET ") != 0 || path != kPath) {
            Reply(connection, "404 Not Found", "Not found.");
            continue;
        }
        // The redirect: whatever it holds, no other request is taken.
        listener_.Close();
        if (query_at != std::string::npos) {
            query = target.substr(query_at + 1);
        }
        std::string got_state;
        if (!FindFormField(query, "state", got_state) || got_state != state) {
            Reply(connection, "400 Bad Request",
                  "The sign-in could not be completed: this answer is not for the sign-in in "
                  "progress.");
            return Outcome::BadState;
        }
        std::string description;
        if (FindFormField(query, "error", error)) {
            if (FindFormField(query, "error_description", description)) {
                error += ": " + description;
            }
            Reply(connection, "200 OK", "The sign-in was refused. You may close this window.");
            return Outcome::Refused;
        }
        if (!FindFormField(query, "code", code) || code.empty()) {
            Reply(connection, "400 Bad Request", "The sign-in answer holds no code.");
            return Outcome::Malformed;
        }
        Reply(connection, "200 OK",
              "Signed in. You may close this window and go back to the "
              "program.");
        return Outcome::Code;
    }
}

} // namespace xamo
