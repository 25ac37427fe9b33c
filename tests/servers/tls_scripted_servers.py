#!/usr/bin/python3
"""Scripted TLS servers for the secure-connection tests: one port per misbehaviour.

    tls_scripted_servers.py TLS_DIR LOG_DIR BASE_PORT

Listens on 127.0.0.1 at BASE_PORT + n for each scenario below. Every line a client sends in
the clear or through TLS is appended to LOG_DIR/<scenario>.log, so a test can check that no
credential ever reached a server it should not trust. TLS_DIR holds the certificates that
start_servers.sh made (good, wrong, self, expired, other; each .crt and .key).
"""
import os
import socket
import socketserver
import ssl
import sys
import threading

TLS_DIR, LOG_DIR, BASE_PORT = sys.argv[1], sys.argv[2], int(sys.argv[3])
HOST = "127.0.0.1"
LOCK = threading.Lock()


def log(name, text):
    with LOCK:
        with open(os.path.join(LOG_DIR, name + ".log"), "a", encoding="latin-1") as out:
            out.write(text + "\n")


def context(cert, minimum=ssl.TLSVersion.TLSv1_2, maximum=ssl.TLSVersion.MAXIMUM_SUPPORTED):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    if minimum < ssl.TLSVersion.TLSv1_2:
        # Debian's OpenSSL refuses TLS 1.1 at its default security level.
        ctx.set_ciphers("DEFAULT:@SECLEVEL=0")
    # A client that closes without close_notify must show as such in the record.
    ctx.options &= ~ssl.OP_IGNORE_UNEXPECTED_EOF
    ctx.minimum_version = minimum
    ctx.maximum_version = maximum
    ctx.load_cert_chain(os.path.join(TLS_DIR, cert + ".crt"), os.path.join(TLS_DIR, cert + ".key"))
    return ctx


class Lines:
    """Line reading over a socket (plain or TLS), recording every line."""

    def __init__(self, sock, name):
        self.sock, self.name, self.buffer = sock, name, b""

    def line(self):
        while b"\r\n" not in self.buffer:
            try:
                data = self.sock.recv(65536)
            except (OSError, ssl.SSLError):
                data = b""
            if not data:
                return None
            self.buffer += data
        line, self.buffer = self.buffer.split(b"\r\n", 1)
        text = line.decode("latin-1")
        log(self.name, "C: " + text)
        return text

    def send(self, text):
        self.sock.sendall(text.encode("latin-1"))


def smtp_commands(io, extensions):
    """A small SMTP dialogue after the greeting: EHLO, AUTH, NOOP, QUIT."""
    while True:
        line = io.line()
        if line is None:
            return None
        verb = line.split(" ", 1)[0].upper()
        if verb == "EHLO":
            lines = ["test.example"] + extensions
            io.send("".join("250-%s\r\n" % l for l in lines[:-1]) + "250 %s\r\n" % lines[-1])
        elif verb == "HELO":
            io.send("250 test.example\r\n")
        elif verb == "AUTH":
            io.send("334 VXNlcm5hbWU6\r\n")
            io.line()
            io.send("334 UGFzc3dvcmQ6\r\n")
            io.line()
            io.send("235 accepted\r\n")
        elif verb == "QUIT":
            io.send("221 bye\r\n")
            return None
        elif verb in ("STARTTLS", "XCLOSE"):
            return verb
        else:
            io.send("250 ok\r\n")


def implicit_tls(cert, **versions):
    """An SMTPS server with the given certificate (and protocol range)."""

    def serve(sock, name):
        ctx = context(cert, **versions)
        # Which server name the client sent (none for an address).
        ctx.sni_callback = lambda _sock, server_name, _ctx: log(name, "sni: %s" % server_name)
        try:
            tls = ctx.wrap_socket(sock, server_side=True)
        except (OSError, ssl.SSLError) as error:
            log(name, "handshake failed: %s" % error)
            return
        log(name, "handshake done: %s" % tls.version())
        io = Lines(tls, name)
        io.send("220 test.example ESMTP\r\n")
        ending = smtp_commands(io, ["AUTH LOGIN PLAIN"])
        # After QUIT: our close_notify, then the client's. After XCLOSE: ours alone, with the
        # socket left open, so that a client that misses it would hang.
        try:
            tls.unwrap()
            log(name, "close_notify received")
        except (OSError, ssl.SSLError) as error:
            log(name, "no close_notify from the client (%s, after %s)" % (error, ending or "QUIT"))

    return serve


def smtp_starttls(answer):
    """A plain SMTP server: `answer` is None (STARTTLS not offered) or the reply to STARTTLS."""

    def serve(sock, name):
        io = Lines(sock, name)
        io.send("220 test.example ESMTP\r\n")
        extensions = ["AUTH LOGIN PLAIN"] + (["STARTTLS"] if answer is not None else [])
        if smtp_commands(io, extensions) is None:
            return
        io.send(answer)
        after_reply(sock, name, answer.startswith("220 Go ahead\r\n250"))

    return serve


def pop3_stls(answer):
    """A plain POP3 server whose reply to STLS is `answer`."""

    def serve(sock, name):
        io = Lines(sock, name)
        io.send("+OK test POP3\r\n")
        while True:
            line = io.line()
            if line is None:
                return
            verb = line.split(" ", 1)[0].upper()
            if verb == "STLS":
                io.send(answer)
                if answer.startswith("+OK"):
                    after_reply(sock, name, True)
                    return
            elif verb == "QUIT":
                io.send("+OK bye\r\n")
                return
            else:
                io.send("+OK\r\n")

    return serve


def after_reply(sock, name, injected):
    """Records how many octets the client sent after a reply that claimed TLS could start."""
    sock.settimeout(3)
    received = 0
    try:
        while True:
            data = sock.recv(65536)
            if not data:
                break
            received += len(data)
            if injected:
                continue
            break
    except OSError:
        pass
    log(name, "after reply: %d octets" % received)


SCENARIOS = [
    ("wrong-name", implicit_tls("wrong")),
    ("self-signed", implicit_tls("self")),
    ("expired", implicit_tls("expired")),
    ("unknown-ca", implicit_tls("other")),
    ("tls11-only", implicit_tls("good", minimum=ssl.TLSVersion.TLSv1_1,
                                maximum=ssl.TLSVersion.TLSv1_1)),
    ("no-starttls", smtp_starttls(None)),
    ("starttls-454", smtp_starttls("454 TLS not available\r\n")),
    ("starttls-injection", smtp_starttls("220 Go ahead\r\n250 injected\r\n")),
    ("stls-refused", pop3_stls("-ERR not here\r\n")),
    ("stls-injection", pop3_stls("+OK begin TLS\r\n+OK injected\r\n")),
    ("good", implicit_tls("good")),
]


def make_server(port, name, serve):
    class Handler(socketserver.BaseRequestHandler):
        def handle(self):
            try:
                serve(self.request, name)
            except (OSError, ssl.SSLError) as error:
                log(name, "connection ended: %s" % error)

    class Server(socketserver.ThreadingTCPServer):
        allow_reuse_address = True
        daemon_threads = True

    return Server((HOST, port), Handler)


def main():
    os.makedirs(LOG_DIR, exist_ok=True)
    with open(os.path.join(LOG_DIR, "pid"), "w", encoding="ascii") as out:
        out.write("%d\n" % os.getpid())
    servers = []
    for offset, (name, serve) in enumerate(SCENARIOS):
        server = make_server(BASE_PORT + offset, name, serve)
        servers.append(server)
        threading.Thread(target=server.serve_forever, daemon=True).start()
    with open(os.path.join(LOG_DIR, "ports"), "w", encoding="ascii") as out:
        for offset, (name, _) in enumerate(SCENARIOS):
            out.write("%s %d\n" % (name, BASE_PORT + offset))
    threading.Event().wait()


if __name__ == "__main__":
    main()
