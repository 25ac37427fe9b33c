#!/usr/bin/env bash
# Times xamomail against the usual tools on one large message and prints a table:
#   show     xamomail show             vs  a Python email script doing the same work
#   extract  xamomail extract          vs  munpack (Debian's mpack) and the Python script
#   fetch    xamomail fetch --get -o   vs  curl pop3://   (only when the local servers run)
#
#   tools/bench/compare_cli.sh [XAMOMAIL] [SIZE_MB]
#
# XAMOMAIL defaults to build/linux/xamomail, SIZE_MB (size of the message) to 64. Each
# command runs RUNS times (default 5); the table shows the fastest and the median run. The fetch rows need
# the environment of tests/servers/start_servers.sh (XAMO_POP3_PORT, XAMO_BENCH_USER,
# XAMO_BENCH_MAILDIR, XAMO_TEST_PASSWORD); the message is put into the bench user's Maildir.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
xamomail=$(readlink -f "${1:-build/linux/xamomail}")
size_mb=${2:-64}
runs=${RUNS:-5}

[ -x "$xamomail" ] || { echo "compare_cli: no program at $xamomail (build it first)" >&2; exit 1; }
if [ -z "${XAMO_POP3_PORT:-}" ] && [ -f "${XAMO_SERVER_DIR:-/tmp/xamo-servers}/env" ]; then
    source "${XAMO_SERVER_DIR:-/tmp/xamo-servers}/env"
fi

work=$(mktemp -d /tmp/xamomail-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

# ---- the message: a short text body and three large attachments ---------------------------
# Base64 makes 4 octets of 3, so attachments of 3/4 of the size give a message of the size.
part=$((size_mb * 1024 * 1024 * 3 / 4 / 3))
head -c "$part" /dev/urandom >video.bin
head -c "$part" /dev/urandom >archive.zip
head -c "$part" /dev/urandom >disk.img
printf 'The three files you asked for.\n' >body.txt
"$xamomail" compose --from "Bench <bench@xamo.test>" --to "bench@xamo.test" \
    --subject "large message" --body body.txt \
    --attach video.bin --attach archive.zip --attach disk.img -o big.eml
message_size=$(stat -c %s big.eml)

cat >pyshow.py <<'EOF'
# What `xamomail show` prints: addresses, date, subject, body, and each part with its
# decoded size and file name.
import email, email.policy, sys
with open(sys.argv[1], "rb") as f:
    msg = email.message_from_binary_file(f, policy=email.policy.default)
for field in ("From", "To", "Cc", "Reply-To", "Date", "Subject"):
    if msg[field] is not None:
        print("%-10s%s" % (field + ":", msg[field]))
body = msg.get_body(preferencelist=("plain", "html"))
if body is not None:
    print(body.get_content())
for part in msg.walk():
    if part.is_multipart():
        print(part.get_content_type())
    else:
        payload = part.get_payload(decode=True) or b""
        print("  %s  %d  %s" % (part.get_content_type(), len(payload), part.get_filename()))
EOF
cat >pyextract.py <<'EOF'
# What `xamomail extract` does: every attachment decoded into a folder.
import email, email.policy, os, sys
with open(sys.argv[1], "rb") as f:
    msg = email.message_from_binary_file(f, policy=email.policy.default)
os.makedirs(sys.argv[2], exist_ok=True)
for number, part in enumerate(msg.iter_attachments(), 1):
    name = os.path.basename(part.get_filename() or "attachment-%d.bin" % number)
    with open(os.path.join(sys.argv[2], name), "wb") as out:
        out.write(part.get_payload(decode=True))
    print(name)
EOF

seconds() { printf '%d.%03d' $(($1 / 1000)) $(($1 % 1000)); }

best() { # command... -> "fastest median" wall times in seconds of $runs runs
    local times=() start end
    for _ in $(seq "$runs"); do
        rm -rf out && mkdir out
        start=$(date +%s%N)
        "$@" >/dev/null 2>&1 || { echo "failed failed"; return; }
        end=$(date +%s%N)
        times+=($(( (end - start) / 1000000 )))
    done
    local sorted=($(printf '%s\n' "${times[@]}" | sort -n))
    echo "$(seconds "${sorted[0]}") $(seconds "${sorted[$(( ${#sorted[@]} / 2 ))]}")"
}

rows=()
row() { # task, command, "fastest median"
    local fastest=${3% *} median=${3#* }
    rows+=("$(printf '%-8s %-34s %9s s %9s s' "$1" "$2" "$fastest" "$median")")
}

row show "xamomail show" "$(best "$xamomail" show big.eml)"
row show "python3 email (walk, decode)" "$(best python3 pyshow.py big.eml)"
row extract "xamomail extract -d out" "$(best "$xamomail" extract big.eml -d out)"
if command -v munpack >/dev/null 2>&1; then
    row extract "munpack -C out" "$(best munpack -q -f -C out "$work/big.eml")"
else
    row extract "munpack (mpack not installed)" "- -"
fi
row extract "python3 email (iter_attachments)" "$(best python3 pyextract.py big.eml out)"

# Checks that the three tools wrote the same files.
for tool in xamomail python; do
    rm -rf "check-$tool" && mkdir "check-$tool"
done
"$xamomail" extract big.eml -d check-xamomail >/dev/null
python3 pyextract.py big.eml check-python >/dev/null
for f in video.bin archive.zip disk.img; do
    cmp -s "$f" "check-xamomail/$f" || { echo "compare_cli: xamomail wrote $f wrong" >&2; exit 1; }
    cmp -s "$f" "check-python/$f" || { echo "compare_cli: python wrote $f wrong" >&2; exit 1; }
done

if [ -n "${XAMO_POP3_PORT:-}" ] && [ -n "${XAMO_BENCH_USER:-}" ] &&
   [ -n "${XAMO_BENCH_MAILDIR:-}" ] && [ -n "${XAMO_TEST_PASSWORD:-}" ] &&
   [ -d "${XAMO_BENCH_MAILDIR}/new" ] && command -v curl >/dev/null 2>&1; then
    host=${XAMO_SERVER_HOST:-127.0.0.1}
    # Maildir files hold LF line ends; the server turns them into CR LF.
    name="$(date +%s).$$.xamomail-bench"
    tr -d '\r' <big.eml >"$XAMO_BENCH_MAILDIR/tmp/$name"
    chown --reference="$XAMO_BENCH_MAILDIR" "$XAMO_BENCH_MAILDIR/tmp/$name" 2>/dev/null || true
    mv "$XAMO_BENCH_MAILDIR/tmp/$name" "$XAMO_BENCH_MAILDIR/new/$name"
    export XAMOMAIL_BENCH_PW=$XAMO_TEST_PASSWORD
    pop3=(--server "$host:$XAMO_POP3_PORT" --user "$XAMO_BENCH_USER"
          --password-env XAMOMAIL_BENCH_PW)
    number=$("$xamomail" fetch "${pop3[@]}" --list | tail -n 1 | awk '{print $1}')
    # curl reads the login from a netrc file, not from its command line.
    (umask 077 && printf 'machine %s login %s password %s\n' "$host" "$XAMO_BENCH_USER" \
        "$XAMO_TEST_PASSWORD" >netrc)
    row fetch "xamomail fetch --get N -o FILE" \
        "$(best "$xamomail" fetch "${pop3[@]}" --get "$number" -o out/m.eml)"
    row fetch "curl pop3://HOST/N -o FILE" \
        "$(best curl -s --netrc-file netrc -o out/m.eml "pop3://$host:$XAMO_POP3_PORT/$number")"
    "$xamomail" fetch "${pop3[@]}" --delete "$number" >/dev/null
else
    row fetch "(local servers not running)" "- -"
fi

echo
echo "message: $(awk "BEGIN{printf \"%.1f\", $message_size/1048576}") MB, three attachments of $(awk "BEGIN{printf \"%.1f\", $part/1048576}") MB; $runs runs each"
printf '%-8s %-34s %11s %11s\n' "task" "command" "fastest" "median"
printf '%s\n' "${rows[@]}"
