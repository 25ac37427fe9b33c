#!/usr/bin/python3
"""A small SMTP stand-in behind the test proxies: one port with TLS from the first octet, one
with STARTTLS. Its replies to EHLO under TLS (and its greeting under TLS) name the server name the
client's TLS handshake asked for (SNI), so that a test sees which name went through the tunnel.

    proxy_tls_server.py CERT KEY PORT_FILE

Listens on 127.0.0.1 at two free ports and writes "tls PORT" and "starttls PORT" lines to
PORT_FILE once both are listening. Runs until killed.
"""
import socket
import socketserver
import os
import ssl
import sys
import threading

CERT, KEY, PORT_FILE = sys.argv[1], sys.argv[2], sys.argv[3]


def make_context():
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(CERT, KEY)

    def remember(conn, name, _ctx):
        conn.sni_name = name or "-"

    ctx.sni_callback = remember
    return ctx


CONTEXT = make_context()


def lines(conn):
    buffer = b""
    while True:
        while b"\r\n" not in buffer:
            data = conn.recv(4096)
            if not data:
                return
            buffer += data
        line, buffer = buffer.split(b"\r\n", 1)
        yield line.decode("latin-1")


def dialogue(conn, name):
    conn.sendall(("220 localhost ESMTP sni=%s\r\n" % name).encode())
    for line in lines(conn):
        verb = line.split(" ")[0].upper()
        if verb == "EHLO":
            conn.sendall(("250 localhost sni=%s\r\n" % name).encode())
        elif verb == "QUIT":
            conn.sendall(b"221 bye\r\n")
            return
        else:
            conn.sendall(b"502 not here\r\n")


class Tls(socketserver.BaseRequestHandler):
    def handle(self):
        try:
            conn = CONTEXT.wrap_socket(self.request, server_side=True)
            dialogue(conn, getattr(conn, "sni_name", "-"))
        except (OSError, ssl.SSLError):
            pass


class StartTls(socketserver.BaseRequestHandler):
    def handle(self):
        try:
            plain = self.request
            plain.sendall(b"220 localhost ESMTP\r\n")
            for line in lines(plain):
                verb = line.split(" ")[0].upper()
                if verb == "EHLO":
                    plain.sendall(b"250-localhost\r\n250 STARTTLS\r\n")
                elif verb == "STARTTLS":
                    plain.sendall(b"220 go ahead\r\n")
                    conn = CONTEXT.wrap_socket(plain, server_side=True)
                    name = getattr(conn, "sni_name", "-")
                    for tls_line in lines(conn):
                        tls_verb = tls_line.split(" ")[0].upper()
                        if tls_verb == "EHLO":
                            conn.sendall(("250 sni=%s\r\n" % name).encode())
                        elif tls_verb == "QUIT":
                            conn.sendall(b"221 bye\r\n")
                            return
                        else:
                            conn.sendall(b"502 not here\r\n")
                    return
                elif verb == "QUIT":
                    plain.sendall(b"221 bye\r\n")
                    return
                else:
                    plain.sendall(b"502 not here\r\n")
        except (OSError, ssl.SSLError):
            pass


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True


servers = [Server(("127.0.0.1", 0), Tls), Server(("127.0.0.1", 0), StartTls)]
for server in servers:
    threading.Thread(target=server.serve_forever, daemon=True).start()
with open(PORT_FILE + ".tmp", "w") as out:
    out.write("tls %d\nstarttls %d\n" % (servers[0].server_address[1], servers[1].server_address[1]))
os.rename(PORT_FILE + ".tmp", PORT_FILE)
threading.Event().wait()
