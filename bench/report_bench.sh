#!/usr/bin/env bash
# The fields of 10,000 bounce reports (the shapes of tests/data/reports: Postfix, a large
# provider, Exchange, RFC 3464; each copy with its own envelope ID and Message-ID) read by
# report_bench_tool and by Python's email package (report_bench.py), timed side by side, A and
# B alternating. Both must print the same counts.
#
#   bench/report_bench.sh [BUILD_DIR] [COUNT]
#
# BUILD_DIR defaults to build/linux, COUNT to 10000; RUNS (default 5) pairs. Prints the median
# wall time of each side and the median of the pair-by-pair ratios.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(readlink -f "${1:-build/linux}")
count=${2:-10000}
runs=${RUNS:-5}
tool=$build/bench/report_bench_tool
[ -x "$tool" ] || { echo "report_bench: no $tool (build it first)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/xamo-report-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export LD_LIBRARY_PATH=$build${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}

python3 - "$work" "$count" <<'PY'
import os, sys
work, count = sys.argv[1], int(sys.argv[2])
shapes = ["postfix_bounce.eml", "postfix_remote_rejection.eml",
          "provider_alternative_bounce.eml", "exchange_headers_bounce.eml",
          "rfc3464_multiple_recipients.eml"]
texts = [open(os.path.join("tests/data/reports", s), "rb").read() for s in shapes]
with open(os.path.join(work, "list"), "w") as names:
    for i in range(count):
        text = texts[i % len(texts)]
        text = text.replace(b"Reporting-MTA: ", b"Original-Envelope-Id: env-%d\r\nReporting-MTA: " % i, 1)
        text = text.replace(b"Message-ID: <", b"Message-ID: <%d." % i)
        path = os.path.join(work, "r%05d.eml" % i)
        with open(path, "wb") as f:
            f.write(text)
        names.write(path + "\n")
PY

ours=$("$tool" "$work/list")
theirs=$(python3 bench/report_bench.py "$work/list")
echo "library: $ours"
echo "python:  $theirs"
[ "$ours" = "$theirs" ] || { echo "report_bench: the two read different fields" >&2; exit 1; }

: >"$work/times"
for ((i = 0; i < runs; i++)); do
    a=$(python3 -c 'import subprocess,sys,time; t=time.perf_counter(); subprocess.run(sys.argv[1:],check=True,stdout=subprocess.DEVNULL); print(time.perf_counter()-t)' "$tool" "$work/list")
    b=$(python3 -c 'import subprocess,sys,time; t=time.perf_counter(); subprocess.run(sys.argv[1:],check=True,stdout=subprocess.DEVNULL); print(time.perf_counter()-t)' python3 bench/report_bench.py "$work/list")
    echo "$a $b" >>"$work/times"
done
python3 - "$work/times" "$count" <<'PY'
import statistics, sys
rows = [list(map(float, line.split())) for line in open(sys.argv[1])]
ours = [r[0] for r in rows]
theirs = [r[1] for r in rows]
ratios = [a / b for a, b in rows]
print("%s reports: library %.3f s  python %.3f s  ratio %.3f (%.3f-%.3f)"
      % (sys.argv[2], statistics.median(ours), statistics.median(theirs),
         statistics.median(ratios), min(ratios), max(ratios)))
PY
