// Windows Sockets 1.1 behind the platform socket interface.
#include "platform/platform.h"

// winsock2.h must come before windows.h.
#include <winsock2.h>

#include <windows.h>

#include <cstring>

namespace xamo::platform {

namespace {

SOCKET AsSocket(std::intptr_t handle) {
    return static_cast<SOCKET>(handle);
}

sockaddr_in MakeAddress(const Ipv4Address& address, std::uint16_t port) {
    sockaddr_in target;
    std::memset(&target, 0, sizeof target);
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    std::memcpy(&target.sin_addr, address.octets, 4);
    return target;
}

SocketWait Wait(std::intptr_t handle, bool for_reading, int seconds) {
    if (handle == -1) {
        return SocketWait::Failed;
    }
    fd_set set;
    FD_ZERO(&set);
    FD_SET(AsSocket(handle), &set);
    fd_set errors;
    FD_ZERO(&errors);
    FD_SET(AsSocket(handle), &errors);
    timeval limit;
    limit.tv_sec = seconds;
    limit.tv_usec = 0;
    int result = ::select(0, for_reading ? &set : nullptr, for_reading ? nullptr : &set, &errors,
                          seconds < 0 ? nullptr : &limit);
    if (result == SOCKET_ERROR) {
        return SocketWait::Failed;
    }
    if (result == 0) {
        return SocketWait::TimedOut;
    }
    // A socket in error is reported as ready: the following receive or send tells what happened.
    return SocketWait::Ready;
}

} // namespace

bool SocketStartup() {
    WSADATA data;
    if (::WSAStartup(MAKEWORD(1, 1), &data) != 0) {
        return false;
    }
    if (data.wVersion != MAKEWORD(1, 1)) {
        ::WSACleanup();
        return false;
    }
    return true;
}

void SocketCleanup() {
    ::WSACleanup();
}

bool ParseDottedAddress(const char* text, Ipv4Address& address) {
    if (text == nullptr || *text == '\0') {
        return false;
    }
    unsigned long parsed = ::inet_addr(text);
    if (parsed == INADDR_NONE && std::strcmp(text, "255.255.255.255") != 0) {
        return false;
    }
    std::memcpy(address.octets, &parsed, 4);
    return true;
}

bool ResolveHostName(const char* name, Ipv4Address& address) {
    if (name == nullptr || *name == '\0') {
        return false;
    }
    hostent* host = ::gethostbyname(name);
    if (host == nullptr || host->h_addrtype != AF_INET || host->h_length != 4 ||
        host->h_addr_list == nullptr || host->h_addr_list[0] == nullptr) {
        return false;
    }
    std::memcpy(address.octets, host->h_addr_list[0], 4);
    return true;
}

bool OfficialHostName(const char* name, std::string& official) {
    if (name == nullptr || *name == '\0') {
        return false;
    }
    hostent* host = ::gethostbyname(name);
    if (host == nullptr || host->h_name == nullptr) {
        return false;
    }
    official = host->h_name;
    return !official.empty();
}

bool Socket::Create() {
    Close();
    SOCKET created = ::socket(AF_INET, SOCK_STREAM, 0);
    if (created == INVALID_SOCKET) {
        return false;
    }
    handle_ = static_cast<std::intptr_t>(created);
    return true;
}

bool Socket::Close() {
    if (handle_ == kInvalid) {
        return true;
    }
    if (::closesocket(AsSocket(handle_)) != 0) {
        return false;
    }
    handle_ = kInvalid;
    return true;
}

bool Socket::Connect(const Ipv4Address& address, std::uint16_t port) {
    if (handle_ == kInvalid) {
        return false;
    }
    sockaddr_in target = MakeAddress(address, port);
    return ::connect(AsSocket(handle_), reinterpret_cast<const sockaddr*>(&target),
                     sizeof target) == 0;
}

bool Socket::Send(const void* data, std::size_t length) {
    if (handle_ == kInvalid) {
        return false;
    }
    const char* next = static_cast<const char*>(data);
    while (length > 0) {
        int piece = length > 0x40000000 ? 0x40000000 : static_cast<int>(length);
        int sent = ::send(AsSocket(handle_), next, piece, 0);
        if (sent == SOCKET_ERROR || sent <= 0) {
            return false;
        }
        next += sent;
        length -= static_cast<std::size_t>(sent);
    }
    return true;
}

bool Socket::Receive(void* buffer, std::size_t capacity, std::size_t& got) {
    got = 0;
    if (handle_ == kInvalid) {
        return false;
    }
    int piece = capacity > 0x40000000 ? 0x40000000 : static_cast<int>(capacity);
    int received = ::recv(AsSocket(handle_), static_cast<char*>(buffer), piece, 0);
    if (received == SOCKET_ERROR) {
        return false;
    }
    got = static_cast<std::size_t>(received);
    return true;
}

SocketWait Socket::WaitReadable(int seconds) {
    return Wait(handle_, true, seconds);
}

SocketWait Socket::WaitWritable(int seconds) {
    return Wait(handle_, false, seconds);
}

bool Socket::Listen(const Ipv4Address& address, std::uint16_t port) {
    if (!Create()) {
        return false;
    }
    sockaddr_in local = MakeAddress(address, port);
    if (::bind(AsSocket(handle_), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::listen(AsSocket(handle_), 8) != 0) {
        Close();
        return false;
    }
    return true;
}

bool Socket::LocalPort(std::uint16_t& port) const {
    sockaddr_in local;
    int size = sizeof local;
    if (handle_ == kInvalid ||
        ::getsockname(AsSocket(handle_), reinterpret_cast<sockaddr*>(&local), &size) != 0) {
        return false;
    }
    port = ntohs(local.sin_port);
    return true;
}

bool Socket::Accept(Socket& connection) {
    if (handle_ == kInvalid) {
        return false;
    }
    SOCKET accepted = ::accept(AsSocket(handle_), nullptr, nullptr);
    if (accepted == INVALID_SOCKET) {
        return false;
    }
    connection.Close();
    connection.handle_ = static_cast<std::intptr_t>(accepted);
    return true;
}

bool Socket::ShutdownSend() {
    return handle_ != kInvalid && ::shutdown(AsSocket(handle_), SD_SEND) == 0;
}

} // namespace xamo::platform
