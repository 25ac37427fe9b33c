#!/usr/bin/env bash
# Stops the Dovecot, Postfix, scripted TLS servers and token introspection endpoint that
# start_servers.sh started, by the PIDs they recorded in
# the state directory ($XAMO_SERVER_DIR, default /tmp/xamo-servers). Nothing else is
# signalled. With --clean the state directory is removed afterwards.
set -uo pipefail

STATE_DIR=${XAMO_SERVER_DIR:-/tmp/xamo-servers}
CLEAN=0
[ "${1:-}" = "--clean" ] && CLEAN=1

log() { echo "stop_servers: $*" >&2; }

# Signals the master process named in a PID file and waits for it to end.
stop_pid_file() { # pid file, name, expected program name
    local file=$1 name=$2 program=$3 pid
    if [ ! -s "$file" ]; then
        log "$name: no PID file"
        return 0
    fi
    pid=$(tr -dc '0-9' <"$file")
    if [ -z "$pid" ] || ! kill -0 "$pid" 2>/dev/null; then
        log "$name: not running"
        rm -f "$file"
        return 0
    fi
    # A stale PID file may name an unrelated process that got the same number: leave it.
    if ! grep -q "$program" "/proc/$pid/cmdline" 2>/dev/null; then
        log "$name: PID $pid is not $program, left alone"
        rm -f "$file"
        return 0
    fi
    kill -TERM "$pid"
    for _ in $(seq 1 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
        log "$name: PID $pid ignored TERM, sending KILL"
        kill -KILL "$pid" 2>/dev/null
    fi
    rm -f "$file"
    log "$name stopped (pid $pid)"
}

if [ -d "$STATE_DIR" ]; then
    stop_pid_file "$STATE_DIR/tls-scripted/pid" "scripted TLS servers" tls_scripted_servers
    # Postfix first: its smtpd uses Dovecot's auth socket.
    stop_pid_file "$STATE_DIR/postfix/queue/pid/master.pid" postfix master
    stop_pid_file "$STATE_DIR/dovecot/run/master.pid" dovecot dovecot
    stop_pid_file "$STATE_DIR/oauth/introspect.pid" "introspection endpoint" introspect.py
    if [ $CLEAN -eq 1 ]; then
        rm -rf "$STATE_DIR"
        log "removed $STATE_DIR"
    fi
else
    log "no state directory $STATE_DIR"
fi
exit 0
