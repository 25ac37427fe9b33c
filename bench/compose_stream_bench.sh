#!/usr/bin/env bash
# A message with one large attachment given by path, built and saved, then built and sent, timed
# side by side in one run against the usual tools, A and B alternating:
#   save  compose_stream_tool save   vs  Python's email (EmailMessage.add_attachment, bytes())
#   send  compose_stream_tool send   vs  curl sending the same message saved to a file
# The sends go to the shared bench's fast SMTP sink, started here on a port of its own and
# stopped by its PID at the end.
#
#   bench/compose_stream_bench.sh [BUILD_DIR] [SIZE_MB]
#
# BUILD_DIR defaults to build/linux, SIZE_MB (the attachment) to 64; RUNS (default 5) pairs.
# Prints, per row, the median wall time of each side, the median of the pair-by-pair ratios and
# the library's peak resident size above its start.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(readlink -f "${1:-build/linux}")
size_mb=${2:-64}
runs=${RUNS:-5}
tool=$build/bench/compose_stream_tool
shared=${BENCH_SHARED:-/work/shared/bench}
port=${FAST_SMTP_PORT:-$((20000 + $$ % 20000))}
[ -x "$tool" ] || { echo "compose_stream_bench: no $tool (build it first)" >&2; exit 1; }

work=$(mktemp -d /tmp/xamo-compose-stream.XXXXXX)
sink_pid=
cleanup() {
    [ -n "$sink_pid" ] && kill "$sink_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
export LD_LIBRARY_PATH=$build${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}

head -c $((size_mb * 1024 * 1024)) /dev/urandom >"$work/big.bin"
cat >"$work/py_save.py" <<'PY'
import sys
from email.message import EmailMessage
from email import policy
msg = EmailMessage(policy=policy.SMTP)
msg["From"] = "Bench <bench@xamo.test>"
msg["To"] = "bench@xamo.test"
msg["Subject"] = "large attachment"
msg.set_content("The file you asked for.\n")
with open(sys.argv[1], "rb") as f:
    msg.add_attachment(f.read(), maintype="application", subtype="octet-stream",
                       filename="big.bin")
with open(sys.argv[2], "wb") as f:
    f.write(bytes(msg))
PY

# One timed run: prints "seconds peak_kb" (peak resident size of the process) of a command.
timed() {
    python3 - "$@" <<'PY'
import os, subprocess, sys, time
start = time.perf_counter()
child = subprocess.Popen(sys.argv[1:], stdout=subprocess.PIPE)
out = child.stdout.read()
_, status, usage = os.wait4(child.pid, 0)
elapsed = time.perf_counter() - start
if status != 0:
    sys.exit("failed: %s" % " ".join(sys.argv[1:]))
sys.stderr.write(out.decode())
print("%.4f %d" % (elapsed, usage.ru_maxrss))
PY
}

BENCH_WORK=$work/sink FAST_SMTP_PORT=$port "$shared/net/start_smtp_sink.sh" --fast >"$work/sink.pid"
sink_pid=$(tail -1 "$work/sink.pid")

"$tool" save "$work/big.bin" "$work/sent.eml" >/dev/null
curl_send() {
    curl -sS --max-time 600 "smtp://127.0.0.1:$port" --user bench:benchpass --login-options AUTH=LOGIN \
        --mail-from bench@xamo.test --mail-rcpt bench@xamo.test --upload-file "$work/sent.eml"
}
export -f curl_send
export port work

row() { # name, then the library's command and the peer's command as strings
    local name=$1 ours=$2 theirs=$3 i
    : >"$work/$name.times"
    eval "$ours" >/dev/null 2>&1 # warm-up
    eval "$theirs" >/dev/null 2>&1
    for ((i = 0; i < runs; i++)); do
        a=$(eval "timed $ours" 2>"$work/$name.line")
        b=$(eval "timed $theirs" 2>/dev/null)
        echo "$a $b $(cat "$work/$name.line")" >>"$work/$name.times"
    done
    python3 - "$name" "$work/$name.times" <<'PY'
import statistics, sys, re
name, path = sys.argv[1], sys.argv[2]
rows = [line.split() for line in open(path)]
ours = [float(r[0]) for r in rows]
theirs = [float(r[2]) for r in rows]
ratios = [a / b for a, b in zip(ours, theirs)]
above = []
for r in rows:
    fields = dict(re.findall(r"(\w+)=(-?\d+)", " ".join(r[4:])))
    if "start_kb" in fields:
        above.append((int(fields["peak_kb"]) - int(fields["start_kb"])) / 1024)
print("%-5s library %.3f s  peer %.3f s  ratio %.2f (%.2f-%.2f)  peak above start %.1f MB"
      % (name, statistics.median(ours), statistics.median(theirs), statistics.median(ratios),
         min(ratios), max(ratios), max(above) if above else -1))
PY
}

echo "attachment $size_mb MB, $runs pairs"
row save "'$tool' save '$work/big.bin' '$work/ours.eml'" \
    "python3 '$work/py_save.py' '$work/big.bin' '$work/theirs.eml'"
row send "'$tool' send '$work/big.bin' $port" "bash -c curl_send"
