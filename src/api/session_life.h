// Creating, reaching and destroying session handles, shared by the SMTP and POP3 exports. Each
// session starts the platform's sockets when it is created and cleans them up once when destroyed.
#pragma once

#include "api/api_guard.h"
#include "net/connection.h"
#include "platform/platform.h"

#include "xamoemail.h"

#include <cstdint>
#include <new>

namespace xamo::api {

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
        if (*session == nullptr) {
            return Code(EmailResult::InvalidHandle);
        }
        delete static_cast<Session*>(Connection::FromHandle(*session));
        *session = nullptr;
        platform::SocketCleanup();
        return Code(EmailResult::Success);
    });
}

// Runs an export's body on the session behind a handle: a null handle gives InvalidHandle, and
// every other check is the body's.
template <class Session, class Body> std::int32_t WithSession(XamoSession* session, Body&& body) {
    return Guarded([&] {
        if (session == nullptr) {
            return Code(EmailResult::InvalidHandle);
        }
        return body(*static_cast<Session*>(Connection::FromHandle(session)));
    });
}

} // namespace xamo::api
