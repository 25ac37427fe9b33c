#!/usr/bin/env bash
# Compares the library's SMTP, POP3 and IMAP clients with curl's against the local Postfix and
# Dovecot: fetching a 64 MiB message (POP3, and IMAP into a file and into a parsed message) and
# sending a 20 MiB message, in plain text and over TLS (POP3S and IMAPS fetch, SMTP STARTTLS
# send through the submission port), wall time and peak memory of each client measured with
# /usr/bin/time -v in the same run, on the same message.
#
#   tests/servers/compare_with_curl.sh [BUILD_DIR]      (default: build/linux)
#
# BUILD_DIR must hold transfer_tool and bench/imap_bench_tool (a native build). The servers are started
# when they are not running (tests/servers/start_servers.sh). Environment: ROUNDS (measured
# runs per client and operation, default 3; the table shows the median time and the largest
# peak), FETCH_MIB (default 64), SEND_MIB (default 20).
#
# Exit status 0 when the library stays within the limits (time at most 1.5 times curl's in
# plain text and 1.1 times over TLS, and for IMAP 1.1 times into a file and 1.5 times into a
# parsed message; peak memory under 3 times the message size), 1 when it does not, 2 when a run
# fails.
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUILD_DIR=${1:-$ROOT/build/linux}
TOOL=$BUILD_DIR/transfer_tool
IMAP_TOOL=$BUILD_DIR/bench/imap_bench_tool
ROUNDS=${ROUNDS:-3}
FETCH_MIB=${FETCH_MIB:-64}
SEND_MIB=${SEND_MIB:-20}
TIME_LIMIT=1.5
TLS_TIME_LIMIT=1.1
MEMORY_LIMIT=3

die() {
    echo "compare_with_curl: $*" >&2
    exit 2
}
[ -x "$TOOL" ] || die "no transfer tool at $TOOL (build the target transfer_tool first)"
[ -x "$IMAP_TOOL" ] || die "no IMAP tool at $IMAP_TOOL (build the target imap_bench_tool first)"
[ -x /usr/bin/time ] || die "/usr/bin/time missing (Debian package time; start_servers.sh installs it)"
command -v curl >/dev/null || die "curl missing"

"$HERE/start_servers.sh" 2>/dev/null || die "the servers did not start"
STATE_DIR=${XAMO_SERVER_DIR:-/tmp/xamo-servers}
# shellcheck disable=SC1091
. "$STATE_DIR/env"

WORK=$XAMO_SERVER_DIR/compare
rm -rf "$WORK"
mkdir -p "$WORK"
MAILDIR=$XAMO_BENCH_MAILDIR
clear_maildir() { find "$MAILDIR/new" "$MAILDIR/cur" -type f -delete; }
trap 'clear_maildir; rm -rf "$WORK"' EXIT

# curl reads the login from a file so that the password stays off the command line.
(umask 077 && printf 'user = "%s:%s"\n' "$XAMO_BENCH_USER" "$XAMO_TEST_PASSWORD" >"$WORK/curl.conf")
POP3_URL=pop3://$XAMO_SERVER_HOST:$XAMO_POP3_PORT
SMTP_URL=smtp://$XAMO_SERVER_HOST:$XAMO_SMTP_PORT
POP3S_URL=pop3s://$XAMO_SERVER_HOST:$XAMO_POP3S_PORT
SUBMISSION_URL=smtp://$XAMO_SERVER_HOST:$XAMO_SUBMISSION_PORT
CURL_TLS=(--cacert "$XAMO_TLS_CA_FILE")

# A message of about `mib` MiB: one base64 attachment of random octets (base64 with CR LF
# every 76 characters is 4/3 * 78/76 of the data).
make_message() { # mib, output
    local bytes=$(($1 * 1024 * 1024 * 57 / 78))
    head -c "$bytes" /dev/urandom >"$WORK/payload.bin"
    "$TOOL" draft "$XAMO_BENCH_ADDRESS" "$WORK/payload.bin" "$2" || die "transfer_tool draft failed"
    rm -f "$WORK/payload.bin"
}

# Runs a command under /usr/bin/time -v; appends "seconds kilobytes" to the named result file.
measure() { # result file, command...
    local out=$1
    shift
    /usr/bin/time -v -o "$WORK/time.txt" "$@" >"$WORK/run.out" 2>"$WORK/run.err" ||
        { cat "$WORK/run.err" >&2; die "failed: $*"; }
    awk -F': ' '
        /Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i] }
        /Maximum resident set size/ { kb = $2 }
        END { printf "%.3f %d\n", s, kb }' "$WORK/time.txt" >>"$out"
}

median_time() { cut -d' ' -f1 "$1" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
peak_kb() { cut -d' ' -f2 "$1" | sort -n | tail -n 1; }

# ---- fetch -----------------------------------------------------------------------------------
clear_maildir
make_message "$FETCH_MIB" "$WORK/fetch.eml"
FETCH_SIZE=$(stat -c %s "$WORK/fetch.eml")
# Stored as Postfix would store it (LF line ends); Dovecot serves it with CR LF.
tr -d '\r' <"$WORK/fetch.eml" >"$MAILDIR/new/1000000000.compare.local"
chown -R --reference="$MAILDIR" "$MAILDIR/new"

# Warm-up, and a check that both clients get the whole message.
curl -sS -K "$WORK/curl.conf" "$POP3_URL/1" -o "$WORK/curl-fetched.eml" || die "curl fetch failed"
cmp -s "$WORK/curl-fetched.eml" "$WORK/fetch.eml" || die "curl fetched something else than the stored message"
rm -f "$WORK/curl-fetched.eml"
"$TOOL" fetch "$XAMO_BENCH_USER" 1 >/dev/null || die "transfer_tool fetch failed"

for _ in $(seq "$ROUNDS"); do
    measure "$WORK/fetch.curl" curl -sS -K "$WORK/curl.conf" "$POP3_URL/1" -o /dev/null
    measure "$WORK/fetch.xamo" "$TOOL" fetch "$XAMO_BENCH_USER" 1
done

# The same message over POP3S, both clients checking the test CA's certificate.
curl -sS -K "$WORK/curl.conf" "${CURL_TLS[@]}" "$POP3S_URL/1" -o "$WORK/curl-fetched.eml" ||
    die "curl pop3s fetch failed"
cmp -s "$WORK/curl-fetched.eml" "$WORK/fetch.eml" || die "curl fetched something else over POP3S"
rm -f "$WORK/curl-fetched.eml"
"$TOOL" fetch "$XAMO_BENCH_USER" 1 tls >/dev/null || die "transfer_tool pop3s fetch failed"
for _ in $(seq "$ROUNDS"); do
    measure "$WORK/fetchs.curl" curl -sS -K "$WORK/curl.conf" "${CURL_TLS[@]}" "$POP3S_URL/1" \
        -o /dev/null
    measure "$WORK/fetchs.xamo" "$TOOL" fetch "$XAMO_BENCH_USER" 1 tls
done

# The same message over IMAP and IMAPS: curl writes the literal into a file; the library streams
# it into a file, and reads it into a parsed message.
IMAP_URL="imap://$XAMO_SERVER_HOST:$XAMO_IMAP_PORT/INBOX;MAILINDEX=1"
IMAPS_URL="imaps://$XAMO_SERVER_HOST:$XAMO_IMAPS_PORT/INBOX;MAILINDEX=1"
for mode in plain tls; do
    url=$IMAP_URL port=$XAMO_IMAP_PORT tls=0
    [ "$mode" = tls ] && url=$IMAPS_URL port=$XAMO_IMAPS_PORT tls=1
    imap_tool=(env BENCH_IMAP_PORT="$port" BENCH_IMAP_TLS=$tls BENCH_CA_FILE="$XAMO_TLS_CA_FILE"
        BENCH_USER="$XAMO_BENCH_USER" BENCH_PASS="$XAMO_TEST_PASSWORD" "$IMAP_TOOL")
    curl -sS -K "$WORK/curl.conf" "${CURL_TLS[@]}" "$url" -o "$WORK/curl-fetched.eml" ||
        die "curl $mode IMAP fetch failed"
    cmp -s "$WORK/curl-fetched.eml" "$WORK/fetch.eml" || die "curl fetched something else over IMAP"
    "${imap_tool[@]}" imap-fetch-file 1 "$WORK/xamo-fetched.eml" >/dev/null ||
        die "imap_bench_tool $mode fetch failed"
    cmp -s "$WORK/xamo-fetched.eml" "$WORK/fetch.eml" || die "the library fetched something else over IMAP"
    rm -f "$WORK/curl-fetched.eml" "$WORK/xamo-fetched.eml"
    # Both write a new file each round (the library's tool removes its old one first): ext4
    # flushes a file written over its old contents at close, which would time the disk.
    for round in $(seq "$ROUNDS"); do
        measure "$WORK/imap-$mode.curl" curl -sS -K "$WORK/curl.conf" "${CURL_TLS[@]}" "$url" \
            -o "$WORK/curl-fetched-$round.eml"
        measure "$WORK/imap-$mode-file.xamo" "${imap_tool[@]}" imap-fetch-file 1 "$WORK/xamo-fetched.eml"
        measure "$WORK/imap-$mode-handle.xamo" "${imap_tool[@]}" imap-fetch 1
    done
    rm -f "$WORK"/curl-fetched*.eml "$WORK/xamo-fetched.eml"
done
clear_maildir

# ---- send ------------------------------------------------------------------------------------
# Both clients send the same message: the library builds it from the payload file, curl sends
# the library's draft copy of it (which adds only an "X-Unsent" field and lacks Date and
# Message-ID). Both log in with AUTH LOGIN.
SEND_BYTES=$((SEND_MIB * 1024 * 1024 * 57 / 78))
head -c "$SEND_BYTES" /dev/urandom >"$WORK/send.bin"
"$TOOL" draft "$XAMO_BENCH_ADDRESS" "$WORK/send.bin" "$WORK/send.eml" || die "transfer_tool draft failed"
SEND_SIZE=$(stat -c %s "$WORK/send.eml")
CURL_SEND=(curl -sS -K "$WORK/curl.conf" "$SMTP_URL" --login-options AUTH=LOGIN
    --mail-from bench@example.org --mail-rcpt "$XAMO_BENCH_ADDRESS" -T "$WORK/send.eml")
XAMO_SEND=("$TOOL" send "$XAMO_BENCH_USER" "$XAMO_BENCH_ADDRESS" "$WORK/send.bin")
CURL_SENDS=(curl -sS -K "$WORK/curl.conf" "${CURL_TLS[@]}" --ssl-reqd "$SUBMISSION_URL"
    --login-options AUTH=LOGIN --mail-from bench@example.org --mail-rcpt "$XAMO_BENCH_ADDRESS"
    -T "$WORK/send.eml")
XAMO_SENDS=("$TOOL" send "$XAMO_BENCH_USER" "$XAMO_BENCH_ADDRESS" "$WORK/send.bin" starttls)

# Warm-up, which also shows that both messages arrive.
"${CURL_SEND[@]}" || die "curl send failed"
"${XAMO_SEND[@]}" || die "transfer_tool send failed"
"${CURL_SENDS[@]}" || die "curl STARTTLS send failed"
"${XAMO_SENDS[@]}" || die "transfer_tool STARTTLS send failed"
for _ in $(seq "$ROUNDS"); do
    measure "$WORK/send.curl" "${CURL_SEND[@]}"
    measure "$WORK/send.xamo" "${XAMO_SEND[@]}"
    measure "$WORK/sends.curl" "${CURL_SENDS[@]}"
    measure "$WORK/sends.xamo" "${XAMO_SENDS[@]}"
    # For reference: the library's share that is not network work (reading the file,
    # encoding and serializing the message, writing it to a file).
    measure "$WORK/build.xamo" "$TOOL" draft "$XAMO_BENCH_ADDRESS" "$WORK/send.bin" "$WORK/draft-out.eml"
done
# Postfix delivers every message into the bench mailbox; wait for all before clearing it.
expected=$((4 * ROUNDS + 4))
for _ in $(seq 300); do
    [ "$(find "$MAILDIR/new" "$MAILDIR/cur" -type f | wc -l)" -ge "$expected" ] && break
    sleep 0.1
done
delivered=$(find "$MAILDIR/new" "$MAILDIR/cur" -type f | wc -l)
[ "$delivered" -ge "$expected" ] || die "only $delivered of $expected sent messages were delivered"

# ---- table -----------------------------------------------------------------------------------
status=0
row() { # operation, size, client, result file, curl result file, time limit
    local t kb ratio mem_ratio verdict="" limit=${6:-$TIME_LIMIT}
    t=$(median_time "$4")
    kb=$(peak_kb "$4")
    mem_ratio=$(awk -v kb="$kb" -v size="$2" 'BEGIN { printf "%.2f", kb * 1024 / size }')
    if [ -n "${5:-}" ]; then
        ratio=$(awk -v a="$t" -v b="$(median_time "$5")" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
        if awk -v r="$ratio" -v m="$mem_ratio" -v tl="$limit" -v ml="$MEMORY_LIMIT" \
            'BEGIN { exit !(r <= tl && m < ml) }'; then
            verdict=ok
        else
            verdict="OVER LIMIT"
            status=1
        fi
    elif [ "$3" = curl ]; then
        ratio=1.00
    else
        ratio=-
    fi
    printf '%-24s %-6s %10.1f %9.3f %11.1f %9s %10s  %s\n' "$1" "$3" "$(awk -v s="$2" 'BEGIN { print s / 1048576 }')" \
        "$t" "$(awk -v kb="$kb" 'BEGIN { print kb / 1024 }')" "$ratio" "$mem_ratio" "$verdict"
}

echo
echo "Median of $ROUNDS runs each (wall time), largest peak resident set; $(nproc) cores."
printf '%-24s %-6s %10s %9s %11s %9s %10s  %s\n' operation client "size MiB" "wall s" "peak MiB" \
    "time/curl" "peak/size" "limits"
row "POP3 fetch (Dovecot)" "$FETCH_SIZE" curl "$WORK/fetch.curl"
row "POP3 fetch (Dovecot)" "$FETCH_SIZE" xamo "$WORK/fetch.xamo" "$WORK/fetch.curl"
row "POP3S fetch (Dovecot)" "$FETCH_SIZE" curl "$WORK/fetchs.curl"
row "POP3S fetch (Dovecot)" "$FETCH_SIZE" xamo "$WORK/fetchs.xamo" "$WORK/fetchs.curl" "$TLS_TIME_LIMIT"
row "IMAP fetch (Dovecot)" "$FETCH_SIZE" curl "$WORK/imap-plain.curl"
row "  into a file" "$FETCH_SIZE" xamo "$WORK/imap-plain-file.xamo" "$WORK/imap-plain.curl" 1.1
row "  into a message" "$FETCH_SIZE" xamo "$WORK/imap-plain-handle.xamo" "$WORK/imap-plain.curl" 1.5
row "IMAPS fetch (Dovecot)" "$FETCH_SIZE" curl "$WORK/imap-tls.curl"
row "  into a file" "$FETCH_SIZE" xamo "$WORK/imap-tls-file.xamo" "$WORK/imap-tls.curl" 1.1
row "  into a message" "$FETCH_SIZE" xamo "$WORK/imap-tls-handle.xamo" "$WORK/imap-tls.curl" 1.5
row "SMTP send (Postfix)" "$SEND_SIZE" curl "$WORK/send.curl"
row "SMTP send (Postfix)" "$SEND_SIZE" xamo "$WORK/send.xamo" "$WORK/send.curl"
row "STARTTLS send (Postfix)" "$SEND_SIZE" curl "$WORK/sends.curl"
row "STARTTLS send (Postfix)" "$SEND_SIZE" xamo "$WORK/sends.xamo" "$WORK/sends.curl" "$TLS_TIME_LIMIT"
row "  of it: build, save" "$SEND_SIZE" xamo "$WORK/build.xamo"
echo "limits: time at most ${TIME_LIMIT} x curl's (${TLS_TIME_LIMIT} x over TLS; IMAP 1.1 x into a" \
    "file, 1.5 x into a message), peak memory under ${MEMORY_LIMIT} x the message size"
exit $status
