// POSIX sockets behind the platform socket interface.
#include "platform/platform.h"

#include "platform/cancel_signal.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace xamo::platform {

namespace {

int Fd(std::intptr_t handle) {
    return static_cast<int>(handle);
}

sockaddr_in MakeAddress(const Ipv4Address& address, std::uint16_t port) {
    sockaddr_in target;
    std::memset(&target, 0, sizeof target);
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    std::memcpy(&target.sin_addr, address.octets, 4);
    return target;
}

// Polls the socket for `events`, and the cancel signal's eventfd beside it when there is one:
// a raised signal wins over any readiness of the socket.
SocketWait Wait(std::intptr_t handle, short events, int milliseconds, const CancelSignal* cancel) {
    if (handle < 0) {
        return SocketWait::Failed;
    }
    if (cancel != nullptr && cancel->IsRaised()) {
        return SocketWait::Cancelled;
    }
    pollfd entries[2];
    entries[0].fd = Fd(handle);
    entries[0].events = events;
    entries[0].revents = 0;
    nfds_t count = 1;
    if (cancel != nullptr && cancel->NativeHandle() >= 0) {
        entries[1].fd = static_cast<int>(cancel->NativeHandle());
        entries[1].events = POLLIN;
        entries[1].revents = 0;
        count = 2;
    }
    const int timeout = milliseconds < 0 ? -1 : milliseconds;
    int result;
    do {
        result = ::poll(entries, count, timeout);
    } while (result < 0 && errno == EINTR);
    if (result < 0) {
        return SocketWait::Failed;
    }
    if ((count == 2 && entries[1].revents != 0) || (cancel != nullptr && cancel->IsRaised())) {
        return SocketWait::Cancelled;
    }
    if (result == 0) {
        return SocketWait::TimedOut;
    }
    if ((entries[0].revents & POLLNVAL) != 0) {
        return SocketWait::Failed;
    }
    // An error or hang-up is reported as ready: the following receive or send tells which.
    return SocketWait::Ready;
}

// Asks the resolver for the IPv4 stream addresses of `name`: the list to free with freeaddrinfo,
// or null when the name cannot be resolved.
addrinfo* LookUpIpv4(const char* name, int flags) {
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &found) != 0) {
        return nullptr;
    }
    return found;
}

bool FillAddress(const sockaddr* source, socklen_t length, SocketAddress& address) {
    if (source == nullptr || length <= 0 ||
        static_cast<std::size_t>(length) > sizeof address.storage ||
        (source->sa_family != AF_INET && source->sa_family != AF_INET6)) {
        return false;
    }
    std::memcpy(address.storage, source, static_cast<std::size_t>(length));
    address.length = static_cast<int>(length);
    address.family = source->sa_family;
    address.ipv6 = source->sa_family == AF_INET6;
    return true;
}

bool SetBlocking(int fd, bool blocking) {
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0) {
        return false;
    }
    const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return wanted == flags || ::fcntl(fd, F_SETFL, wanted) == 0;
}

// Every write is a whole command or a large block, so nothing is gained by holding a short
// last segment back; held, it waits for the peer's delayed acknowledgement (tens of
// milliseconds) before a reply can come, at the end of each message and each BDAT chunk.
void SendAtOnce(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

} // namespace

bool ResolveAddresses(const char* host, std::uint16_t port, std::vector<SocketAddress>& found) {
    found.clear();
    if (host == nullptr || *host == '\0') {
        return false;
    }
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* list = nullptr;
    int result = ::getaddrinfo(host, nullptr, &hints, &list);
    if (result != 0) {
        // Without any configured address (a machine with loopback only) AI_ADDRCONFIG finds
        // nothing; ask again without it.
        hints.ai_flags = 0;
        list = nullptr;
        if (::getaddrinfo(host, nullptr, &hints, &list) != 0) {
            return false;
        }
    }
    for (addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
        SocketAddress address;
        if (FillAddress(entry->ai_addr, entry->ai_addrlen, address)) {
            // Both families keep the port at the same place, in network order.
            reinterpret_cast<sockaddr_in*>(address.storage)->sin_port = htons(port);
            found.push_back(address);
        }
    }
    ::freeaddrinfo(list);
    return !found.empty();
}

bool ParseAddressLiteral(const char* text, std::uint16_t port, SocketAddress& address) {
    if (text == nullptr) {
        return false;
    }
    sockaddr_in v4;
    std::memset(&v4, 0, sizeof v4);
    if (::inet_pton(AF_INET, text, &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(port);
        return FillAddress(reinterpret_cast<const sockaddr*>(&v4), sizeof v4, address);
    }
    sockaddr_in6 v6;
    std::memset(&v6, 0, sizeof v6);
    if (::inet_pton(AF_INET6, text, &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(port);
        return FillAddress(reinterpret_cast<const sockaddr*>(&v6), sizeof v6, address);
    }
    return false;
}

bool SocketStartup() {
    return true;
}
void SocketCleanup() {}

bool ParseDottedAddress(const char* text, Ipv4Address& address) {
    if (text == nullptr) {
        return false;
    }
    in_addr parsed;
    if (::inet_pton(AF_INET, text, &parsed) != 1) {
        return false;
    }
    std::memcpy(address.octets, &parsed, 4);
    return true;
}

bool ResolveHostName(const char* name, Ipv4Address& address) {
    if (name == nullptr || *name == '\0') {
        return false;
    }
    addrinfo* found = LookUpIpv4(name, 0);
    if (found == nullptr) {
        return false;
    }
    bool ok = false;
    for (addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET && entry->ai_addr != nullptr) {
            const sockaddr_in* in = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
            std::memcpy(address.octets, &in->sin_addr, 4);
            ok = true;
            break;
        }
    }
    ::freeaddrinfo(found);
    return ok;
}

bool OfficialHostName(const char* name, std::string& official) {
    if (name == nullptr || *name == '\0') {
        return false;
    }
    addrinfo* found = LookUpIpv4(name, AI_CANONNAME);
    if (found == nullptr) {
        return false;
    }
    official = found->ai_canonname != nullptr ? found->ai_canonname : name;
    ::freeaddrinfo(found);
    return !official.empty();
}

bool Socket::Create() {
    Close();
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    SendAtOnce(fd);
    handle_ = fd;
    return true;
}

bool Socket::CreateFor(const SocketAddress& address) {
    Close();
    int fd = ::socket(address.family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    SendAtOnce(fd);
    handle_ = fd;
    return true;
}

bool Socket::Close() {
    if (handle_ == kInvalid) {
        return true;
    }
    // A close interrupted by a signal has still released the descriptor on Linux.
    if (::close(Fd(handle_)) != 0 && errno != EINTR) {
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
    if (::connect(Fd(handle_), reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) {
        return true;
    }
    if (errno != EINTR) {
        return false;
    }
    // An interrupted connect goes on in the background; wait for its outcome.
    if (Wait(handle_, POLLOUT, -1, nullptr) != SocketWait::Ready) {
        return false;
    }
    int error = 0;
    socklen_t size = sizeof error;
    return ::getsockopt(Fd(handle_), SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

SocketWait Socket::ConnectWithinMs(const SocketAddress& address, int milliseconds) {
    if (handle_ == kInvalid) {
        return SocketWait::Failed;
    }
    const int fd = Fd(handle_);
    // A connect that may be cancelled is waited for beside the signal, never in the system.
    const bool waited = milliseconds >= 0 || cancel_ != nullptr;
    if (waited && !SetBlocking(fd, false)) {
        return SocketWait::Failed;
    }
    SocketWait outcome = SocketWait::Ready;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(address.storage),
                  static_cast<socklen_t>(address.length)) != 0) {
        if (errno != EINPROGRESS && errno != EINTR) {
            outcome = SocketWait::Failed;
        } else {
            outcome = Wait(handle_, POLLOUT, milliseconds, cancel_);
            if (outcome == SocketWait::Ready) {
                int error = 0;
                socklen_t size = sizeof error;
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
                    outcome = SocketWait::Failed;
                }
            }
        }
    }
    if (waited && !SetBlocking(fd, true)) {
        return SocketWait::Failed;
    }
    return outcome;
}

bool Socket::Send(const void* data, std::size_t length) {
    if (handle_ == kInvalid) {
        return false;
    }
    const char* next = static_cast<const char*>(data);
    while (length > 0) {
        ssize_t sent = ::send(Fd(handle_), next, length, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        next += sent;
        length -= static_cast<std::size_t>(sent);
    }
    return true;
}

SocketWait Socket::SendNow(const char* data, std::size_t length, std::size_t& sent) {
    sent = 0;
    if (handle_ == kInvalid) {
        return SocketWait::Failed;
    }
    ssize_t result;
    do {
        result = ::send(Fd(handle_), data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (result < 0 && errno == EINTR);
    if (result < 0) {
        return errno == EAGAIN || errno == EWOULDBLOCK ? SocketWait::TimedOut : SocketWait::Failed;
    }
    sent = static_cast<std::size_t>(result);
    return sent > 0 ? SocketWait::Ready : SocketWait::TimedOut;
}

bool Socket::Receive(void* buffer, std::size_t capacity, std::size_t& got) {
    got = 0;
    if (handle_ == kInvalid) {
        return false;
    }
    ssize_t received;
    do {
        received = ::recv(Fd(handle_), buffer, capacity, 0);
    } while (received < 0 && errno == EINTR);
    if (received < 0) {
        return false;
    }
    got = static_cast<std::size_t>(received);
    return true;
}

SocketWait Socket::WaitReadableMs(int milliseconds) {
    return Wait(handle_, POLLIN, milliseconds, cancel_);
}

SocketWait Socket::WaitWritableMs(int milliseconds) {
    return Wait(handle_, POLLOUT, milliseconds, cancel_);
}

SocketWait Socket::WaitReadableBatchMs(int milliseconds, std::size_t octets, int batch_ms) {
    if (handle_ == kInvalid || milliseconds <= 0) {
        return WaitReadableMs(milliseconds);
    }
    if (batch_ms > milliseconds) {
        batch_ms = milliseconds;
    }
    // With a low-water mark, readiness means that many octets (or the end of the stream).
    int low_water = octets > 0x40000000 ? 0x40000000 : static_cast<int>(octets);
    if (::setsockopt(Fd(handle_), SOL_SOCKET, SO_RCVLOWAT, &low_water, sizeof low_water) == 0) {
        const SocketWait batch = Wait(handle_, POLLIN, batch_ms, cancel_);
        low_water = 1;
        ::setsockopt(Fd(handle_), SOL_SOCKET, SO_RCVLOWAT, &low_water, sizeof low_water);
        if (batch == SocketWait::Ready || batch == SocketWait::Cancelled) {
            return batch;
        }
    }
    return WaitReadableMs(milliseconds);
}

bool Socket::Listen(const Ipv4Address& address, std::uint16_t port) {
    const sockaddr_in local = MakeAddress(address, port);
    SocketAddress any;
    return FillAddress(reinterpret_cast<const sockaddr*>(&local), sizeof local, any) &&
           Listen(any, 8);
}

bool Socket::BindAndListen(const SocketAddress& address, int backlog) {
    // A test server may listen again at once on a port whose old connections linger.
    int on = 1;
    ::setsockopt(Fd(handle_), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    return ::bind(Fd(handle_), reinterpret_cast<const sockaddr*>(address.storage),
                  static_cast<socklen_t>(address.length)) == 0 &&
           ::listen(Fd(handle_), backlog) == 0;
}

bool Socket::LocalPort(std::uint16_t& port) const {
    sockaddr_in6 local;
    socklen_t size = sizeof local;
    if (handle_ == kInvalid ||
        ::getsockname(Fd(handle_), reinterpret_cast<sockaddr*>(&local), &size) != 0) {
        return false;
    }
    port = ntohs(local.sin6_port);
    return true;
}

bool Socket::Accept(Socket& connection) {
    if (handle_ == kInvalid) {
        return false;
    }
    int fd;
    do {
        fd = ::accept4(Fd(handle_), nullptr, nullptr, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return false;
    }
    connection.Close();
    connection.handle_ = fd;
    return true;
}

bool Socket::ShutdownSend() {
    return handle_ != kInvalid && ::shutdown(Fd(handle_), SHUT_WR) == 0;
}

} // namespace xamo::platform
