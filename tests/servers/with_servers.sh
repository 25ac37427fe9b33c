#!/usr/bin/env bash
# Runs one command with the test mail servers up and their settings exported
# (XAMO_SERVER_HOST, XAMO_POP3_PORT, XAMO_SMTP_PORT, XAMO_IMAP_PORT, XAMO_TEST_USER, XAMO_TEST_PASSWORD,
# XAMO_TEST_ADDRESS, XAMO_MAILDIR, ...). Starts the servers when they are not running and
# stops them afterwards only if it started them. Exits with the command's status.
#
#   tests/servers/with_servers.sh ctest --test-dir build/linux
set -uo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
STATE_DIR=${XAMO_SERVER_DIR:-/tmp/xamo-servers}
[ $# -gt 0 ] || {
    echo "usage: $0 COMMAND [ARG...]" >&2
    exit 2
}

running() {
    local file pid
    for file in "$STATE_DIR/dovecot/run/master.pid" "$STATE_DIR/postfix/queue/pid/master.pid" \
        "$STATE_DIR/tls-scripted/pid"; do
        [ -s "$file" ] || return 1
        pid=$(tr -dc '0-9' <"$file")
        [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || return 1
    done
}

started=0
if ! running; then
    started=1
fi
# Always run start: it is quick when the servers are up and rewrites the env file.
"$HERE/start_servers.sh" || exit 1
# shellcheck disable=SC1091
. "$STATE_DIR/env"

"$@"
status=$?

[ $started -eq 1 ] && "$HERE/stop_servers.sh"
exit $status
