// A scripted server for the session tests: it listens on 127.0.0.1 at a free port and plays one
// dialogue, written as a function of a Peer, on a thread of its own. Everything it receives is
// kept, so a test can check the exact octets the client sent.
#pragma once

#include "platform/platform.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace xamo::test {

// One accepted connection as the script sees it.
class Peer {
public:
    // Waits this long at most for anything the client is expected to send.
    static constexpr int kPatienceSeconds = 5;

    explicit Peer(platform::Socket& listener) : listener_(listener) {}

    // Accepts the next connection (the first one is accepted before the script starts).
    bool Accept() {
        socket_.Close();
        buffer_.clear();
        if (listener_.WaitReadable(kPatienceSeconds) != platform::SocketWait::Ready) {
            return false;
        }
        return listener_.Accept(socket_);
    }

    void Send(const std::string& text) { socket_.Send(text.data(), text.size()); }
    // Sends the pieces one by one with a pause in between, so that they arrive as separate blocks.
    void SendPieces(std::initializer_list<std::string> pieces, int pause_ms = 60) {
        bool first = true;
        for (const std::string& piece : pieces) {
            if (!first) {
                Pause(pause_ms);
            }
            first = false;
            Send(piece);
        }
    }
    static void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

    // Reads until `terminator` has arrived and returns everything up to and including it, or
    // whatever came before the client closed or went quiet.
    std::string ReadUntil(const std::string& terminator) {
        for (;;) {
            std::size_t found = buffer_.find(terminator);
            if (found != std::string::npos) {
                std::string text = buffer_.substr(0, found + terminator.size());
                buffer_.erase(0, found + terminator.size());
                return text;
            }
            if (!Fill()) {
                std::string text;
                text.swap(buffer_);
                return text;
            }
        }
    }
    std::string ReadLine() { return ReadUntil("\r\n"); }
    // Reads exactly `count` octets (fewer if the client closes or goes quiet).
    std::string ReadCount(std::size_t count) {
        while (buffer_.size() < count && Fill()) {
        }
        std::string text = buffer_.substr(0, count);
        buffer_.erase(0, text.size());
        return text;
    }
    // Waits until the client closes the connection; returns what it sent meanwhile.
    std::string ReadToClose() {
        while (Fill()) {
        }
        std::string text;
        text.swap(buffer_);
        return text;
    }
    void Close() { socket_.Close(); }

private:
    bool Fill() {
        if (socket_.WaitReadable(kPatienceSeconds) != platform::SocketWait::Ready) {
            return false;
        }
        char block[65536];
        std::size_t got = 0;
        if (!socket_.Receive(block, sizeof block, got) || got == 0) {
            return false;
        }
        buffer_.append(block, got);
        return true;
    }

    platform::Socket& listener_;
    platform::Socket socket_;
    std::string buffer_;
};

class ScriptedServer {
public:
    using Script = std::function<void(Peer&)>;

    explicit ScriptedServer(Script script) {
        started_ = platform::SocketStartup();
        platform::Ipv4Address loopback;
        platform::ParseDottedAddress("127.0.0.1", loopback);
        if (!listener_.Listen(loopback, 0) || !listener_.LocalPort(port_)) {
            port_ = 0;
            return;
        }
        thread_ = std::thread([this, script = std::move(script)] {
            Peer peer(listener_);
            if (peer.Accept()) {
                script(peer);
            }
        });
    }
    ~ScriptedServer() {
        Finish();
        listener_.Close();
        if (started_) {
            platform::SocketCleanup();
        }
    }
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    std::uint16_t Port() const { return port_; }
    // Waits for the script to end; what it recorded may be read afterwards.
    void Finish() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }

private:
    bool started_ = false;
    platform::Socket listener_;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

// Elapsed wall time of a piece of code, in milliseconds.
template <class Body> long long MillisecondsOf(Body&& body) {
    auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

} // namespace xamo::test
