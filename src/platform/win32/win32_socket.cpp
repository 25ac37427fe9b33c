// Windows Sockets 1.1 behind the platform socket interface.
#include "platform/platform.h"

#include "platform/cancel_signal.h"

// winsock2.h must come before windows.h.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <cstdint>
#include <cstring>

namespace xamo::platform {

namespace {

// SOCKET is unsigned; the stored -1 converts to INVALID_SOCKET.
SOCKET AsSocket(std::intptr_t handle) {
    return static_cast<SOCKET>(handle);
}

// The octets are already in network order and are copied as they are; only the port is swapped, so
// 80 is stored as bytes 00 50. Clearing the structure first zeroes its padding.
sockaddr_in MakeAddress(const Ipv4Address& address, std::uint16_t port) {
    sockaddr_in target;
    std::memset(&target, 0, sizeof target);
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    std::memcpy(&target.sin_addr, address.octets, 4);
    return target;
}

// A limit in milliseconds as select takes it.
timeval Limit(int milliseconds) {
    timeval limit;
    limit.tv_sec = milliseconds / 1000;
    limit.tv_usec = (milliseconds % 1000) * 1000;
    return limit;
}

// Waits in select for the socket to be readable or writable.
SocketWait Select(std::intptr_t handle, bool for_reading, int milliseconds) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(AsSocket(handle), &set);
    fd_set errors;
    FD_ZERO(&errors);
    FD_SET(AsSocket(handle), &errors);
    timeval limit = Limit(milliseconds);
    int result = ::select(0, for_reading ? &set : nullptr, for_reading ? nullptr : &set, &errors,
                          milliseconds < 0 ? nullptr : &limit);
    if (result == SOCKET_ERROR) {
        return SocketWait::Failed;
    }
    if (result == 0) {
        return SocketWait::TimedOut;
    }
    // A socket in error is reported as ready: the following receive or send tells what happened.
    return SocketWait::Ready;
}

// FIONBIO takes the opposite sense: nonzero turns blocking off.
bool SetBlocking(SOCKET socket, bool blocking) {
    u_long mode = blocking ? 0 : 1;
    return ::ioctlsocket(socket, FIONBIO, &mode) == 0;
}

// The socket's network events signalling an event object for as long as the value lives; the
// socket is non-blocking meanwhile (WSAEventSelect makes it so) and blocking again afterwards.
class SocketEvent {
public:
    SocketEvent(SOCKET socket, long events) noexcept : socket_(socket), event_(::WSACreateEvent()) {
        selected_ = event_ != WSA_INVALID_EVENT && ::WSAEventSelect(socket_, event_, events) == 0;
    }
    ~SocketEvent() {
        if (selected_) {
            ::WSAEventSelect(socket_, nullptr, 0);
            SetBlocking(socket_, true);
        }
        if (event_ != WSA_INVALID_EVENT) {
            ::WSACloseEvent(event_);
        }
    }
    SocketEvent(const SocketEvent&) = delete;
    SocketEvent& operator=(const SocketEvent&) = delete;

    bool IsSelected() const noexcept { return selected_; }
    // Waits for the socket's events and the cancel signal together; the signal comes first, so
    // that a socket that is always ready cannot hide it.
    SocketWait Await(const CancelSignal& cancel, int milliseconds) noexcept {
        WSAEVENT both[2] = {reinterpret_cast<WSAEVENT>(cancel.NativeHandle()), event_};
        const DWORD result = ::WSAWaitForMultipleEvents(
            2, both, FALSE, milliseconds < 0 ? WSA_INFINITE : static_cast<DWORD>(milliseconds),
            FALSE);
        if (result == WSA_WAIT_EVENT_0) {
            return SocketWait::Cancelled;
        }
        if (result == WSA_WAIT_EVENT_0 + 1) {
            return SocketWait::Ready;
        }
        return result == WSA_WAIT_TIMEOUT ? SocketWait::TimedOut : SocketWait::Failed;
    }
    // The events that happened since the last call, for the error of a connect.
    bool Happened(WSANETWORKEVENTS& events) noexcept {
        return ::WSAEnumNetworkEvents(socket_, event_, &events) == 0;
    }

private:
    SOCKET socket_;
    WSAEVENT event_;
    bool selected_ = false;
};

bool CanWatch(const CancelSignal* cancel) {
    return cancel != nullptr && cancel->NativeHandle() != -1;
}

SocketWait Wait(std::intptr_t handle, bool for_reading, int milliseconds,
                const CancelSignal* cancel) {
    if (handle == -1) {
        return SocketWait::Failed;
    }
    if (cancel != nullptr && cancel->IsRaised()) {
        return SocketWait::Cancelled;
    }
    if (!CanWatch(cancel)) {
        return Select(handle, for_reading, milliseconds);
    }
    // Ready now needs no event; otherwise the socket's event is recorded as soon as the
    // condition holds (also when it came between the two calls). Windows records room to send
    // only after a send that found none, so a wait for room looks again each second in case
    // the room came without a record.
    const std::uint64_t end =
        milliseconds < 0 ? UINT64_MAX : TickCountMilliseconds() + std::uint64_t(milliseconds);
    for (;;) {
        const SocketWait now = Select(handle, for_reading, 0);
        if (now != SocketWait::TimedOut || milliseconds == 0) {
            return now;
        }
        const std::uint64_t at = TickCountMilliseconds();
        if (at >= end) {
            return SocketWait::TimedOut;
        }
        const std::uint64_t left = end - at;
        int slice = left > 2000000000 ? -1 : static_cast<int>(left);
        if (!for_reading && (slice < 0 || slice > 1000)) {
            slice = 1000;
        }
        SocketEvent event(AsSocket(handle), (for_reading ? FD_READ : FD_WRITE) | FD_CLOSE);
        if (!event.IsSelected()) {
            return SocketWait::Failed;
        }
        const SocketWait waited = event.Await(*cancel, slice);
        if (waited != SocketWait::TimedOut) {
            return waited;
        }
    }
}

// Copies a system address into the fixed storage only if it fits and is IPv4 or IPv6; otherwise
// address is left untouched. The null test must come first, as the family is read through source.
bool FillAddress(const sockaddr* source, std::size_t length, SocketAddress& address) {
    if (source == nullptr || length == 0 || length > sizeof address.storage ||
        (source->sa_family != AF_INET && source->sa_family != AF_INET6)) {
        return false;
    }
    std::memcpy(address.storage, source, length);
    address.length = static_cast<int>(length);
    address.family = source->sa_family;
    address.ipv6 = source->sa_family == AF_INET6;
    return true;
}

// The stream addresses getaddrinfo gives for `host` with `flags`, each with `port`.
bool LookUp(const char* host, std::uint16_t port, int flags, std::vector<SocketAddress>& found) {
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    // Asks for both IPv4 and IPv6. Naming the stream type keeps getaddrinfo from listing the same
    // address once for each socket type.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    addrinfo* list = nullptr;
    // No service is passed, so the port in the results is not set; it is filled in for each entry
    // below. On failure there is no list to free.
    if (::getaddrinfo(host, nullptr, &hints, &list) != 0) {
        return false;
    }
    // Entries are appended in the order getaddrinfo gives them, and those of other families are
    // skipped.
    for (addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
        SocketAddress address;
        if (FillAddress(entry->ai_addr, entry->ai_addrlen, address)) {
            // Both families keep the port at the same place, in network order.
            reinterpret_cast<sockaddr_in*>(address.storage)->sin_port = htons(port);
            found.push_back(address);
        }
    }
    ::freeaddrinfo(list);
    // Tells whether found holds anything, so it reflects this lookup only because both callers
    // pass an empty vector.
    return !found.empty();
}

// Every write is a whole command or a large block, so nothing is gained by holding a short
// last segment back; held, it waits for the peer's delayed acknowledgement (tens of
// milliseconds) before a reply can come, at the end of each message and each BDAT chunk.
void SendAtOnce(SOCKET socket) {
    const BOOL on = TRUE;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

} // namespace

// Clears found before checking host, so a failure leaves no addresses of an earlier call. The
// lookup may go to the network and block.
bool ResolveAddresses(const char* host, std::uint16_t port, std::vector<SocketAddress>& found) {
    found.clear();
    if (host == nullptr || *host == '\0') {
        return false;
    }
    return LookUp(host, port, 0, found);
}

bool ParseAddressLiteral(const char* text, std::uint16_t port, SocketAddress& address) {
    std::vector<SocketAddress> found;
    if (text == nullptr || *text == '\0' || !LookUp(text, port, AI_NUMERICHOST, found)) {
        return false;
    }
    // LookUp returns true only with at least one entry, so front() is valid.
    address = found.front();
    return true;
}

// Each success needs one SocketCleanup, since Winsock counts startups. The other functions here
// rely on a startup having been made.
bool SocketStartup() {
    WSADATA data;
    if (::WSAStartup(MAKEWORD(1, 1), &data) != 0) {
        return false;
    }
    // Startup can succeed with a version other than the one asked for. That is refused, and the
    // startup already counted has to be undone first.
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

// Takes the first IPv4 address only; use ResolveAddresses for the full list or for IPv6.
bool ResolveHostName(const char* name, Ipv4Address& address) {
    if (name == nullptr || *name == '\0') {
        return false;
    }
    // The result belongs to Winsock, which reuses it for the thread's later calls: it must not be
    // freed, and what is needed is copied out at once.
    hostent* host = ::gethostbyname(name);
    if (host == nullptr || host->h_addrtype != AF_INET || host->h_length != 4 ||
        host->h_addr_list == nullptr || host->h_addr_list[0] == nullptr) {
        return false;
    }
    std::memcpy(address.octets, host->h_addr_list[0], 4);
    return true;
}

// Gives the name the resolver reports for the host, which may differ from the one asked for when
// that is an alias. The assignment copies it out of Winsock's storage.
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
    SendAtOnce(created);
    handle_ = static_cast<std::intptr_t>(created);
    return true;
}

bool Socket::CreateFor(const SocketAddress& address) {
    Close();
    SOCKET created = ::socket(address.family, SOCK_STREAM, 0);
    if (created == INVALID_SOCKET) {
        return false;
    }
    SendAtOnce(created);
    handle_ = static_cast<std::intptr_t>(created);
    return true;
}

// Closing a closed socket succeeds. If closesocket fails, handle_ is kept, so the object still
// counts as open.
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

// Blocks until the system connects or gives up; ConnectWithin is the one with a time limit. A
// failure leaves the socket open.
bool Socket::Connect(const Ipv4Address& address, std::uint16_t port) {
    if (handle_ == kInvalid) {
        return false;
    }
    sockaddr_in target = MakeAddress(address, port);
    return ::connect(AsSocket(handle_), reinterpret_cast<const sockaddr*>(&target),
                     sizeof target) == 0;
}

namespace {

// Connects waiting beside the cancel signal: the socket is non-blocking meanwhile.
SocketWait ConnectWatched(SOCKET socket, const SocketAddress& address, int milliseconds,
                          const CancelSignal& cancel) {
    SocketWait outcome = SocketWait::Ready;
    {
        // Selected before the connect starts, so that its end is never missed.
        SocketEvent event(socket, FD_CONNECT);
        if (!event.IsSelected()) {
            outcome = SocketWait::Failed;
        } else if (::connect(socket, reinterpret_cast<const sockaddr*>(address.storage),
                             address.length) != 0) {
            if (::WSAGetLastError() != WSAEWOULDBLOCK) {
                outcome = SocketWait::Failed;
            } else {
                outcome = event.Await(cancel, milliseconds);
                WSANETWORKEVENTS happened;
                if (outcome == SocketWait::Ready &&
                    (!event.Happened(happened) || (happened.lNetworkEvents & FD_CONNECT) == 0 ||
                     happened.iErrorCode[FD_CONNECT_BIT] != 0)) {
                    outcome = SocketWait::Failed;
                }
            }
        }
    }
    return outcome;
}

} // namespace

SocketWait Socket::ConnectWithinMs(const SocketAddress& address, int milliseconds) {
    if (handle_ == kInvalid) {
        return SocketWait::Failed;
    }
    const SOCKET socket = AsSocket(handle_);
    if (cancel_ != nullptr && cancel_->IsRaised()) {
        return SocketWait::Cancelled;
    }
    if (CanWatch(cancel_)) {
        return ConnectWatched(socket, address, milliseconds, *cancel_);
    }
    if (milliseconds >= 0 && !SetBlocking(socket, false)) {
        return SocketWait::Failed;
    }
    SocketWait outcome = SocketWait::Ready;
    if (::connect(socket, reinterpret_cast<const sockaddr*>(address.storage), address.length) !=
        0) {
        if (::WSAGetLastError() != WSAEWOULDBLOCK) {
            outcome = SocketWait::Failed;
        } else {
            // Windows reports a failed connect in the exception set, not as writable.
            fd_set writable;
            FD_ZERO(&writable);
            FD_SET(socket, &writable);
            fd_set failed;
            FD_ZERO(&failed);
            FD_SET(socket, &failed);
            timeval limit = Limit(milliseconds);
            const int result = ::select(0, nullptr, &writable, &failed, &limit);
            if (result == SOCKET_ERROR) {
                outcome = SocketWait::Failed;
            } else if (result == 0) {
                outcome = SocketWait::TimedOut;
            } else if (FD_ISSET(socket, &failed)) {
                outcome = SocketWait::Failed;
            } else {
                int error = 0;
                int size = sizeof error;
                if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error),
                                 &size) != 0 ||
                    error != 0) {
                    outcome = SocketWait::Failed;
                }
            }
        }
    }
    if (milliseconds >= 0 && !SetBlocking(socket, true)) {
        return SocketWait::Failed;
    }
    return outcome;
}

// Repeats send until all bytes are taken, as one call may accept only part. True means the system
// has the data, not that the peer received it; after a failure part may already have gone.
bool Socket::Send(const void* data, std::size_t length) {
    if (handle_ == kInvalid) {
        return false;
    }
    const char* next = static_cast<const char*>(data);
    while (length > 0) {
        // send takes an int, so larger lengths go in pieces of at most 1073741824 bytes.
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

SocketWait Socket::SendNow(const char* data, std::size_t length, std::size_t& sent) {
    sent = 0;
    if (handle_ == kInvalid) {
        return SocketWait::Failed;
    }
    // Windows Sockets 1.1 has no per-call non-blocking flag: the socket is non-blocking for
    // this one send only.
    const SOCKET socket = AsSocket(handle_);
    if (!SetBlocking(socket, false)) {
        return SocketWait::Failed;
    }
    const int piece = length > 0x40000000 ? 0x40000000 : static_cast<int>(length);
    const int result = ::send(socket, data, piece, 0);
    const int error = result == SOCKET_ERROR ? ::WSAGetLastError() : 0;
    if (!SetBlocking(socket, true)) {
        return SocketWait::Failed;
    }
    if (result == SOCKET_ERROR) {
        return error == WSAEWOULDBLOCK ? SocketWait::TimedOut : SocketWait::Failed;
    }
    sent = static_cast<std::size_t>(result);
    return sent > 0 ? SocketWait::Ready : SocketWait::TimedOut;
}

// Makes one recv call and returns what has arrived, often less than capacity. True with got at 0,
// for a nonzero capacity, means the peer has ended its sending.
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

SocketWait Socket::WaitReadableMs(int milliseconds) {
    return Wait(handle_, true, milliseconds, cancel_);
}

SocketWait Socket::WaitWritableMs(int milliseconds) {
    return Wait(handle_, false, milliseconds, cancel_);
}

SocketWait Socket::WaitReadableBatchMs(int milliseconds, std::size_t, int) {
    // Windows Sockets cannot wait for an amount (no SO_RCVLOWAT).
    return Wait(handle_, true, milliseconds, cancel_);
}

bool Socket::Listen(const Ipv4Address& address, std::uint16_t port) {
    const sockaddr_in local = MakeAddress(address, port);
    SocketAddress any;
    return FillAddress(reinterpret_cast<const sockaddr*>(&local), sizeof local, any) &&
           Listen(any, 8);
}

bool Socket::BindAndListen(const SocketAddress& address, int backlog) {
    // No SO_REUSEADDR: on Windows it would let another socket take the port over.
    return ::bind(AsSocket(handle_), reinterpret_cast<const sockaddr*>(address.storage),
                  address.length) == 0 &&
           ::listen(AsSocket(handle_), backlog) == 0;
}

// The IPv6 structure is large enough for either family, and the port lies at the same offset in
// both, so sin6_port is right for IPv4 too: bytes 1F 90 read as 8080.
bool Socket::LocalPort(std::uint16_t& port) const {
    sockaddr_in6 local;
    int size = sizeof local;
    if (handle_ == kInvalid ||
        ::getsockname(AsSocket(handle_), reinterpret_cast<sockaddr*>(&local), &size) != 0) {
        return false;
    }
    port = ntohs(local.sin6_port);
    return true;
}

// Blocks until a client connects, unless one is already waiting. The peer's address is not asked
// for.
bool Socket::Accept(Socket& connection) {
    if (handle_ == kInvalid) {
        return false;
    }
    SOCKET accepted = ::accept(AsSocket(handle_), nullptr, nullptr);
    if (accepted == INVALID_SOCKET) {
        return false;
    }
    // Done only after accept has succeeded, so a failed call leaves the socket connection already
    // held in place.
    connection.Close();
    connection.handle_ = static_cast<std::intptr_t>(accepted);
    return true;
}

// Ends sending only: the peer sees the end of the data, while Receive still works. The handle
// stays open and needs Close as well.
bool Socket::ShutdownSend() {
    return handle_ != kInvalid && ::shutdown(AsSocket(handle_), SD_SEND) == 0;
}

} // namespace xamo::platform
