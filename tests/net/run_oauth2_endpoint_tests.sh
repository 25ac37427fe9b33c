#!/bin/sh
# Runs the OAuth 2.0 endpoint tests of a Windows test program under wine, which cannot start the
# host's Python itself: starts the local authorization server on 127.0.0.1 (an ephemeral port),
# names its directory in XAMO_OAUTH2_TEST_DIR, and stops it by its PID afterwards.
# With --for-mail-servers the server issues, for 2 seconds at a time, the token that the local
# mail servers' introspection endpoint knows (tests/servers/start_servers.sh's settings).
# Usage: run_oauth2_endpoint_tests.sh WINE TESTS_EXE [GTEST_FILTER] [--for-mail-servers]
set -eu
wine=$1 program=$2 filter=${3:-OAuth2Endpoint*} mode=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d /tmp/xamo-oauth2-wine.XXXXXX)
set --
if [ "$mode" = --for-mail-servers ] && [ -n "${XAMO_TEST_OAUTH_TOKEN_FILE:-}" ]; then
    set -- --lifetime 2 --user "${XAMO_TEST_USER:-xamo}" --issue-token-file "$XAMO_TEST_OAUTH_TOKEN_FILE"
fi
/usr/bin/python3 "$here/oauth2_test_server.py" --dir "$dir" "$@" >"$dir/log" 2>&1 &
server=$!
stop() {
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    rm -rf "$dir"
}
trap stop EXIT
i=0
while [ ! -s "$dir/port" ]; do
    i=$((i + 1))
    if [ $i -gt 200 ] || ! kill -0 "$server" 2>/dev/null; then
        echo "the authorization server did not start:" >&2
        cat "$dir/log" >&2
        exit 1
    fi
    sleep 0.05
done
XAMO_OAUTH2_TEST_DIR=$dir "$wine" "$program" --gtest_filter="$filter"
