#!/usr/bin/env bash
# Runs one command with real proxies up on 127.0.0.1 at free ports, each with a private
# configuration, and stops them (by PID) afterwards. Exits with the command's status.
#
#   tests/servers/with_proxies.sh build/linux/tests/net_tests --gtest_filter='RealProxy*'
#
# Started: Debian's dante-server (danted, SOCKS5 without authentication; it lets clients reach
# 127.0.0.1 only, so that 127.0.0.2 is a target it forbids), tinyproxy (HTTP CONNECT with Basic
# credentials; it lets clients reach 127.0.0.1 only) and proxy_tls_server.py (an SMTP stand-in
# with implicit TLS and with STARTTLS, its certificate for "localhost"). Exported for the command:
#   XAMO_SOCKS5_PROXY   socks5://127.0.0.1:PORT
#   XAMO_HTTP_PROXY     http://USER:PASSWORD@127.0.0.1:PORT
#   XAMO_HTTP_PROXY_NO_CREDENTIALS   the same without credentials
#   XAMO_PROXY_TLS_PORT, XAMO_PROXY_STARTTLS_PORT, XAMO_PROXY_TLS_CA
# A proxy that is not installed is left out (its variable unset); the tests then skip it.
set -uo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
[ $# -gt 0 ] || {
    echo "usage: $0 COMMAND [ARG...]" >&2
    exit 2
}
DIR=$(mktemp -d /tmp/xamo-proxies.XXXXXX)
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null
    done
    rm -rf "$DIR"
}
trap cleanup EXIT

free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Runs a daemon in the foreground under a reaper, so that the children it forks are collected
# when it ends (here PID 1 may not collect them): a TERM to the reaper ends the daemon's whole
# process group and collects them all.
supervised() {
    python3 - "$@" <<'PY' &
import ctypes, os, signal, sys
ctypes.CDLL(None).prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER
child = os.fork()
if child == 0:
    os.setpgid(0, 0)
    os.execv(sys.argv[1], sys.argv[1:])
def stop(*_):
    try:
        os.killpg(child, signal.SIGTERM)
    except OSError:
        pass
signal.signal(signal.SIGTERM, stop)
while True:
    try:
        os.wait()
    except ChildProcessError:
        break
    except InterruptedError:
        pass
PY
    pids+=($!)
}

# Waits until something listens on 127.0.0.1:$1 (at most 5 seconds).
await_port() {
    python3 - "$1" <<'PY'
import socket, sys, time
for _ in range(100):
    try:
        socket.create_connection(("127.0.0.1", int(sys.argv[1])), 0.2).close()
        sys.exit(0)
    except OSError:
        time.sleep(0.05)
sys.exit(1)
PY
}

# The TLS stand-in and its certificate.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=localhost" \
    -addext "subjectAltName=DNS:localhost" -keyout "$DIR/tls.key" -out "$DIR/tls.crt" \
    >/dev/null 2>&1 || exit 1
python3 "$HERE/proxy_tls_server.py" "$DIR/tls.crt" "$DIR/tls.key" "$DIR/tls-ports" &
pids+=($!)
for _ in $(seq 100); do
    [ -s "$DIR/tls-ports" ] && break
    sleep 0.05
done
export XAMO_PROXY_TLS_PORT=$(awk '$1 == "tls" {print $2}' "$DIR/tls-ports")
export XAMO_PROXY_STARTTLS_PORT=$(awk '$1 == "starttls" {print $2}' "$DIR/tls-ports")
export XAMO_PROXY_TLS_CA="$DIR/tls.crt"

if [ -x /usr/sbin/danted ]; then
    port=$(free_port)
    cat >"$DIR/danted.conf" <<CONF
logoutput: $DIR/danted.log
internal: 127.0.0.1 port = $port
external: 127.0.0.1
clientmethod: none
socksmethod: none
user.privileged: root
user.unprivileged: nobody
client pass { from: 127.0.0.1/32 to: 0.0.0.0/0 }
socks pass { from: 127.0.0.1/32 to: 127.0.0.1/32 command: connect }
socks block { from: 0.0.0.0/0 to: 0.0.0.0/0 }
CONF
    supervised /usr/sbin/danted -f "$DIR/danted.conf" -p "$DIR/danted.pid" -N 1
    if await_port "$port"; then
        export XAMO_SOCKS5_PROXY="socks5://127.0.0.1:$port"
    else
        echo "with_proxies: danted did not start:" >&2
        cat "$DIR/danted.log" >&2
    fi
fi

if [ -x /usr/bin/tinyproxy ]; then
    port=$(free_port)
    cat >"$DIR/tinyproxy.conf" <<CONF
User nobody
Group nogroup
Port $port
Listen 127.0.0.1
Timeout 30
LogFile "$DIR/tinyproxy.log"
LogLevel Info
PidFile "$DIR/tinyproxy.pid"
MaxClients 20
Allow 127.0.0.1
BasicAuth proxyuser proxy-pass
Filter "$DIR/tinyproxy.filter"
FilterDefaultDeny Yes
FilterType ere
CONF
    printf '%s\n' '^127\.0\.0\.1$' '^localhost$' >"$DIR/tinyproxy.filter"
    chmod 755 "$DIR"
    touch "$DIR/tinyproxy.log" && chown nobody "$DIR/tinyproxy.log"
    supervised /usr/bin/tinyproxy -d -c "$DIR/tinyproxy.conf"
    if await_port "$port"; then
        export XAMO_HTTP_PROXY="http://proxyuser:proxy-pass@127.0.0.1:$port"
        export XAMO_HTTP_PROXY_NO_CREDENTIALS="http://127.0.0.1:$port"
    else
        echo "with_proxies: tinyproxy did not start:" >&2
        cat "$DIR/tinyproxy.log" >&2
    fi
fi

"$@"
status=$?
exit $status
