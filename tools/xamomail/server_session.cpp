#include "server_session.h"

#include "interrupt.h"

namespace xamomail {

namespace {

int32_t SmtpLogin(XamoSession* session, const std::string& user, const std::string& password) {
    int32_t rc = Xamo_EmailSmtpSetAuthInfo(session, user.c_str(), password.c_str());
    if (rc == XAMO_SUCCESS) {
        rc = Xamo_EmailSmtpLogin(session, 0);
    }
    // The stored copy is no longer needed.
    Xamo_EmailSmtpSetAuthInfo(session, nullptr, nullptr);
    return rc;
}

int32_t Pop3Login(XamoSession* session, const std::string& user, const std::string& password) {
    return Xamo_EmailPop3Login(session, user.c_str(), password.c_str(), 0);
}

int32_t ImapLogin(XamoSession* session, const std::string& user, const std::string& password) {
    return Xamo_EmailImapLogin(session, user.c_str(), password.c_str());
}

// The SMTP reply is cut to fit rather than refused; it may span several lines.
std::string SmtpLastResponse(XamoSession* session) {
    uint32_t size = 1;
    if (Xamo_EmailSmtpGetLastServerResponse(session, nullptr, &size) != XAMO_SUCCESS || size <= 1) {
        return std::string();
    }
    std::string reply(size, '\0');
    uint32_t capacity = size;
    if (Xamo_EmailSmtpGetLastServerResponse(session, &reply[0], &capacity) != XAMO_SUCCESS) {
        return std::string();
    }
    reply.resize(capacity < size ? capacity : size);
    return Trim(CrlfToNewline(reply));
}

std::string Pop3LastResponse(XamoSession* session) {
    return Trim(CrlfToNewline(GetText([&](char* buffer, int32_t* size) {
        return Xamo_EmailPop3GetLastServerResponse(session, buffer, size);
    })));
}

std::string ImapLastResponse(XamoSession* session) {
    return GetText([&](char* buffer, int32_t* size) {
        return Xamo_EmailImapGetLastServerResponse(session, buffer, size);
    });
}

} // namespace

const SessionFamily kSmtpFamily = {
    "send",
    Xamo_EmailCreateSmtpSession,
    Xamo_EmailDestroySmtpSession,
    Xamo_EmailSmtpSetTimeout,
    Xamo_EmailSmtpConnect,
    SmtpLogin,
    Xamo_EmailSmtpDisconnect,
    SmtpLastResponse,
};

const SessionFamily kPop3Family = {
    "fetch",
    Xamo_EmailCreatePop3Session,
    Xamo_EmailDestroyPop3Session,
    Xamo_EmailPop3SetTimeout,
    Xamo_EmailPop3Connect,
    Pop3Login,
    Xamo_EmailPop3Disconnect,
    Pop3LastResponse,
};

// A refused IMAP login leaves the connection to the destruction of the session.
const SessionFamily kImapFamily = {
    "imap",
    Xamo_EmailCreateImapSession,
    Xamo_EmailDestroyImapSession,
    Xamo_EmailImapSetTimeout,
    Xamo_EmailImapConnect,
    ImapLogin,
    nullptr,
    ImapLastResponse,
};

ServerSession::~ServerSession() {
    if (session_ != nullptr) {
        StopCancelling(session_);
        family_.destroy(&session_);
    }
}

int ServerSession::Create(const ServerOptions& options, const ServerTarget& target,
                          std::string& password) {
    const std::string command = family_.command;
    int32_t rc = family_.create(&session_, target.host.c_str(), target.port);
    if (rc != XAMO_SUCCESS) {
        Wipe(password);
        return FailCode(command + ": cannot create the session", rc);
    }
    CancelOnInterrupt(session_);
    if (options.timeout >= 0) {
        family_.set_timeout(session_, options.timeout);
    }
    if (!ConfigureSession(session_, options, target, command)) {
        Wipe(password);
        return kExitFailed;
    }
    where_ = target.Describe();
    return kExitOk;
}

int ServerSession::ConnectAndLogIn(const std::string& user, std::string& password,
                                   uint32_t mechanisms) {
    const std::string command = family_.command;
    int32_t rc = family_.connect(session_);
    if (rc != XAMO_SUCCESS) {
        Wipe(password);
        // Whatever the server said while connecting (a refused greeting) explains it.
        return FailCode(command + ": cannot connect to " + where_ + ServerSaid(), rc);
    }
    Mark();
    if (user.empty()) {
        return kExitOk;
    }
    if (mechanisms != 0) {
        rc = Xamo_EmailSetAuthMechanisms(session_, mechanisms);
        if (rc != XAMO_SUCCESS) {
            Wipe(password);
            return FailCode(command + ": cannot set the login mechanisms", rc);
        }
    }
    rc = family_.login(session_, user, password);
    Wipe(password);
    if (rc != XAMO_SUCCESS) {
        const std::string said = ServerSaid();
        if (family_.close_after_refusal != nullptr) {
            family_.close_after_refusal(session_);
        }
        return FailCode(command + ": login as " + user + " at " + where_ + " failed" + said, rc);
    }
    Mark();
    return kExitOk;
}

std::string ServerSession::LastResponse() const {
    return family_.last_response != nullptr && session_ != nullptr ? family_.last_response(session_)
                                                                   : std::string();
}

std::string ServerSession::ServerSaid() const {
    const std::string said = LastResponse();
    return said.empty() || said == marked_ ? std::string() : " (server said: " + said + ")";
}

void ServerSession::Mark() {
    marked_ = LastResponse();
}

} // namespace xamomail
