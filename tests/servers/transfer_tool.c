/*
 * transfer_tool - one SMTP send or one POP3 fetch through the library's public interface,
 * for timing against other clients (tests/servers/compare_with_curl.sh).
 *
 *   transfer_tool send  USER RECIPIENT FILE [MODE]  send a message with FILE attached (base64)
 *   transfer_tool draft RECIPIENT FILE OUT          write that same message as a draft to OUT
 *   transfer_tool fetch USER NUMBER [MODE]          fetch and parse message NUMBER, keep it
 *
 * MODE is "plain" (the default), "tls" (SMTPS or POP3S) or "starttls" (the submission port, or
 * STLS on the POP3 port). The server comes from XAMO_SERVER_HOST and XAMO_SMTP_PORT,
 * XAMO_SMTPS_PORT, XAMO_SUBMISSION_PORT, XAMO_POP3_PORT or XAMO_POP3S_PORT, the test CA from
 * XAMO_TLS_CA_FILE and the password from XAMO_TEST_PASSWORD (as
 * tests/servers/start_servers.sh writes them).
 */
#include "xamoemail.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Performs one mail operation per run, chosen in main by the argument count and the first
   argument, and reports it as the exit status: 0 for success, 1 for a failed library call, 2 for a
   bad command line or an unset variable. Sending and drafting share build_message, so both work on
   the same content. A send or a fetch creates a session, has protect set it up before connecting,
   then logs in, transfers and disconnects, and the first failure skips the remaining steps. The
   session and the message are released before the operation returns. */
static const char* setting(const char* name) {
    const char* value = getenv(name);
    if (value == NULL || *value == '\0') {
        fprintf(stderr, "transfer_tool: %s is not set\n", name);
        exit(2);
    }
    return value;
}

/* The security mode named on the command line, or -1 for an unknown name. */
static int32_t security_mode(const char* name) {
    /* A MODE left off the command line arrives from main as NULL. It has to be tested first,
       because strcmp must not be given a null pointer. */
    if (name == NULL || strcmp(name, "plain") == 0)
        return XAMO_SECURITY_NONE;
    if (strcmp(name, "tls") == 0)
        return XAMO_SECURITY_TLS;
    if (strcmp(name, "starttls") == 0)
        return XAMO_SECURITY_STARTTLS;
    /* main accepts a mode when the result is at least 0, so -1 leads to the usage text and exit
       status 2 before any session exists. The three constants must therefore stay non-negative. */
    return -1;
}

/* Protects a session as `mode` says, trusting the test CA. */
static int32_t protect(XamoSession* session, int32_t mode) {
    int32_t rc = Xamo_EmailSetSessionSecurity(session, mode);
    /* A plain run does not read XAMO_TLS_CA_FILE and works without it. In the other two modes an
       unset variable ends the process inside setting. */
    if (rc == XAMO_SUCCESS && mode != XAMO_SECURITY_NONE)
        rc = Xamo_EmailSetSessionTrust(session, setting("XAMO_TLS_CA_FILE"),
                                       XAMO_TRUST_CA_FILE_ONLY);
    return rc;
}

/* Returning 1 lets a caller report the failure and set its exit status in one expression. The cast
   makes the code match %ld whatever type int32_t stands for. */
static int fail(const char* what, int32_t code) {
    fprintf(stderr, "transfer_tool: %s failed with %ld\n", what, (long)code);
    return 1;
}

static void print_smtp_reply(XamoSession* session) {
    char reply[512];
    /* Goes in as the capacity of the buffer, 512, and is passed by address. */
    uint32_t size = sizeof reply;
    if (Xamo_EmailSmtpGetLastServerResponse(session, reply, &size) == XAMO_SUCCESS)
        fprintf(stderr, "transfer_tool: server said: %s", reply);
}

/* On success the new message passes to the caller through *out. On failure *out is left untouched
   and the half-built message is freed here, so the callers have nothing to release. */
static int32_t build_message(XamoMessageHandle** out, const char* recipient, const char* file) {
    XamoMessageHandle* message = NULL;
    XamoMailbox author;
    XamoMailbox to;
    int32_t rc = Xamo_EmailAllocateMessage(&message);
    if (rc != XAMO_SUCCESS)
        return rc;
    /* The casts drop const to fit the mailbox fields. Nothing may write through these pointers,
       since two of them point at string literals. */
    author.address = (char*)"bench@example.org";
    author.display_name = (char*)"Transfer Tool";
    to.address = (char*)recipient;
    to.display_name = NULL;
    /* The || chain stops at the first of the five calls that fails, with that call's code in rc,
       so one cleanup block serves them all. */
    if ((rc = Xamo_EmailAddAuthor(message, &author)) != XAMO_SUCCESS ||
        (rc = Xamo_EmailAddRecipient(message, &to, XAMO_RECIPIENT_TO)) != XAMO_SUCCESS ||
        (rc = Xamo_EmailSetSubject(message, "Transfer comparison")) != XAMO_SUCCESS ||
        (rc = Xamo_EmailSetBody(message, "The attachment is the payload.\r\n", XAMO_FORMAT_PLAIN,
                                NULL, NULL, XAMO_ENCODING_7BIT)) != XAMO_SUCCESS ||
        (rc = Xamo_EmailAddAttachment(message, file, XAMO_ENCODING_BASE64, NULL, NULL)) !=
            XAMO_SUCCESS) {
        Xamo_EmailFreeMessage(&message);
        return rc;
    }
    *out = message;
    return XAMO_SUCCESS;
}

static int do_send(const char* user, const char* recipient, const char* file, int32_t mode) {
    XamoMessageHandle* message = NULL;
    XamoSession* session = NULL;
    int32_t rc = build_message(&message, recipient, file);
    int status = 0;
    if (rc != XAMO_SUCCESS)
        return fail("building the message", rc);
    /* The mode picks the port variable: "tls" reads XAMO_SMTPS_PORT, "starttls"
       XAMO_SUBMISSION_PORT and "plain" XAMO_SMTP_PORT. The two that are not picked may be unset. */
    rc = Xamo_EmailCreateSmtpSession(
        &session, setting("XAMO_SERVER_HOST"),
        atoi(setting(mode == XAMO_SECURITY_TLS        ? "XAMO_SMTPS_PORT"
                     : mode == XAMO_SECURITY_STARTTLS ? "XAMO_SUBMISSION_PORT"
                                                      : "XAMO_SMTP_PORT")));
    if (rc != XAMO_SUCCESS) {
        Xamo_EmailFreeMessage(&message);
        return fail("creating the SMTP session", rc);
    }
    /* A step runs when all the steps before it succeeded. After a failure QUIT is skipped and
       control falls through to the cleanup below. */
    if ((rc = protect(session, mode)) != XAMO_SUCCESS)
        status = fail("setting the security", rc);
    else if ((rc = Xamo_EmailSmtpConnect(session)) != XAMO_SUCCESS)
        status = fail("connect", rc);
    else if ((rc = Xamo_EmailSmtpSetAuthInfo(session, user, setting("XAMO_TEST_PASSWORD"))) !=
             XAMO_SUCCESS)
        status = fail("setting the login", rc);
    else if ((rc = Xamo_EmailSmtpLogin(session, 0)) != XAMO_SUCCESS)
        status = fail("AUTH LOGIN", rc);
    else if ((rc = Xamo_EmailSmtpSendMessage(session, message, 0, NULL, 0)) != XAMO_SUCCESS)
        status = fail("sending", rc);
    else if ((rc = Xamo_EmailSmtpDisconnect(session)) != XAMO_SUCCESS)
        status = fail("QUIT", rc);
    /* The reply is asked of the session, so it must be printed before the session is destroyed. */
    if (status != 0)
        print_smtp_reply(session);
    Xamo_EmailDestroySmtpSession(&session);
    Xamo_EmailFreeMessage(&message);
    return status;
}

static int do_draft(const char* recipient, const char* file, const char* out) {
    XamoMessageHandle* message = NULL;
    int32_t rc = build_message(&message, recipient, file);
    if (rc != XAMO_SUCCESS)
        return fail("building the message", rc);
    rc = Xamo_EmailSaveMessage(message, out, XAMO_SAVE_OVERWRITE);
    Xamo_EmailFreeMessage(&message);
    return rc == XAMO_SUCCESS ? 0 : fail("saving the draft", rc);
}

static int do_fetch(const char* user, int32_t number, int32_t mode) {
    XamoSession* session = NULL;
    XamoMessageHandle* message = NULL;
    int32_t attachments = 0;
    int status = 0;
    /* "plain" and "starttls" share XAMO_POP3_PORT, since STLS upgrades a connection made to the
       ordinary port. Only "tls" needs a port of its own. */
    int32_t rc = Xamo_EmailCreatePop3Session(
        &session, setting("XAMO_SERVER_HOST"),
        atoi(setting(mode == XAMO_SECURITY_TLS ? "XAMO_POP3S_PORT" : "XAMO_POP3_PORT")));
    if (rc != XAMO_SUCCESS)
        return fail("creating the POP3 session", rc);
    if ((rc = protect(session, mode)) != XAMO_SUCCESS)
        status = fail("setting the security", rc);
    else if ((rc = Xamo_EmailPop3Connect(session)) != XAMO_SUCCESS)
        status = fail("connect", rc);
    else if ((rc = Xamo_EmailPop3Login(session, user, setting("XAMO_TEST_PASSWORD"), 0)) !=
             XAMO_SUCCESS)
        status = fail("login", rc);
    else if ((rc = Xamo_EmailPop3GetMessage(session, &message, number, 0, NULL, 0)) != XAMO_SUCCESS)
        status = fail("RETR", rc);
    else if ((rc = Xamo_EmailPop3Disconnect(session)) != XAMO_SUCCESS)
        status = fail("QUIT", rc);
    /* Non-null once RETR has delivered a message. If QUIT fails after that, the count is still
       printed while the exit status is 1. */
    if (message != NULL) {
        Xamo_EmailGetAttachmentsCount(message, &attachments);
        printf("fetched message %ld: %ld attachment(s)\n", (long)number, (long)attachments);
        Xamo_EmailFreeMessage(&message);
    }
    Xamo_EmailDestroyPop3Session(&session);
    return status;
}

int main(int argc, char** argv) {
    /* argc counts the program name, so send with three operands gives 5 and MODE makes it 6. The
       count is tested first, which keeps the argv indexes after it in range. */
    if ((argc == 5 || argc == 6) && strcmp(argv[1], "send") == 0 &&
        security_mode(argc == 6 ? argv[5] : NULL) >= 0)
        return do_send(argv[2], argv[3], argv[4], security_mode(argc == 6 ? argv[5] : NULL));
    if (argc == 5 && strcmp(argv[1], "draft") == 0)
        return do_draft(argv[2], argv[3], argv[4]);
    if ((argc == 4 || argc == 5) && strcmp(argv[1], "fetch") == 0 &&
        security_mode(argc == 5 ? argv[4] : NULL) >= 0)
        return do_fetch(argv[2], (int32_t)atol(argv[3]), security_mode(argc == 5 ? argv[4] : NULL));
    fprintf(stderr, "usage: transfer_tool send USER RECIPIENT FILE [plain|tls|starttls]\n"
                    "       transfer_tool draft RECIPIENT FILE OUT\n"
                    "       transfer_tool fetch USER NUMBER [plain|tls|starttls]\n");
    return 2;
}
