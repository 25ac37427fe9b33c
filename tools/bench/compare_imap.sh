#!/usr/bin/env bash
# Times the IMAP tasks of the shared mail benchmarks (../shared/bench) with the library against
# their yardsticks, A and B alternating in one run, and prints medians and their ratio:
#   fetch-file   UID FETCH of the 64 MB message (INBOX number 4) into a file  vs  curl imap://
#   fetch-null   the same into /dev/null                                     vs  curl -o /dev/null
#   fetch-handle the same into a parsed message                              vs  curl imap://
#   headers      every header block of the folder `bulk` (10,000 messages) in one fetch, read
#                into address and subject fields                            vs  Python imaplib
#
#   tools/bench/compare_imap.sh [IMAP_BENCH_TOOL]
#
# Needs the benchmark Dovecot of ../shared/bench (net/start_dovecot.sh) on 127.0.0.1:
# $BENCH_IMAP_PORT (default 11143), BENCH_USER / BENCH_PASS (bench / benchpass), and
# BENCH_DIR, the shared benchmark folder (default ../shared/bench beside the repository).
# RUNS pairs per task (default 5).
set -euo pipefail
cd "$(dirname "$0")/../.."
tool=$(readlink -f "${1:-build/linux/bench/imap_bench_tool}")
bench=${BENCH_DIR:-$(cd .. && pwd)/shared/bench}
runs=${RUNS:-5}
export BENCH_IMAP_PORT=${BENCH_IMAP_PORT:-11143}
[ -x "$tool" ] || { echo "compare_imap: no program at $tool (build it first)" >&2; exit 1; }
[ -x "$bench/peers/curl_bench.sh" ] || { echo "compare_imap: no benchmark folder $bench" >&2; exit 1; }

work=$(mktemp -d /tmp/xamo-imap-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

seconds() { # command line -> wall seconds on stdout
    python3 -c 'import subprocess, sys, time
start = time.monotonic()
subprocess.run(sys.argv[1], shell=True, check=True, stdout=subprocess.DEVNULL,
               stderr=subprocess.DEVNULL)
print(time.monotonic() - start)' "$1" || { echo "compare_imap: failed: $1" >&2; exit 1; }
}

row() { # name, runs, then A and B as two quoted command lines
    local name=$1 a=$2 b=$3 i ta tb
    local as=() bs=()
    for i in $(seq 1 "$runs"); do
        ta=$(seconds "$a")
        tb=$(seconds "$b")
        as+=("$ta") bs+=("$tb")
    done
    python3 - "$name" "${as[*]}" "${bs[*]}" <<'PY'
import statistics, sys
name, a, b = sys.argv[1], [float(x) for x in sys.argv[2].split()], [float(x) for x in sys.argv[3].split()]
ratios = [x / y for x, y in zip(a, b)]
print("%-13s %8.3f s %8.3f s   ratio median %.3f (pairs %.2f-%.2f)" % (
    name, statistics.median(a), statistics.median(b), statistics.median(ratios), min(ratios), max(ratios)))
PY
}

echo "task          library   yardstick"
row fetch-file "'$tool' imap-fetch-file 4 '$work/x.eml'" \
    "BENCH_OUT='$work/c.eml' '$bench/peers/curl_bench.sh' imap-fetch 4"
row fetch-null "'$tool' imap-fetch-file 4 /dev/null" "'$bench/peers/curl_bench.sh' imap-fetch 4"
row fetch-handle "'$tool' imap-fetch 4" "'$bench/peers/curl_bench.sh' imap-fetch 4"
row headers "'$tool' imap-headers bulk" "python3 '$bench/peers/py_bench.py' imap-headers bulk"
