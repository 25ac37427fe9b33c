#!/usr/bin/env python3
"""A local OAuth 2.0 authorization server for the tests, on 127.0.0.1 and an ephemeral port.

It makes its own test PKI with the openssl CLI (a CA and a leaf for localhost and 127.0.0.1, and
a second CA that signs nothing) in
the state directory, serves HTTPS there and writes "port" and "pid" files once it listens. The
test that starts it stops it by that PID.

Endpoints:
  GET  /authorize   approves at once: 302 to redirect_uri with code and state (the body repeats
                    the target, for clients that do not read headers); client_id "deny-me" gets
                    error=access_denied instead. Only S256 challenges are taken.
  POST /token       authorization_code (the verifier must match the challenge, the redirect_uri
                    the one authorized), refresh_token (rotated: the old one dies), and the device
                    code grant. An unknown or used code or refresh token is invalid_grant.
  POST /device      a device code; the client_id picks how the poll goes: "device-slow" answers
                    pending twice, slow_down, then approves; "device-expired" expired_token;
                    "device-denied" access_denied; any other pending once, then approves.
  POST /introspect  RFC 7662 as Dovecot asks it: active and username for a live access token.

With --issue-token-file FILE every access token it issues is the one in FILE: the token the
introspection endpoint of tests/servers/start_servers.sh accepts, so that a sign-in here logs in
to the local Dovecot and Postfix.
"""
import argparse
import base64
import hashlib
import http.server
import json
import os
import secrets
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse

STATE = {"codes": {}, "access": {}, "refresh": {}, "devices": {}}
LOCK = threading.Lock()
OPTIONS = None


def make_pki(directory):
    def run(*args):
        subprocess.run(["openssl", *args], cwd=directory, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-keyout", "ca.key",
        "-out", "ca.crt", "-subj", "/CN=Xamo OAuth Test CA",
        "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    # A second CA that signs nothing here: trusting only it must reject the server.
    run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-keyout", "other.key",
        "-out", "other-ca.crt", "-subj", "/CN=Xamo OAuth Other CA",
        "-addext", "basicConstraints=critical,CA:TRUE")
    run("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr",
        "-subj", "/CN=localhost")
    with open(os.path.join(directory, "server.ext"), "w") as ext:
        ext.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n"
                  "extendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n")
    run("x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key",
        "-CAcreateserial", "-days", "2", "-out", "server.crt", "-extfile", "server.ext")


def s256(verifier):
    digest = hashlib.sha256(verifier.encode("ascii")).digest()
    return base64.urlsafe_b64encode(digest).decode("ascii").rstrip("=")


def issue(client_id, user):
    access = OPTIONS.fixed_token or secrets.token_urlsafe(32)
    refresh = secrets.token_urlsafe(32)
    STATE["access"][access] = (user, time.time() + OPTIONS.lifetime)
    STATE["refresh"][refresh] = (client_id, user)
    return {"access_token": access, "token_type": "Bearer", "expires_in": OPTIONS.lifetime,
            "refresh_token": refresh, "scope": "mail"}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        sys.stderr.write("oauth2_test_server: " + (fmt % args) + "\n")

    def answer(self, status, payload, headers=None):
        body = payload if isinstance(payload, bytes) else json.dumps(payload).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json" if not isinstance(payload, bytes)
                         else "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def error(self, code, description=None, status=400):
        payload = {"error": code}
        if description:
            payload["error_description"] = description
        self.answer(status, payload)

    def form(self):
        length = int(self.headers.get("Content-Length", "0"))
        data = self.rfile.read(length).decode("ascii")
        if self.headers.get("Content-Type", "") != "application/x-www-form-urlencoded":
            return None
        return {k: v[0] for k, v in urllib.parse.parse_qs(data, keep_blank_values=True).items()}

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path != "/authorize":
            return self.answer(404, b"not found")
        q = {k: v[0] for k, v in urllib.parse.parse_qs(url.query).items()}
        redirect = q.get("redirect_uri", "")
        if (q.get("response_type") != "code" or q.get("code_challenge_method") != "S256"
                or not q.get("code_challenge") or not redirect.startswith("http://127.0.0.1:")):
            return self.answer(400, b"bad authorization request")
        if q.get("client_id") == "deny-me":
            target = redirect + "?" + urllib.parse.urlencode(
                {"error": "access_denied", "state": q.get("state", "")})
        else:
            code = secrets.token_urlsafe(16)
            with LOCK:
                STATE["codes"][code] = (q["code_challenge"], redirect, q.get("client_id"),
                                        q.get("login_hint", OPTIONS.user))
            target = redirect + "?" + urllib.parse.urlencode({"code": code,
                                                             "state": q.get("state", "")})
        self.answer(302, target.encode(), {"Location": target})

    def do_POST(self):
        form = self.form()
        if form is None:
            return self.error("invalid_request", "not a form")
        path = urllib.parse.urlsplit(self.path).path
        with LOCK:
            if path == "/introspect":
                entry = STATE["access"].get(form.get("token", ""))
                if entry is None or entry[1] < time.time():
                    return self.answer(200, {"active": False})
                return self.answer(200, {"active": True, "username": entry[0]})
            client_id = form.get("client_id", "")
            if client_id == "confidential" and form.get("client_secret") != "s3cret":
                return self.error("invalid_client", "client authentication failed", 401)
            if path == "/device":
                device = secrets.token_urlsafe(16)
                STATE["devices"][device] = {"client": client_id, "polls": 0}
                return self.answer(200, {"device_code": device, "user_code": "XAMO-TEST",
                                         "verification_uri": "https://localhost/device",
                                         "expires_in": 600, "interval": 1})
            if path != "/token":
                return self.error("invalid_request", "no such endpoint", 404)
            grant = form.get("grant_type")
            if grant == "authorization_code":
                entry = STATE["codes"].pop(form.get("code", ""), None)
                if entry is None:
                    return self.error("invalid_grant", "unknown or used code")
                challenge, redirect, code_client, user = entry
                if form.get("redirect_uri") != redirect or client_id != code_client:
                    return self.error("invalid_grant", "redirect_uri or client differs")
                if s256(form.get("code_verifier", "")) != challenge:
                    return self.error("invalid_grant", "the code verifier does not match")
                return self.answer(200, issue(client_id, user))
            if grant == "refresh_token":
                entry = STATE["refresh"].pop(form.get("refresh_token", ""), None)
                if entry is None or entry[0] != client_id:
                    return self.error("invalid_grant", "unknown refresh token")
                return self.answer(200, issue(client_id, entry[1]))
            if grant == "urn:ietf:params:oauth:grant-type:device_code":
                device = STATE["devices"].get(form.get("device_code", ""))
                if device is None or device["client"] != client_id:
                    return self.error("invalid_grant", "unknown device code")
                device["polls"] += 1
                polls, kind = device["polls"], device["client"]
                if kind == "device-expired":
                    return self.error("expired_token")
                if kind == "device-denied":
                    return self.error("access_denied", "the user declined")
                script = (["authorization_pending"] * 2 + ["slow_down"]
                          if kind == "device-slow" else ["authorization_pending"])
                if polls <= len(script):
                    return self.error(script[polls - 1])
                del STATE["devices"][form["device_code"]]
                return self.answer(200, issue(client_id, OPTIONS.user))
            return self.error("unsupported_grant_type")


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--lifetime", type=int, default=3600)
    parser.add_argument("--user", default="xamo")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--issue-token-file")
    OPTIONS = parser.parse_args()
    OPTIONS.fixed_token = None
    if OPTIONS.issue_token_file:
        with open(OPTIONS.issue_token_file) as f:
            OPTIONS.fixed_token = f.read().strip()
    make_pki(OPTIONS.dir)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", OPTIONS.port), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(OPTIONS.dir, "server.crt"),
                            os.path.join(OPTIONS.dir, "server.key"))
    server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(os.path.join(OPTIONS.dir, "pid"), "w") as f:
        f.write(str(os.getpid()))
    with open(os.path.join(OPTIONS.dir, "port.tmp"), "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(os.path.join(OPTIONS.dir, "port.tmp"), os.path.join(OPTIONS.dir, "port"))
    server.serve_forever()


if __name__ == "__main__":
    main()
