// Creating, reaching and destroying session handles, shared by the SMTP and POP3 exports. Each
// session starts the platform's sockets when it is created and cleans them up once when destroyed.
// An export takes a session handle only as the kind of session it works on: a null handle, or a
// session of another kind (an SMTP session given to a POP3 function), gives InvalidHandle before
// any other argument is looked at.
#pragma once

#include "api/api_guard.h"
#include "net/connection.h"
#include "platform/platform.h"

#include "xamoemail.h"

#include <cstdint>
#include <new>

namespace xamo::api {

// The session of the given type behind a handle; null for a null handle or another kind.
template <class Session> Session* SessionOf(XamoSession* handle) noexcept {
    if (handle == nullptr || Connection::KindOf(handle) != Session::kKind) {
        return nullptr;
    }
    return static_cast<Session*>(Connection::FromHandle(handle));
}

// Whether a handle of whatever type is a session's: the exports that take a message handle of
// any kind refuse it before writing to or freeing the record.
inline bool IsSessionHandle(const void* handle) noexcept {
    if (handle == nullptr) {
        return false;
    }
    switch (Connection::KindOf(handle)) {
    case SessionKind::Smtp:
    case SessionKind::Pop3:
    case SessionKind::Imap:
        return true;
    default:
        return false;
    }
}

// A session of any kind, for the exports that every family shares (time-out, disconnect).
inline Connection* AnySessionOf(XamoSession* handle) noexcept {
    return IsSessionHandle(handle) ? Connection::FromHandle(handle) : nullptr;
}

template <class Session>
std::int32_t CreateSession(XamoSession** session, const char* host, std::int32_t port) {
    return Guarded([&] {
        if (session == nullptr || host == nullptr) {
            return Code(EmailResult::InvalidParameter);
        }
        if (!platform::SocketStartup()) {
            return Code(EmailResult::WinsockUnavailable);
        }
        Session* created = new (std::nothrow) Session();
        if (created == nullptr || !created->SetHost(host)) {
            delete created;
            platform::SocketCleanup();
            return Code(EmailResult::NoMemory);
        }
        created->SetPort(static_cast<std::uint32_t>(port));
        *session = created->Handle();
        return Code(EmailResult::Success);
    });
}

template <class Session> std::int32_t DestroySession(XamoSession** session) {
    return Guarded([&] {
        if (session == nullptr) {
            return Code(EmailResult::InvalidParameter);
        }
        Session* destroyed = SessionOf<Session>(*session);
        if (destroyed == nullptr) {
            return Code(EmailResult::InvalidHandle); // none, or a session of another kind
        }
        delete destroyed;
        *session = nullptr;
        platform::SocketCleanup();
        return Code(EmailResult::Success);
    });
}

// Runs an export's body on the session behind a handle: a null handle or a session of another
// kind gives InvalidHandle, and every other check is the body's. The body is one call for the
// session's deadline.
template <class Session, class Body> std::int32_t WithSession(XamoSession* session, Body&& body) {
    return Guarded([&] {
        Session* typed = SessionOf<Session>(session);
        if (typed == nullptr) {
            return Code(EmailResult::InvalidHandle);
        }
        Connection::CallClock clock(*typed);
        return body(*typed);
    });
}

// Runs an export's body on a session of any kind, for the exports every family shares: a null
// handle or an unknown kind gives InvalidHandle, and every other check is the body's.
template <class Body> std::int32_t WithAnySession(XamoSession* session, Body&& body) {
    return Guarded([&] {
        Connection* connection = AnySessionOf(session);
        if (connection == nullptr) {
            return Code(EmailResult::InvalidHandle);
        }
        Connection::CallClock clock(*connection);
        return body(*connection);
    });
}

} // namespace xamo::api
