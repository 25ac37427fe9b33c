#!/usr/bin/env python3
"""IMAP over a slow path: the header blocks of a 10,000-message folder with and without
COMPRESS=DEFLATE, and the sync of that folder after 100 flag changes against fetching every
flag again, in one run.

The folder "bulk" is built in the test Dovecot's Maildir (tests/servers/start_servers.sh) as the
shared mail benchmarks build theirs: 1,000 varied ~10 KB messages (the shared harness's
gen_corpus.py, or the msgs-10k folder given with --corpus) ten times over. The slow path is
compare_peers.py's delay proxy: every block held 25 ms each way. With --rate, a second proxy in
front of it also limits each direction to that many octets a second (a slow link as well as a
far one). The sync's figures are the client's wall time of Xamo_EmailImapSync; the server's own
time (Dovecot reports it in its completion) is part of them.

usage: bench/imap_compress_sync_bench.py [--build build/linux] [--runs 5] [--corpus DIR]
                                          [--harness /work/shared/bench] [--rate OCTETS]

Needs the servers' environment (source "$XAMO_SERVER_DIR/env"), and the build's
imap_bench_tool and imap_sync_bench. Everything is on 127.0.0.1; the proxies stop with the
script.
"""

import argparse
import multiprocessing
import os
import shutil
import socket
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(HERE, "compare"))
import compare_peers  # noqa: E402  (the delay proxy)

FOLDER = "bulk"
COUNT = 10000


def small_messages(args):
    """The 1,000 messages the folder repeats, as byte strings."""
    if args.corpus:
        names = sorted(n for n in os.listdir(args.corpus) if n.endswith(".eml"))
        return [open(os.path.join(args.corpus, n), "rb").read() for n in names]
    sys.path.insert(0, args.harness)
    import gen_corpus
    g = gen_corpus.Gen(gen_corpus.SEED)
    return [gen_corpus.make_small_message(g, i) for i in range(1000)]


def build_folder(args, maildir):
    folder = os.path.join(maildir, "." + FOLDER)
    cur = os.path.join(folder, "cur")
    if os.path.isdir(cur) and len(os.listdir(cur)) + len(os.listdir(os.path.join(folder, "new"))) == COUNT:
        return
    shutil.rmtree(folder, ignore_errors=True)
    for sub in ("cur", "new", "tmp"):
        os.makedirs(os.path.join(folder, sub))
    owner = os.stat(maildir)
    messages = small_messages(args)
    for k in range(COUNT):
        data = messages[k % len(messages)]
        name = os.path.join(cur, "%d.M%dP3.bench,S=%d,W=%d:2,S" % (1772600000 + k, k, len(data),
                                                                    len(data)))
        with open(name, "wb") as out:
            out.write(data)
        os.chown(name, owner.st_uid, owner.st_gid)
    for path in (folder, cur, os.path.join(folder, "new"), os.path.join(folder, "tmp")):
        os.chown(path, owner.st_uid, owner.st_gid)


def rate_proxy(listener, target_port, rate, stop_after):
    """Forwards connections to 127.0.0.1:target_port, at most `rate` octets a second each way."""
    listener.settimeout(1.0)
    deadline = time.time() + stop_after

    def pump(source, sink):
        while True:
            try:
                block = source.recv(16384)
            except OSError:
                block = b""
            if not block:
                try:
                    sink.shutdown(socket.SHUT_WR)
                except OSError:
                    pass
                return
            time.sleep(len(block) / rate)
            try:
                sink.sendall(block)
            except OSError:
                return

    while time.time() < deadline:
        try:
            client, _ = listener.accept()
        except socket.timeout:
            continue
        server = socket.create_connection(("127.0.0.1", target_port))
        for a, b in ((client, server), (server, client)):
            a.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            threading.Thread(target=pump, args=(a, b), daemon=True).start()


def start(target, *extra):
    listener, port = compare_peers.listen()
    process = multiprocessing.Process(target=target, args=(listener,) + extra + (3600,),
                                      daemon=True)
    process.start()
    listener.close()
    return process, port


def headers(tool, port, compress, env):
    run_env = dict(env, BENCH_IMAP_PORT=str(port), BENCH_IMAP_COMPRESS="1" if compress else "0")
    start_time = time.perf_counter()
    out = subprocess.run([tool, "imap-headers", FOLDER], env=run_env, check=True,
                         capture_output=True, text=True).stdout
    return time.perf_counter() - start_time, out.strip()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "linux"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--corpus", default=None)
    parser.add_argument("--harness", default="/work/shared/bench")
    parser.add_argument("--rate", type=int, default=0)
    args = parser.parse_args()
    for name in ("XAMO_IMAP_PORT", "XAMO_TEST_USER", "XAMO_TEST_PASSWORD", "XAMO_MAILDIR"):
        if not os.environ.get(name):
            sys.exit("no %s: start the test servers and source their env file" % name)
    tool = os.path.join(args.build, "bench", "imap_bench_tool")
    sync_tool = os.path.join(args.build, "bench", "imap_sync_bench")
    build_folder(args, os.environ["XAMO_MAILDIR"])
    imap_port = int(os.environ["XAMO_IMAP_PORT"])
    env = dict(os.environ, BENCH_USER=os.environ["XAMO_TEST_USER"],
               BENCH_PASS=os.environ["XAMO_TEST_PASSWORD"])
    delay, delay_port = start(compare_peers.delay_proxy, imap_port, 0.025)
    paths = [("direct", imap_port), ("25 ms each way", delay_port)]
    started = [delay]
    if args.rate:
        rated, rate_port = start(rate_proxy, delay_port, args.rate)
        started.append(rated)
        paths.append(("25 ms, %d octets/s" % args.rate, rate_port))
    try:
        print("headers of the %d-message folder %s (imap_bench_tool imap-headers), medians of "
              "%d, plain and compressed alternating:" % (COUNT, FOLDER, args.runs))
        for label, port in paths:
            times = {False: [], True: []}
            summary = ""
            for _ in range(args.runs):
                for compress in (False, True):
                    seconds, summary = headers(tool, port, compress, env)
                    times[compress].append(seconds)
            plain = statistics.median(times[False])
            packed = statistics.median(times[True])
            print("  %-24s plain %7.3f s  COMPRESS %7.3f s  ratio %.2f  (%s)" %
                  (label, plain, packed, packed / plain, summary))
        print("sync of %s after 100 flag changes (imap_sync_bench), medians of %d:" %
              (FOLDER, args.runs))
        for label, port in paths:
            print("  " + label + ":")
            out = subprocess.run([sync_tool, FOLDER, "100", str(args.runs)],
                                 env=dict(env, BENCH_IMAP_PORT=str(port)), check=True,
                                 capture_output=True, text=True).stdout
            print("".join("    " + line + "\n" for line in out.splitlines()), end="")
    finally:
        for process in started:
            process.terminate()
            process.join(5)


if __name__ == "__main__":
    main()
