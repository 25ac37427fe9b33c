#!/usr/bin/env python3
"""Runs xamomail send, fetch and imap against scripted servers on 127.0.0.1 and checks what
the program says: the outcome of each action, and on a failure the server's own answer when
(and only when) there is one to a command the program sent.

    test_server_dialogues.py --exe build/linux/xamomail [--wine wine]
"""
import base64
import email
import email.policy
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_xamomail as cli  # noqa: E402  (the runner and workspace of the main CLI tests)

PASSWORD = "s3cret-word"


class ScriptedServer:
    """One dialogue on 127.0.0.1: sends the greeting, then answers each line the client sends
    with answer(line, reader, send) (bytes to send, or None to close the connection); records
    every line."""

    def __init__(self, greeting, answer):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.listener.settimeout(120)
        self.port = self.listener.getsockname()[1]
        self.greeting = greeting
        self.answer = answer
        self.lines = []
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        try:
            connection, _ = self.listener.accept()
        except OSError:
            return
        connection.settimeout(30)
        reader = connection.makefile("rb")
        try:
            if not self.before_greeting(connection, reader):
                connection.close()
                return
            connection.sendall(self.greeting)
            for line in reader:
                self.lines.append(line.decode("latin-1"))
                reply = self.answer(line.rstrip(b"\r\n"), reader, connection.sendall)
                if reply is None:
                    break
                connection.sendall(reply)
        except OSError:
            pass
        connection.close()

    def before_greeting(self, connection, reader):
        """What comes before the server's dialogue on the connection (a proxy's handshake);
        False ends the connection."""
        return True

    def close(self):
        self.listener.close()
        self.thread.join(10)


class ProxyFront(ScriptedServer):
    """A proxy that is the server too: it takes a SOCKS5 or HTTP CONNECT handshake, records
    the target asked for, and then plays the server's dialogue on the same connection."""

    def __init__(self, kind, greeting, answer):
        self.kind = kind
        self.target = None
        super().__init__(greeting, answer)

    def before_greeting(self, connection, reader):
        if self.kind == "http":
            request = b""
            while not request.endswith(b"\r\n\r\n"):
                line = reader.readline()
                if not line:
                    return False
                request += line
            self.target = request.split(b" ")[1].decode()
            connection.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
            return True
        methods = reader.read(2)
        reader.read(methods[1])
        connection.sendall(b"\x05\x00")
        head = reader.read(4)
        if head[3] != 3:  # the proxy resolves the name
            return False
        name = reader.read(reader.read(1)[0])
        port = int.from_bytes(reader.read(2), "big")
        self.target = "%s:%d" % (name.decode(), port)
        connection.sendall(b"\x05\x00\x00\x01\x7f\x00\x00\x01\x00\x00")
        return True


def smtp_answers(ehlo=b"250-mail.test\r\n250 AUTH LOGIN PLAIN\r\n", auth=b"235 ok\r\n",
                 mail=b"250 ok\r\n"):
    # AUTH LOGIN: a prompt for the name, one for the password, then the verdict.
    prompts = []

    def answer(line, reader, send):
        word = line.split(b" ")[0].upper()
        if prompts:
            return prompts.pop(0)
        if word == b"EHLO":
            return ehlo
        if word == b"AUTH":
            prompts.extend([b"334 UGFzc3dvcmQ6\r\n", auth])
            return b"334 VXNlcm5hbWU6\r\n"
        if word == b"MAIL":
            return mail
        if word == b"DATA":
            send(b"354 go ahead\r\n")
            while reader.readline() not in (b".\r\n", b""):
                pass
            return b"250 queued\r\n"
        if word == b"BDAT":
            reader.read(int(line.split(b" ")[1]))
            return b"250 chunk taken\r\n"
        if word == b"QUIT":
            return b"221 bye\r\n"
        return b"250 ok\r\n"
    return answer


def pop3_answers(passed=b"+OK logged in\r\n"):
    def answer(line, reader, send):
        word = line.split(b" ")[0].upper()
        if word == b"PASS":
            return passed
        if word == b"STAT":
            return b"+OK 2 300\r\n"
        if line.upper() in (b"LIST 1", b"LIST 2"):
            return b"+OK %s %d\r\n" % (line[5:], int(line[5:]) * 100)
        if word == b"LIST" and line.upper() != b"LIST":
            return b"-ERR no such message\r\n"
        if word == b"LIST":
            return b"+OK\r\n1 100\r\n2 200\r\n.\r\n"
        if word == b"QUIT":
            return b"+OK bye\r\n"
        return b"+OK\r\n"
    return answer


IMAP_GREETING = b"* OK [CAPABILITY IMAP4rev1 MOVE UIDPLUS] ready\r\n"


def imap_answers(login=b"OK [CAPABILITY IMAP4rev1 MOVE UIDPLUS] logged in",
                 select=b"OK [READ-WRITE] selected", move=b"OK [COPYUID 7 5 9] moved"):
    def answer(line, reader, send):
        tag, _, rest = line.partition(b" ")
        word = rest.split(b" ")[0].upper()
        if word == b"LOGOUT":
            return b"* BYE bye\r\n" + tag + b" OK done\r\n"
        if word == b"CAPABILITY":
            return b"* CAPABILITY IMAP4rev1 MOVE UIDPLUS\r\n" + tag + b" OK done\r\n"
        if word == b"LIST":
            return (b'* LIST (\\HasNoChildren) "/" INBOX\r\n'
                    b'* LIST (\\HasNoChildren \\Trash) "/" Trash\r\n' + tag + b" OK done\r\n")
        if word == b"LOGIN":
            return tag + b" " + login + b"\r\n"
        if word == b"SELECT":
            return b"* 3 EXISTS\r\n* OK [UIDVALIDITY 7] ok\r\n" + tag + b" " + select + b"\r\n"
        if word == b"UID" and b" MOVE " in line.upper():
            return b"* 1 EXPUNGE\r\n" + tag + b" " + move + b"\r\n"
        if word == b"UID" and b" STORE " in line.upper():
            # A real server reports the flags a STORE without .SILENT left.
            uid = line.split(b" ")[3]
            return b"* 1 FETCH (UID " + uid + b" FLAGS (\\Seen))\r\n" + tag + b" OK done\r\n"
        return tag + b" OK done\r\n"
    return answer


class DialogueTest(cli.Workspace):
    def setUp(self):
        super().setUp()
        self.env = {"XAMOMAIL_TEST_PW": PASSWORD}
        self.servers = []
        self.write("body.txt", "hello\n")

    def tearDown(self):
        for server in self.servers:
            server.close()
        super().tearDown()

    def serve(self, greeting, answer):
        server = ScriptedServer(greeting, answer)
        self.servers.append(server)
        return server

    def run_against(self, server, command, *args, login=True, check=None, timeout=10):
        where = ["--server", "127.0.0.1:%d" % server.port, "--timeout", str(timeout)]
        if login:
            where += ["--user", "alice", "--password-env", "XAMOMAIL_TEST_PW"]
        status, out, err = cli.run(command, *where, *args, env=self.env, check=check)
        self.assertNotIn(PASSWORD, out.decode("utf-8", "replace") + err)
        return status, cli.norm(out.decode("utf-8", "replace")), err

    def where(self, server):
        return "127.0.0.1:%d" % server.port


class SendTest(DialogueTest):
    MESSAGE = ["--from", "alice@example.com", "--to", "bob@example.com", "--subject", "hi",
               "--body", "body.txt"]

    def test_sent_after_a_login(self):
        server = self.serve(b"220 mail.test ESMTP\r\n", smtp_answers())
        _, out, _ = self.run_against(server, "send", *self.MESSAGE, check=0)
        self.assertEqual(out, "sent to 1 recipient through %s\n" % self.where(server))
        self.assertEqual(server.lines[1:3], ["AUTH LOGIN\r\n", "YWxpY2U=\r\n"])

    def test_sent_without_a_login(self):
        server = self.serve(b"220 mail.test ESMTP\r\n", smtp_answers())
        _, out, _ = self.run_against(server, "send", *self.MESSAGE, login=False, check=0)
        self.assertEqual(out, "sent to 1 recipient through %s\n" % self.where(server))
        self.assertFalse(any(line.startswith("AUTH") for line in server.lines))

    def test_refused_login_shows_the_server_answer(self):
        server = self.serve(b"220 mail.test ESMTP\r\n",
                            smtp_answers(auth=b"535 5.7.8 bad credentials\r\n"))
        _, _, err = self.run_against(server, "send", *self.MESSAGE, check=1)
        self.assertIn("send: login as alice at %s failed (server said: 535 5.7.8 bad "
                      "credentials): " % self.where(server), err)

    def test_login_that_sent_nothing_quotes_no_answer(self):
        # PLAIN is not offered: nothing is sent, so the EHLO reply is no answer to the login.
        server = self.serve(b"220 mail.test ESMTP\r\n",
                            smtp_answers(ehlo=b"250-mail.test\r\n250 AUTH CRAM-MD5\r\n"))
        _, _, err = self.run_against(server, "send", "--auth", "PLAIN", *self.MESSAGE, check=1)
        self.assertIn("send: login as alice at %s failed: " % self.where(server), err)
        self.assertNotIn("server said", err)
        self.assertNotIn("CRAM-MD5", err)

    def test_refused_sender_shows_the_server_answer(self):
        server = self.serve(b"220 mail.test ESMTP\r\n",
                            smtp_answers(mail=b"550 5.7.1 not you\r\n"))
        _, _, err = self.run_against(server, "send", *self.MESSAGE, check=1)
        self.assertIn("send: sending through %s failed (server said: 550 5.7.1 not you)"
                      % self.where(server), err)


class SendChunkingTest(DialogueTest):
    CHUNKING_EHLO = b"250-mail.test\r\n250-CHUNKING\r\n250 AUTH LOGIN PLAIN\r\n"

    def test_chunking_sends_bdat_where_offered_and_data_elsewhere(self):
        for ehlo, chunking, expected in ((self.CHUNKING_EHLO, True, "BDAT"),
                                         (self.CHUNKING_EHLO, False, "DATA"),
                                         (smtp_answers.__defaults__[0], True, "DATA")):
            with self.subTest(ehlo=ehlo, chunking=chunking):
                server = self.serve(b"220 mail.test ESMTP\r\n", smtp_answers(ehlo=ehlo))
                options = ["--chunking"] if chunking else []
                _, out, _ = self.run_against(server, "send", *options, *SendTest.MESSAGE,
                                             check=0)
                self.assertEqual(out, "sent to 1 recipient through %s\n" % self.where(server))
                words = [line.split()[0] for line in server.lines]
                self.assertIn(expected, words)
                self.assertNotIn("DATA" if expected == "BDAT" else "BDAT", words)
                if expected == "BDAT":
                    self.assertTrue(any(line.startswith("BDAT ") and line.endswith(" LAST\r\n")
                                        for line in server.lines), server.lines)


class SendDsnTest(DialogueTest):
    MESSAGE = SendTest.MESSAGE + ["--to", "carol+x@example.com"]
    DSN_EHLO = b"250-mail.test\r\n250-DSN\r\n250 AUTH LOGIN PLAIN\r\n"

    def test_dsn_options_go_on_mail_from_and_each_rcpt_to(self):
        server = self.serve(b"220 mail.test ESMTP\r\n", smtp_answers(ehlo=self.DSN_EHLO))
        _, out, err = self.run_against(server, "send", "--dsn", "delay,failure", "--ret", "hdrs",
                                       "--envid", "invoice 42+1", *self.MESSAGE, check=0)
        self.assertEqual(out, "sent to 2 recipients through %s\n" % self.where(server))
        self.assertNotIn("DSN", err)
        envelope = [line for line in server.lines if line.startswith(("MAIL", "RCPT"))]
        self.assertEqual(envelope, [
            "MAIL FROM:<alice@example.com> RET=HDRS ENVID=invoice+2042+2B1\r\n",
            "RCPT TO:<bob@example.com> NOTIFY=FAILURE,DELAY ORCPT=rfc822;bob@example.com\r\n",
            "RCPT TO:<carol+x@example.com> NOTIFY=FAILURE,DELAY "
            "ORCPT=rfc822;carol+2Bx@example.com\r\n"])

    def test_never_asks_no_report_of_each_recipient(self):
        server = self.serve(b"220 mail.test ESMTP\r\n", smtp_answers(ehlo=self.DSN_EHLO))
        self.run_against(server, "send", "--dsn", "never", *SendTest.MESSAGE, check=0)
        self.assertIn("RCPT TO:<bob@example.com> NOTIFY=NEVER ORCPT=rfc822;bob@example.com\r\n",
                      server.lines)
        self.assertIn("MAIL FROM:<alice@example.com>\r\n", server.lines)

    def test_server_without_dsn_gets_the_plain_envelope_and_the_send_succeeds(self):
        server = self.serve(b"220 mail.test ESMTP\r\n", smtp_answers())
        _, out, err = self.run_against(server, "send", "--dsn", "success", "--envid", "x",
                                       *SendTest.MESSAGE, check=0)
        self.assertEqual(out, "sent to 1 recipient through %s\n" % self.where(server))
        self.assertIn("the server does not offer DSN", err)
        self.assertIn("MAIL FROM:<alice@example.com>\r\n", server.lines)
        self.assertIn("RCPT TO:<bob@example.com>\r\n", server.lines)

    def test_without_dsn_options_nothing_is_noted(self):
        server = self.serve(b"220 mail.test ESMTP\r\n", smtp_answers())
        _, _, err = self.run_against(server, "send", *SendTest.MESSAGE, check=0)
        self.assertNotIn("DSN", err)

    def test_bad_dsn_options_are_usage_errors(self):
        cases = [
            (["--dsn", "success,sometimes"], "unknown --dsn value 'sometimes'"),
            (["--dsn", "never,failure"], "--dsn never cannot be combined"),
            (["--dsn", ""], "unknown --dsn value ''"),
            (["--ret", "body"], "--ret takes full or hdrs, not 'body'"),
            (["--envid", "x" * 101], "--envid takes 1 to 100 printable"),
            (["--envid", "tab\there"], "--envid takes 1 to 100 printable"),
            (["--envid", ""], "--envid takes 1 to 100 printable"),
        ]
        for options, message in cases:
            with self.subTest(options=options):
                status, _, err = cli.run("send", "--server", "127.0.0.1:1", *options,
                                         *SendTest.MESSAGE)
                self.assertEqual(status, 2)
                self.assertIn(message, err)


class SaveSentTest(DialogueTest):
    """send --save-sent: the message goes to the Sent folder over IMAP as it was sent."""

    def test_sent_message_is_stored_as_it_was_sent_and_seen(self):
        received = []
        smtp = smtp_answers()

        def keep_data(line, reader, send):
            if line.split(b" ")[0].upper() == b"DATA":
                send(b"354 go ahead\r\n")
                data = b""
                while True:
                    piece = reader.readline()
                    if piece in (b".\r\n", b""):
                        break
                    data += piece[1:] if piece.startswith(b"..") else piece
                received.append(data)
                return b"250 queued\r\n"
            return smtp(line, reader, send)
        appended = []
        imap = imap_answers()

        def keep_append(line, reader, send):
            tag, _, rest = line.partition(b" ")
            if rest.split(b" ")[0].upper() == b"APPEND":
                size = int(line[line.rindex(b"{") + 1:-1].rstrip(b"+"))
                send(b"+ go ahead\r\n")
                appended.append((rest, reader.read(size)))
                reader.readline()
                return tag + b" OK [APPENDUID 7 1] stored\r\n"
            return imap(line, reader, send)
        smtp_server = self.serve(b"220 mail.test ESMTP\r\n", keep_data)
        imap_server = self.serve(IMAP_GREETING, keep_append)
        self.write("page.html", "<p>Gr\u00fc\u00dfe <img src=\"cid:logo@example.com\"></p>\n")
        self.write("logo.png", b"\x89PNG\r\n\x1a\n" + bytes(range(256)) * 40)
        _, out, _ = self.run_against(
            smtp_server, "send", "--from", "J\u00f6rg <alice@example.com>", "--to",
            "bob@example.com", "--subject", "Gr\u00fc\u00dfe \u2713", "--text", "body.txt",
            "--html", "page.html", "--related", "logo.png=logo@example.com",
            "--attach", "logo.png;type=image/png;name=Fr\u00fchling.png",
            "--save-sent", "imap://127.0.0.1:%d/Sent" % imap_server.port, check=0)
        self.assertEqual(out, "sent to 1 recipient through %s\nstored in Sent\n"
                         % self.where(smtp_server))
        [(command, stored)] = appended
        self.assertTrue(command.startswith(b'APPEND "Sent" (\\Seen) {'), command)
        [sent] = received
        self.assertEqual(stored, sent)
        self.assertNotIn(b"X-Unsent", stored)
        msg = email.message_from_bytes(stored, policy=email.policy.default)
        self.assertEqual(str(msg["Subject"]), "Gr\u00fc\u00dfe \u2713")
        self.assertIsNotNone(msg["Message-ID"])
        self.assertEqual(cli.norm(msg.get_body(("html",)).get_content()),
                         "<p>Gr\u00fc\u00dfe <img src=\"cid:logo@example.com\"></p>\n")
        [attachment] = list(msg.iter_attachments())
        self.assertEqual(attachment.get_filename(), "Fr\u00fchling.png")
        self.assertEqual(attachment.get_content_type(), "image/png")

    def test_bad_folder_url_is_a_usage_error(self):
        status, _, err = cli.run("send", "--server", "127.0.0.1:1", "--from", "a@example.com",
                                 "--to", "b@example.com", "--save-sent", "imap://host")
        self.assertEqual(status, 2)
        self.assertIn("--save-sent needs URL/FOLDER", err)


class FetchTest(DialogueTest):
    def test_listing_after_a_login(self):
        server = self.serve(b"+OK ready\r\n", pop3_answers())
        _, out, _ = self.run_against(server, "fetch", "--list", check=0)
        self.assertEqual(out, "2 messages, 300 B\n     1         100\n     2         200\n")
        self.assertEqual(server.lines[:2], ["USER alice\r\n", "PASS %s\r\n" % PASSWORD])

    def test_refused_login_fails_in_words(self):
        server = self.serve(b"+OK ready\r\n", pop3_answers(passed=b"-ERR [AUTH] wrong\r\n"))
        _, _, err = self.run_against(server, "fetch", "--list", check=1)
        self.assertIn("fetch: login as alice at %s failed" % self.where(server), err)
        self.assertNotIn("+OK ready", err)

    def test_refused_login_shows_the_server_answer(self):
        refusal = b"-ERR [AUTH] USER command only available under a layer"
        server = self.serve(b"+OK ready\r\n", pop3_answers(passed=refusal + b"\r\n"))
        _, _, err = self.run_against(server, "fetch", "--list", check=1)
        self.assertIn("fetch: login as alice at %s failed (server said: %s)"
                      % (self.where(server), refusal.decode()), err)

    def test_missing_message_is_named(self):
        server = self.serve(b"+OK ready\r\n", pop3_answers())
        _, _, err = self.run_against(server, "fetch", "--delete", "7", check=1)
        self.assertIn("fetch: ", err)
        self.assertIn("7", err)


class ImapTest(DialogueTest):
    def test_folders_after_a_login(self):
        server = self.serve(IMAP_GREETING, imap_answers())
        _, out, _ = self.run_against(server, "imap", "--folders", check=0)
        self.assertEqual(out, "INBOX\nTrash \\Trash\n")
        self.assertIn(' LOGIN "alice" "%s"\r\n' % PASSWORD, server.lines[0])

    def test_compress_without_it_on_offer_goes_on_uncompressed(self):
        server = self.serve(IMAP_GREETING, imap_answers())
        _, out, err = self.run_against(server, "imap", "--compress", "--folders", check=0)
        self.assertEqual(out, "INBOX\nTrash \\Trash\n")
        self.assertIn("does not offer COMPRESS=DEFLATE; going on uncompressed", err)
        self.assertFalse([line for line in server.lines if "COMPRESS" in line])

    def test_move_is_reported(self):
        server = self.serve(IMAP_GREETING, imap_answers())
        _, out, _ = self.run_against(server, "imap", "--move", "5", "Trash", check=0)
        self.assertEqual(out, "message 5 moved to Trash\n")

    def test_refused_login_shows_the_server_answer(self):
        server = self.serve(IMAP_GREETING,
                            imap_answers(login=b"NO [AUTHENTICATIONFAILED] wrong password"))
        _, _, err = self.run_against(server, "imap", "--folders", check=1)
        self.assertRegex(err, r"imap: login as alice at %s failed \(server said: \S+ NO "
                         r"\[AUTHENTICATIONFAILED\] wrong password\): " % self.where(server))

    def test_login_that_sent_nothing_quotes_the_capability_not_the_greeting(self):
        # LOGINDISABLED and no mechanism to use: nothing goes out, so the greeting is no
        # answer to the login.
        server = self.serve(b"* OK [CAPABILITY IMAP4rev1 LOGINDISABLED] greeting text\r\n",
                            imap_answers())
        _, _, err = self.run_against(server, "imap", "--folders", check=1)
        self.assertIn("imap: login as alice at %s failed" % self.where(server), err)
        self.assertNotIn("greeting text", err)
        # What is quoted is the capability that forbids the login, not the greeting.
        self.assertIn("(server said: * CAPABILITY IMAP4rev1 LOGINDISABLED)", err)

    def test_refused_folder_shows_the_server_answer(self):
        server = self.serve(IMAP_GREETING,
                            imap_answers(select=b"NO [NONEXISTENT] no such folder"))
        _, _, err = self.run_against(server, "imap", "--folder", "Nope", "--list", check=1)
        self.assertRegex(err, r"imap: cannot open folder 'Nope' \(server said: \S+ NO "
                         r"\[NONEXISTENT\] no such folder\): ")

    def test_refused_greeting_is_quoted(self):
        server = self.serve(b"* BYE too busy today\r\n", lambda line, reader, send: None)
        _, _, err = self.run_against(server, "imap", "--folders", check=1)
        self.assertIn("imap: cannot connect to %s (server said: * BYE too busy today): "
                      % self.where(server), err)

    def test_each_flag_change_answers_for_itself(self):
        answer = imap_answers()

        def refuse_removal(line, reader, send):
            if b"-FLAGS" in line.upper():
                return line.split(b" ")[0] + b" NO cannot remove\r\n"
            return answer(line, reader, send)
        server = self.serve(IMAP_GREETING, refuse_removal)
        _, _, err = self.run_against(server, "imap", "--flag", "5", "+seen,-flagged", check=1)
        self.assertRegex(err, r"changing the flags of UID 5 failed \(server said: \S+ NO cannot "
                         r"remove\): ")

    def test_unanswered_command_quotes_no_earlier_answer(self):
        # The search is never answered: the OK of the SELECT before it is no answer to it.
        answer = imap_answers()

        def ignore_search(line, reader, send):
            return b"" if b" SEARCH " in line.upper() else answer(line, reader, send)
        server = self.serve(IMAP_GREETING, ignore_search)
        _, _, err = self.run_against(server, "imap", "--search", "--unseen", check=1, timeout=1)
        self.assertIn("imap: search failed: ", err)
        self.assertNotIn("server said", err)


def imap_views(capabilities, replies):
    """imap_answers with more capabilities, and the untagged replies of `replies` (a list of
    (word in the command, bytes)) before the OK of the first command that holds the word."""
    login = b"OK [CAPABILITY IMAP4rev1 MOVE UIDPLUS " + capabilities + b"] logged in"
    base = imap_answers(login=login)

    def answer(line, reader, send):
        tag = line.split(b" ")[0]
        for word, reply in replies:
            if word in line.upper():
                return reply + tag + b" OK done\r\n"
        return base(line, reader, send)
    return answer


class ImapViewsTest(DialogueTest):
    def test_status_prints_the_folders_counts(self):
        server = self.serve(IMAP_GREETING, imap_views(b"CONDSTORE", [
            (b" STATUS ", b"* STATUS INBOX (MESSAGES 4 UNSEEN 1 UIDNEXT 9 UIDVALIDITY 7 "
                          b"HIGHESTMODSEQ 30)\r\n")]))
        _, out, _ = self.run_against(server, "imap", "--status", check=0)
        self.assertEqual(out, "messages 4\nunseen 1\nuidnext 9\nuidvalidity 7\n"
                              "highestmodseq 30\n")
        self.assertFalse(any(" SELECT " in line for line in server.lines))

    def test_quota_prints_the_resources(self):
        server = self.serve(IMAP_GREETING, imap_views(b"QUOTA", [
            (b" GETQUOTAROOT ", b'* QUOTAROOT INBOX ""\r\n* QUOTA "" (STORAGE 10 512)\r\n')]))
        _, out, _ = self.run_against(server, "imap", "--quota", check=0)
        self.assertEqual(out, "storage 10 of 512 KiB\n")

    def test_sort_and_thread_print_the_uids(self):
        server = self.serve(IMAP_GREETING, imap_views(b"SORT", [(b" SORT ", b"* SORT 5 2 9\r\n")]))
        _, out, _ = self.run_against(server, "imap", "--sort", "reverse date", check=0)
        self.assertEqual(out, "5\n2\n9\n")
        self.assertIn(" UID SORT (REVERSE DATE) UTF-8 ALL\r\n", server.lines[-2])
        server = self.serve(IMAP_GREETING, imap_views(b"THREAD=REFERENCES THREAD=ORDEREDSUBJECT", [
            (b" THREAD ", b"* THREAD (2)(3 6 (4 23)(44))\r\n")]))
        _, out, _ = self.run_against(server, "imap", "--thread", check=0)
        self.assertEqual(out, "thread 1\n  2\nthread 2\n  3\n    6\n      4\n        23\n"
                              "      44\n")
        server = self.serve(IMAP_GREETING, imap_views(b"", []))
        _, _, err = self.run_against(server, "imap", "--thread", "orderedsubject", check=1)
        self.assertIn("imap: threading by orderedsubject failed", err)

    def test_sync_prints_the_changes_and_keeps_the_state(self):
        server = self.serve(IMAP_GREETING, imap_views(b"", [
            (b" FETCH ", b"* 1 FETCH (UID 3 FLAGS (\\Seen))\r\n* 2 FETCH (UID 5 FLAGS ())\r\n"),
            (b" SEARCH ", b"* SEARCH 3 5\r\n")]))
        _, out, _ = self.run_against(server, "imap", "--sync", "inbox.state", check=0)
        self.assertEqual(out, "start again (uidvalidity 7)\nchanged 3 flags seen modseq 0\n"
                              "changed 5 flags - modseq 0\n2 changed, 0 vanished, highest modseq 0\n")
        state = self.read("inbox.state")
        self.assertTrue(state.endswith(b"\n"))
        # The next sync starts from the state: 5 is gone.
        server = self.serve(IMAP_GREETING, imap_views(b"", [
            (b" FETCH ", b"* 1 FETCH (UID 3 FLAGS (\\Seen))\r\n"),
            (b" SEARCH ", b"* SEARCH 3\r\n")]))
        _, out, _ = self.run_against(server, "imap", "--sync", "inbox.state", check=0)
        self.assertIn("vanished 5\n", out)
        self.assertNotIn("start again", out)
        self.assertNotEqual(self.read("inbox.state"), state)

    def test_get_part_decodes_to_stdout_or_into_a_file(self):
        server = self.serve(IMAP_GREETING, imap_views(b"BINARY", [
            (b"BINARY.PEEK[2]", b"* 1 FETCH (UID 5 BINARY[2] ~{4}\r\nab\x00c)\r\n")]))
        _, out, _ = self.run_against(server, "imap", "--get-part", "5", "2", check=0)
        self.assertEqual(out, "ab\x00c")
        self.assertIn(" UID FETCH 5 (UID BINARY.PEEK[2])\r\n", server.lines[-2])
        server = self.serve(IMAP_GREETING, imap_views(b"BINARY", [
            (b"BODY.PEEK[1.MIME]", b"* 1 FETCH (UID 5 BODY[1.MIME] {2}\r\n\r\n)\r\n")]))
        _, out, _ = self.run_against(server, "imap", "--get-part", "5", "1.mime", "-o", "part",
                                     check=0)
        self.assertEqual(out, "section '1.mime' of UID 5 (2 B) saved to part\n")
        self.assertEqual(self.read("part"), b"\r\n")

    def test_usage_errors_of_the_new_actions(self):
        cases = [(["--get-part", "5"], "--get-part needs UID and SECTION"),
                 (["--get-part", "0", "1"], "bad UID '0'"),
                 (["--list", "--raw"], "--raw goes with --get-part only"),
                 (["--status", "-o", "x"], "-o goes with --get and --get-part only"),
                 (["--status", "--quota"], "give exactly one of")]
        for args, message in cases:
            _, _, err = cli.run("imap", "--server", "127.0.0.1:1", "--user", "a",
                                "--password-env", "XAMOMAIL_TEST_PW", *args, env=self.env,
                                check=2)
            self.assertIn(message, err, args)


class OAuth2Test(DialogueTest):
    """login against the local authorization server (tests/net/oauth2_test_server.py), then
    imap with the store it left."""

    def setUp(self):
        super().setUp()
        self.auth_dir = tempfile.mkdtemp(prefix="xamo-oauth2-cli-")
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "net",
                              "oauth2_test_server.py")
        self.auth = subprocess.Popen(["/usr/bin/python3", script, "--dir", self.auth_dir],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        port_file = os.path.join(self.auth_dir, "port")
        for _ in range(200):
            if os.path.exists(port_file):
                break
            time.sleep(0.05)
        with open(port_file) as f:
            self.auth_url = "https://localhost:%s" % f.read().strip()
        shutil.copy(os.path.join(self.auth_dir, "ca.crt"), "ca.crt")

    def tearDown(self):
        self.auth.terminate()
        self.auth.wait(10)
        shutil.rmtree(self.auth_dir, ignore_errors=True)
        super().tearDown()

    def login(self, *extra, check=0):
        return cli.run("login", "--client-id", "device-fast", "--token-url",
                       self.auth_url + "/token", "--device-url", self.auth_url + "/device",
                       "--cafile", "ca.crt", "--store", "tokens", *extra, check=check)

    def test_device_login_leaves_a_store_that_imap_logs_in_with(self):
        _, out, err = self.login("--device")
        self.assertIn("enter the code XAMO-TEST", err)
        self.assertIn("Signed in", out.decode())
        if os.name == "posix" and not cli.WINE:
            self.assertEqual(os.stat("tokens").st_mode & 0o777, 0o600)
        greeting = b"* OK [CAPABILITY IMAP4rev1 SASL-IR AUTH=XOAUTH2] ready\r\n"
        server = self.serve(greeting, imap_answers())
        status, out, err = cli.run("imap", "--server", "127.0.0.1:%d" % server.port, "--user",
                                   "alice", "--oauth2-store", "tokens", "--folders")
        self.assertEqual(status, 0, err)
        self.assertEqual(cli.norm(out.decode()), "INBOX\nTrash \\Trash\n")
        first = server.lines[0].split()
        self.assertEqual(first[1:3], ["AUTHENTICATE", "XOAUTH2"])
        answer = base64.b64decode(first[3]).decode()
        self.assertTrue(answer.startswith("user=alice\x01auth=Bearer "), answer)
        self.assertGreater(len(answer), len("user=alice\x01auth=Bearer \x01\x01"))
        self.assertNotIn(answer.split("Bearer ")[1].strip("\x01"), err)

    def test_a_refused_device_login_says_why(self):
        status, _, err = cli.run("login", "--client-id", "device-denied", "--token-url",
                                 self.auth_url + "/token", "--device-url",
                                 self.auth_url + "/device", "--cafile", "ca.crt", "--store",
                                 "tokens", "--device")
        self.assertEqual(status, 1)
        self.assertIn("access_denied: the user declined", err)
        self.assertFalse(os.path.exists("tokens.client"))

    def test_a_store_without_login_is_named(self):
        status, _, err = cli.run("imap", "--server", "127.0.0.1:1", "--user", "alice",
                                 "--oauth2-store", "nowhere", "--folders")
        self.assertEqual(status, 1)
        self.assertIn("sign in with xamomail login first", err)


class ProxyTest(DialogueTest):
    def fetch_list(self, *args, env=None):
        where = ["--server", "mail.test:110", "--timeout", "10", "--user", "alice",
                 "--password-env", "XAMOMAIL_TEST_PW"]
        full_env = dict(self.env)
        full_env.update(env or {})
        status, out, err = cli.run("fetch", *where, "--list", *args, env=full_env)
        return status, cli.norm(out.decode("utf-8", "replace")), err

    def proxy(self, kind):
        front = ProxyFront(kind, b"+OK ready\r\n", pop3_answers())
        self.servers.append(front)
        return front

    def test_fetch_goes_through_a_socks5_or_http_proxy_that_resolves_the_name(self):
        for kind in ("socks5", "http"):
            with self.subTest(proxy=kind):
                front = self.proxy(kind)
                status, out, err = self.fetch_list(
                    "--proxy", "%s://127.0.0.1:%d" % (kind, front.port))
                self.assertEqual(status, 0, err)
                self.assertIn("2 messages", out)
                self.assertEqual(front.target, "mail.test:110")
                self.assertEqual(front.lines[-1], "QUIT\r\n")

    def test_all_proxy_is_the_default_and_none_goes_direct(self):
        front = self.proxy("socks5")
        # all_proxy, when set, would be read first.
        saved = os.environ.pop("all_proxy", None)
        try:
            status, out, err = self.fetch_list(
                env={"ALL_PROXY": "socks5h://127.0.0.1:%d" % front.port})
        finally:
            if saved is not None:
                os.environ["all_proxy"] = saved
        if cli.WINE:
            # Windows takes the user's proxy settings, not the variable: mail.test is not
            # reached without the proxy.
            self.assertNotEqual(status, 0)
            return
        self.assertEqual(status, 0, err)
        self.assertEqual(front.target, "mail.test:110")
        direct = self.serve(b"+OK ready\r\n", pop3_answers())
        status, out, err = cli.run(
            "fetch", "--server", "127.0.0.1:%d" % direct.port, "--proxy", "none", "--user",
            "alice", "--password-env", "XAMOMAIL_TEST_PW", "--list",
            env=dict(self.env, ALL_PROXY="socks5h://127.0.0.1:1"))
        self.assertEqual(status, 0, err)

    def test_a_bad_proxy_url_is_refused_without_repeating_it(self):
        status, _, err = self.fetch_list("--proxy", "ftp://bob:hunter2@127.0.0.1:1")
        self.assertEqual(status, 1)
        self.assertIn("--proxy needs", err)
        self.assertNotIn("hunter2", err)


class InterruptTest(DialogueTest):
    """Ctrl-C (SIGINT; under wine the console's Ctrl-C) while a message streams in: the session
    is cancelled at once, QUIT is not sent, the partial file is removed and the program ends
    with status 130."""

    def test_ctrl_c_during_a_fetch_cancels_it_and_removes_the_partial_file(self):
        stalled = threading.Event()
        after = []
        answers = pop3_answers()

        def answer(line, reader, send):
            if line.upper().startswith(b"RETR"):
                send(b"+OK 1000000 octets\r\nSubject: long\r\n\r\n" + b"y" * 100000)
                stalled.set()
                after.append(reader.readline())  # until the client goes away
                return None
            return answers(line, reader, send)

        server = self.serve(b"+OK ready\r\n", answer)
        command = ([cli.WINE] if cli.WINE else []) + [cli.EXE, "fetch", "--server", "127.0.0.1:%d" % server.port, "--timeout",
                   "30", "--user", "alice", "--password-env", "XAMOMAIL_TEST_PW", "--get", "1",
                   "-o", "partial.eml"]
        # A group of its own, as a terminal makes for the command it runs: Ctrl-C reaches every
        # process of it (under wine the program may run in a second process of the loader).
        process = subprocess.Popen(command, env=dict(os.environ, **self.env),
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   start_new_session=True)
        try:
            self.assertTrue(stalled.wait(20))
            time.sleep(0.3)
            os.killpg(process.pid, signal.SIGINT)
            started = time.monotonic()
            _, err = process.communicate(timeout=10)
            elapsed = time.monotonic() - started
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        err = err.decode("utf-8", "replace")
        self.assertEqual(process.returncode, 130, err)
        # Wine turns SIGINT into the console's Ctrl-C; its processes take longer to end.
        self.assertLess(elapsed, 5.0 if cli.WINE else 2.0)
        self.assertIn("interrupted", err)
        self.assertFalse(os.path.exists("partial.eml"))
        server.close()
        self.assertEqual(after, [b""])
        self.assertNotIn("QUIT\r\n", server.lines)


def main():
    import argparse
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--wine")
    args, rest = parser.parse_known_args()
    cli.EXE = os.path.abspath(args.exe)
    cli.WINE = args.wine or None
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
