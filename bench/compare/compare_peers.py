#!/usr/bin/env python3
"""Compares the library with other mail software on large messages, in one run.

Rows (each a command of the library timed against a peer doing the same task, the two run
alternately, A then B, so that the machine's drift touches both alike; ratios are taken pair by
pair and their median is reported):

  parse      load a message and decode every leaf part into memory   vs GMime
  extract    save every attachment to a file                          vs GMime
  send       send a stored message as it stands to a fast SMTP sink   vs curl --upload-file
  chunking   the same send as BDAT chunks (XAMO_SMTP_CHUNKING)        vs curl --upload-file
  pop3       RETR a stored message from Dovecot into a file           vs curl pop3:// -o
  pipelining 1,000 recipients through a proxy that delays every packet 25 ms each way, with
             and without PIPELINING (the waiting beyond sending to the sink directly)
  dll        parse the two large messages and a folder of small ones with the shared library,
             the 64-bit DLL under wine64 and the 32-bit DLL under wine, all in turn; each
             build's start-up (its noop run) is subtracted, so the table compares the work

usage: bench/compare/compare_peers.py [--build build/linux] [--runs 5] [--rows parse,send,...]
                                      [--work DIR] [--pin CPU] [--windows build/windows]
                                      [--windows64 build/windows64] [--messages 10000]

Needs a native build (the shared library and bench's xamo_compare), curl, /usr/bin/time and
taskset; the dll row also the windows and windows64 builds (their xamo_compare.exe beside
XamoEmail.dll) and wine (the prefixes of scripts/wine-env.sh and cmake/wine64.sh); and for the
GMime rows
libgmime-3.0-dev (pkg-config gmime-3.0; rows are skipped without it). The pop3 row starts the
project's test servers (tests/servers/start_servers.sh, with its usual environment settings).
Messages are generated here, from a fixed seed. Everything listens on 127.0.0.1 only, and every
server started here stops when the script ends (or after --max-seconds).
"""

import argparse
import base64
import multiprocessing
import os
import random
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


# ---- messages ------------------------------------------------------------------------------

def base64_lines(data):
    return base64.encodebytes(data).replace(b"\n", b"\r\n")


def make_message(path, attachments, text_size, seed):
    """A multipart/mixed message: a quoted-printable text part and base64 attachments of
    pseudo-random octets (name, size)."""
    rng = random.Random(seed)
    boundary = b"=_compare_%08x" % rng.getrandbits(32)
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9)))
             for _ in range(500)]
    text = bytearray()
    line = bytearray()
    while len(text) < text_size:
        word = rng.choice(words)
        if len(line) + len(word) > 72:
            text += line + b"\r\n"
            line = bytearray()
        line += word + (b"=3D " if rng.random() < 0.01 else b" ")
    with open(path, "wb") as out:
        out.write(b"From: Sender <sender@example.com>\r\nTo: rcpt@example.org\r\n"
                  b"Subject: comparison message\r\nMIME-Version: 1.0\r\n"
                  b"Content-Type: multipart/mixed; boundary=\"" + boundary + b"\"\r\n\r\n")
        out.write(b"--" + boundary + b"\r\nContent-Type: text/plain; charset=utf-8\r\n"
                  b"Content-Transfer-Encoding: quoted-printable\r\n\r\n" + bytes(text) + b"\r\n")
        for name, size in attachments:
            data = rng.randbytes(size)
            out.write(b"--" + boundary + b"\r\nContent-Type: application/octet-stream\r\n"
                      b"Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; "
                      b"filename=\"" + name.encode() + b"\"\r\n\r\n" + base64_lines(data))
        out.write(b"--" + boundary + b"--\r\n")


def make_small_messages(folder, count, seed):
    """`count` small messages as a mailbox holds them: a few header fields, a quoted-printable
    text, and in every third message a small base64 attachment."""
    rng = random.Random(seed)
    os.makedirs(folder, exist_ok=True)
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9)))
             for _ in range(300)]
    for i in range(count):
        text = bytearray()
        line = bytearray()
        for _ in range(rng.randint(40, 400)):
            word = rng.choice(words)
            if len(line) + len(word) > 72:
                text += line + b"\r\n"
                line = bytearray()
            line += word + b" "
        text += line + b"\r\n"
        head = (b"From: Sender %d <sender%d@example.com>\r\nTo: Rcpt <rcpt@example.org>, "
                b"other@example.org\r\nSubject: message %d\r\nDate: Mon, 4 Jan 2027 10:00:00 "
                b"+0000\r\nMessage-ID: <%d@example.com>\r\nMIME-Version: 1.0\r\n" %
                (i, i, i, i))
        text_part = (b"Content-Type: text/plain; charset=utf-8\r\n"
                     b"Content-Transfer-Encoding: quoted-printable\r\n\r\n" + bytes(text))
        with open(os.path.join(folder, "msg-%05d.eml" % i), "wb") as out:
            if i % 3:
                out.write(head + text_part)
                continue
            boundary = b"=_small_%d" % i
            out.write(head + b"Content-Type: multipart/mixed; boundary=\"" + boundary +
                      b"\"\r\n\r\n--" + boundary + b"\r\n" + text_part + b"\r\n--" +
                      boundary + b"\r\nContent-Type: application/octet-stream\r\n"
                      b"Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; "
                      b"filename=\"a.bin\"\r\n\r\n" +
                      base64_lines(rng.randbytes(rng.randint(500, 20000))) + b"--" + boundary +
                      b"--\r\n")


# ---- servers -------------------------------------------------------------------------------

def smtp_sink(listener, stop_after):
    """A minimal SMTP server that discards what it gets, fast enough not to be the bound:
    it answers every complete command line in what it has read (so pipelined commands too)
    and reads data in large blocks, after DATA or as BDAT chunks (CHUNKING)."""
    listener.settimeout(1.0)
    deadline = time.time() + stop_after
    while time.time() < deadline:
        try:
            conn, _ = listener.accept()
        except socket.timeout:
            continue
        with conn:
            conn.sendall(b"220 sink ready\r\n")
            pending = b""
            in_data = False
            tail = b""
            chunk_left = 0  # octets of a BDAT chunk still to come
            while True:
                block = conn.recv(1 << 20)
                if not block:
                    break
                if chunk_left:
                    if len(block) < chunk_left:
                        chunk_left -= len(block)
                        continue
                    pending = block[chunk_left:]
                    chunk_left = 0
                    conn.sendall(b"250 2.0.0 chunk taken\r\n")
                elif in_data:
                    window = tail + block
                    end = window.find(b"\r\n.\r\n")
                    if end < 0:
                        tail = window[-4:]
                        continue
                    in_data = False
                    pending = window[end + 5:]
                    conn.sendall(b"250 2.0.0 queued\r\n")
                else:
                    pending += block
                replies = []
                quit_now = False
                while not in_data and not chunk_left:
                    end = pending.find(b"\r\n")
                    if end < 0:
                        break
                    line, pending = pending[:end].upper(), pending[end + 2:]
                    if line.startswith(b"EHLO"):
                        replies.append(b"250-sink\r\n250-PIPELINING\r\n250-CHUNKING\r\n"
                                       b"250 8BITMIME\r\n")
                    elif line.startswith(b"BDAT "):
                        size = int(line.split()[1])
                        if len(pending) >= size:
                            pending = pending[size:]
                            replies.append(b"250 2.0.0 chunk taken\r\n")
                        else:
                            chunk_left = size - len(pending)
                            pending = b""
                    elif line.startswith(b"DATA"):
                        replies.append(b"354 go ahead\r\n")
                        in_data = True
                        tail = b"\r\n"  # the data may begin with the terminator line
                        window = tail + pending
                        end = window.find(b"\r\n.\r\n")
                        if end >= 0:
                            in_data = False
                            pending = window[end + 5:]
                            replies.append(b"250 2.0.0 queued\r\n")
                        else:
                            tail = window[-4:]
                            pending = b""
                    elif line.startswith(b"QUIT"):
                        replies.append(b"221 bye\r\n")
                        quit_now = True
                        break
                    else:
                        replies.append(b"250 ok\r\n")
                if replies:
                    conn.sendall(b"".join(replies))
                if quit_now:
                    break


def delay_proxy(listener, target_port, delay, stop_after):
    """Forwards connections to 127.0.0.1:target_port, holding every block it reads `delay`
    seconds before passing it on, in both directions, as a slow network path would."""
    listener.settimeout(1.0)
    deadline = time.time() + stop_after

    def pump(source, sink):
        queue = []
        lock = threading.Condition()

        def reader():
            while True:
                try:
                    block = source.recv(1 << 16)
                except OSError:
                    block = b""
                with lock:
                    queue.append((time.monotonic() + delay, block))
                    lock.notify()
                if not block:
                    return

        threading.Thread(target=reader, daemon=True).start()
        while True:
            with lock:
                while not queue:
                    lock.wait()
                due, block = queue.pop(0)
            wait = due - time.monotonic()
            if wait > 0:
                time.sleep(wait)
            if not block:
                try:
                    sink.shutdown(socket.SHUT_WR)
                except OSError:
                    pass
                return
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


def listen():
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    return listener, listener.getsockname()[1]


# ---- timing --------------------------------------------------------------------------------

def run_once(command, pin, env=None, check=True):
    """Runs a command to its end; returns (wall seconds, cpu seconds, peak RSS in MiB). The
    command is started by /usr/bin/time, whose small process forks it: a child forked from this
    script would count the script's own memory in its peak."""
    if pin is not None:
        command = ["taskset", "-c", str(pin)] + command
    with tempfile.NamedTemporaryFile("r", suffix=".time") as report:
        start = time.perf_counter()
        process = subprocess.run(["/usr/bin/time", "-f", "%U %S %M", "-o", report.name] +
                                 command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                 env=env)
        wall = time.perf_counter() - start
        fields = report.read().split()[-3:]
    if check and process.returncode != 0:
        raise RuntimeError("failed: %s\n%s" % (" ".join(command),
                                              process.stderr.decode(errors="replace")))
    return wall, float(fields[0]) + float(fields[1]), int(fields[2]) / 1024.0


def compare(name, a, b, runs, pin, before=None, env=None):
    """A and B alternately, one warm-up each; `before` runs ahead of every run (say, to empty
    an output folder). Returns a row of the table."""
    samples = {"a": [], "b": []}
    for round_ in range(runs + 1):
        for key, command in (("a", a), ("b", b)):
            if before:
                before()
            result = run_once(command, pin, env)
            if round_ > 0:
                samples[key].append(result)
    ratios = [x[0] / y[0] for x, y in zip(samples["a"], samples["b"])]
    cpu_ratios = [x[1] / y[1] if y[1] > 0 else 0 for x, y in zip(samples["a"], samples["b"])]
    median = lambda values: statistics.median(values)
    return {
        "row": name,
        "a": median([s[0] for s in samples["a"]]),
        "b": median([s[0] for s in samples["b"]]),
        "ratio": median(ratios),
        "range": (min(ratios), max(ratios)),
        "cpu": median(cpu_ratios),
        "peak_a": max(s[2] for s in samples["a"]),
        "peak_b": max(s[2] for s in samples["b"]),
    }


def run_in_turn(commands, runs, pin):
    """Each command of a list in turn, one warm-up round first; the median wall seconds of
    each. A command given with timed False runs in its place but is not timed (and gets no
    median). Output goes to a file rather than a pipe: wine's helper processes keep what they
    inherit open."""
    walls = [[] for _ in commands]
    for round_ in range(runs + 1):
        for k, (command, env, timed) in enumerate(commands):
            if pin is not None:
                command = ["taskset", "-c", str(pin)] + command
            with tempfile.TemporaryFile() as err:
                start = time.perf_counter()
                process = subprocess.run(command, stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL, stderr=err, env=env)
                wall = time.perf_counter() - start
                if process.returncode != 0:
                    err.seek(0)
                    raise RuntimeError("failed: %s\n%s" % (" ".join(command),
                                                           err.read().decode(errors="replace")))
            if round_ > 0 and timed:
                walls[k].append(wall)
    return [statistics.median(w) if w else None for w in walls] if runs > 0 else []


def wine_prefix(env):
    """The prefix a build's programs run in: cmake/wine64.sh's choice for the 64-bit one."""
    prefix = env["WINEPREFIX"]
    if env.get("XAMO_WINE_BITS") != "64":
        return prefix
    try:
        with open(os.path.join(prefix, "system.reg")) as reg:
            if "#arch=win64" in reg.read(4096):
                return prefix
    except OSError:
        pass
    return prefix + "-win64"


def dll_rows(tool, args, inputs, pin):
    """The shared library and both DLLs on the same inputs in one run, start-up subtracted."""
    builds = [("so", [tool], None)]
    if not shutil.which("wine"):
        print("no wine: dll row skipped")
        return None
    wine_env = dict(os.environ)
    wine_env.setdefault("WINEDEBUG", "-all")
    wine_env.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml=")
    wine_env.setdefault("WINEPREFIX", os.path.join(os.path.expanduser("~"), ".wine-xamoemail"))
    wine32_env = dict(wine_env, WINEARCH="win32")
    for label, build, launcher, env in (
            ("64-bit DLL", args.windows64, [os.path.join(ROOT, "cmake", "wine64.sh")], wine_env),
            ("32-bit DLL", args.windows, ["wine"], wine32_env)):
        exe = os.path.join(build, "xamo_compare.exe")
        if not os.path.exists(exe) or not os.path.exists(os.path.join(build, "XamoEmail.dll")):
            print("no %s and XamoEmail.dll beside it: %s rows skipped" % (exe, label))
            continue
        builds.append((label, launcher + [exe], dict(env, XAMO_WINE_BITS=label[:2])))
    # A wineserver that stays between the runs (and wine's services, started by the first
    # run), or their start-up lands in the timed runs; it ends a minute after the last one.
    for label, command, env in builds[1:]:
        run_in_turn([(command + ["noop"], env, False)], 0, None)
        subprocess.run(["wineserver", "-p", "60"], env=dict(env, WINEPREFIX=wine_prefix(env)),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def windows_path(path):
        return "Z:" + path

    # A wine program that follows another wine program of a different kind (or one that read
    # thousands of files) starts some 50 ms late; one that follows a start-up run of its own
    # build does not. So every timed wine run comes right after an untimed start-up run.
    commands = []
    for label, command, env in builds:
        settle = [(command + ["noop"], env, False)] if env is not None else []
        commands.extend(settle)
        commands.append((command + ["noop"], env, True))
        for name, path, count in inputs:
            target = windows_path(path) if env is not None else path
            commands.extend(settle)
            commands.append((command + ["parse", target], env, True))
    medians = [m for m in run_in_turn(commands, args.runs, pin) if m is not None]
    per_input = len(inputs) + 1
    work = {}
    for b, (label, _, _) in enumerate(builds):
        start = medians[b * per_input]
        work[label] = [max(m - start, 1e-6) for m in medians[b * per_input + 1:(b + 1) * per_input]]
        work[label + " start"] = start
    rows = []
    for i, (name, _, count) in enumerate(inputs):
        row = {"input": name, "count": count}
        for label, _, _ in builds:
            row[label] = work[label][i]
        rows.append(row)
    return builds, work, rows


def print_dll_table(result):
    builds, work, rows = result
    labels = [label for label, _, _ in builds]
    print()
    print("| parse, beyond start-up | " + " | ".join(
        "%s s (start-up %.3f)" % (l if l != "so" else ".so", work[l + " start"])
        for l in labels) + " | 64-bit DLL / .so | 32-bit DLL / 64-bit DLL | 32-bit DLL / .so |")
    print("|---" * (len(labels) + 4) + "|")
    for row in rows:
        cells = []
        for label in labels:
            if row["count"] > 1:
                cells.append("%.3f (%.0f us a message)" % (row[label],
                                                          row[label] / row["count"] * 1e6))
            else:
                cells.append("%.3f" % row[label])

        def ratio(a, b):
            return "%.2f" % (row[a] / row[b]) if a in row and b in row else "-"
        print("| %s | %s | %s | %s | %s |" % (row["input"], " | ".join(cells),
                                            ratio("64-bit DLL", "so"),
                                            ratio("32-bit DLL", "64-bit DLL"),
                                            ratio("32-bit DLL", "so")))


def print_table(rows, sizes):
    print()
    print("| row | library s | peer s | library/peer wall (min-max) | cpu | peak MiB library / peer "
          "| library peak / message |")
    print("|---|---|---|---|---|---|---|")
    for r in rows:
        size = sizes.get(r["row"])
        share = "%.2f" % (r["peak_a"] * 1048576 / size) if size else "-"
        print("| %s | %.3f | %.3f | %.2f (%.2f-%.2f) | %.2f | %.1f / %.1f | %s |" % (
            r["row"], r["a"], r["b"], r["ratio"], r["range"][0], r["range"][1], r["cpu"],
            r["peak_a"], r["peak_b"], share))


# ---- rows ----------------------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "linux"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--rows", default="parse,extract,send,pop3,pipelining")
    parser.add_argument("--work", default=None)
    parser.add_argument("--pin", type=int, default=os.cpu_count() - 1,
                        help="CPU the timed commands run on (-1: not pinned)")
    parser.add_argument("--max-seconds", type=int, default=3600)
    parser.add_argument("--windows", default=os.path.join(ROOT, "build", "windows"),
                        help="the 32-bit build (dll row)")
    parser.add_argument("--windows64", default=os.path.join(ROOT, "build", "windows64"),
                        help="the 64-bit build (dll row)")
    parser.add_argument("--messages", type=int, default=10000,
                        help="small messages in the folder of the dll row")
    args = parser.parse_args()
    pin = None if args.pin < 0 else args.pin
    rows = args.rows.split(",")
    tool = os.path.join(args.build, "xamo_compare")
    if not os.access(tool, os.X_OK):
        sys.exit("no %s: build the target xamo_compare first" % tool)
    work = args.work or tempfile.mkdtemp(prefix="xamo-compare-")
    os.makedirs(work, exist_ok=True)
    big = os.path.join(work, "big.eml")
    mixed = os.path.join(work, "mixed.eml")
    if not os.path.exists(big):
        make_message(big, [("backup.tar", 24000000), ("clip.mp4", 15000000),
                           ("book.pdf", 8000000)], 20000, seed=64)
    if not os.path.exists(mixed):
        make_message(mixed, [("manual.pdf", 6000000), ("scan.jpg", 4800000),
                             ("data.zip", 3000000)], 1000000, seed=20)
    sizes = {}
    results = []
    started = []
    dll_result = None
    try:
        gmime = None
        if ("parse" in rows or "extract" in rows) and shutil.which("pkg-config"):
            flags = subprocess.run(["pkg-config", "--cflags", "--libs", "gmime-3.0"],
                                   capture_output=True, text=True)
            if flags.returncode == 0:
                gmime = os.path.join(work, "gmime_peer")
                subprocess.run(["cc", "-O2", "-o", gmime, os.path.join(HERE, "gmime_peer.c")] +
                               flags.stdout.split(), check=True)
            else:
                print("no gmime-3.0 (apt-get install libgmime-3.0-dev): GMime rows skipped")
        if gmime and "parse" in rows:
            for path, label in ((big, "parse big"), (mixed, "parse mixed")):
                sizes[label] = os.path.getsize(path)
                results.append(compare(label, [tool, "parse", path], [gmime, "parse", path],
                                       args.runs, pin))
        if gmime and "extract" in rows:
            out_a, out_b = os.path.join(work, "out-a"), os.path.join(work, "out-b")

            def empty():
                for d in (out_a, out_b):
                    shutil.rmtree(d, ignore_errors=True)
                    os.makedirs(d)
            sizes["extract big"] = os.path.getsize(big)
            results.append(compare("extract big", [tool, "extract", big, out_a],
                                   [gmime, "extract", big, out_b], args.runs, pin, empty))
        if "send" in rows or "chunking" in rows or "pipelining" in rows:
            listener, sink_port = listen()
            sink = multiprocessing.Process(target=smtp_sink, args=(listener, args.max_seconds),
                                           daemon=True)
            sink.start()
            started.append(sink)
            listener.close()
        if ("send" in rows or "chunking" in rows) and not shutil.which("curl"):
            print("no curl: send rows skipped")
        elif "send" in rows or "chunking" in rows:
            curl = ["curl", "-sS", "smtp://127.0.0.1:%d" % sink_port, "--mail-from",
                    "sender@example.com", "--mail-rcpt", "rcpt0@example.org", "--upload-file",
                    big]
            for row, extra in (("send big", []), ("send big, BDAT", ["chunking"])):
                if ("send" if not extra else "chunking") in rows:
                    sizes[row] = os.path.getsize(big)
                    results.append(compare(row, [tool, "send-file", str(sink_port), big, "1"] +
                                           extra, curl, args.runs, pin))
        if "pop3" in rows:
            results.extend(pop3_row(tool, big, work, args.runs, pin, sizes))
        if "pipelining" in rows:
            results.extend(pipelining_rows(tool, work, sink_port, args, pin, started))
        if "dll" in rows:
            small = os.path.join(work, "small-%d" % args.messages)
            if not os.path.isdir(small):
                make_small_messages(small, args.messages, seed=10)
            dll_result = dll_rows(tool, args, [("big", big, 1), ("mixed", mixed, 1),
                                               ("%d small messages" % args.messages, small,
                                                args.messages)], pin)
    finally:
        for process in started:
            process.terminate()
    if results:
        print_table(results, sizes)
    if dll_result:
        print_dll_table(dll_result)
    if args.work is None:
        shutil.rmtree(work, ignore_errors=True)


def pop3_row(tool, message, work, runs, pin, sizes):
    """Dovecot from the project's test servers, the message stored in the bench mailbox."""
    if not shutil.which("curl"):
        print("no curl: pop3 row skipped")
        return []
    start = subprocess.run([os.path.join(ROOT, "tests", "servers", "start_servers.sh")],
                           capture_output=True, text=True)
    if start.returncode != 0:
        print("the test servers did not start: pop3 row skipped\n" + start.stderr)
        return []
    state = os.environ.get("XAMO_SERVER_DIR", "/tmp/xamo-servers")
    env = {}
    with open(os.path.join(state, "env")) as f:
        for line in f:
            if line.startswith("export "):
                key, _, value = line[7:].strip().partition("=")
                env[key] = value.strip("'")
    maildir = env["XAMO_BENCH_MAILDIR"]
    for sub in ("new", "cur"):
        for name in os.listdir(os.path.join(maildir, sub)):
            os.unlink(os.path.join(maildir, sub, name))
    stored = os.path.join(maildir, "new", "1000000000.compare.local")
    with open(message, "rb") as src, open(stored, "wb") as dst:
        for line in src:  # as a local delivery stores it
            dst.write(line.replace(b"\r\n", b"\n"))
    stat = os.stat(maildir)
    os.chown(stored, stat.st_uid, stat.st_gid)
    config = os.path.join(work, "curl.conf")
    with open(os.open(config, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as f:
        f.write('user = "%s:%s"\n' % (env["XAMO_BENCH_USER"], env["XAMO_TEST_PASSWORD"]))
    port = env["XAMO_POP3_PORT"]
    out_a, out_b = os.path.join(work, "pop3-a.eml"), os.path.join(work, "pop3-b.eml")
    child_env = dict(os.environ, XAMO_COMPARE_PASSWORD=env["XAMO_TEST_PASSWORD"])
    library = [tool, "pop3-save", port, env["XAMO_BENCH_USER"], out_a, "1"]
    curl = ["curl", "-sS", "-K", config, "pop3://127.0.0.1:%s/1" % port, "-o", out_b]
    try:
        row = compare("pop3 big", library, curl, runs, pin, env=child_env)
        with open(out_a, "rb") as a, open(out_b, "rb") as b:
            if a.read() != b.read():
                raise RuntimeError("the library saved something else than curl")
        # What the library itself takes: the peak beyond a run that only loads it.
        _, _, start_peak = run_once([tool], pin, check=False)
        row["row"] = "pop3 big (%.1f MiB above the start)" % (row["peak_a"] - start_peak)
        sizes[row["row"]] = os.path.getsize(message)
        return [row]
    finally:
        # Dovecot moves the message to cur/ once it has been seen.
        for sub in ("new", "cur"):
            for name in os.listdir(os.path.join(maildir, sub)):
                if name.startswith("1000000000.compare.local"):
                    os.unlink(os.path.join(maildir, sub, name))
        os.unlink(config)


def pipelining_rows(tool, work, sink_port, args, pin, started):
    listener, proxy_port = listen()
    proxy = multiprocessing.Process(target=delay_proxy,
                                    args=(listener, sink_port, 0.025, args.max_seconds),
                                    daemon=True)
    proxy.start()
    started.append(proxy)
    listener.close()
    small = os.path.join(work, "small.eml")
    with open(small, "wb") as f:
        f.write(b"Subject: many recipients\r\n\r\n" + b"hello\r\n" * 100)
    direct = [tool, "send-file", str(sink_port), small, "1000", "pipelining"]
    piped = [tool, "send-file", str(proxy_port), small, "1000", "pipelining"]
    row = compare("1000 recipients, 25 ms each way, pipelined (vs direct)", piped, direct,
                  args.runs, pin)
    row["row"] += ": %.2f s waiting" % (row["a"] - row["b"])
    rows = [row]
    # One command at a time: a round trip per recipient, so one run only.
    one_by_one = [tool, "send-file", str(proxy_port), small, "1000"]
    wall, cpu, peak = run_once(one_by_one, pin)
    rows.append({"row": "1000 recipients, 25 ms each way, one at a time: %.1f s waiting" %
                 (wall - row["b"]), "a": wall, "b": row["b"], "ratio": wall / row["b"],
                 "range": (wall / row["b"], wall / row["b"]), "cpu": 0, "peak_a": peak,
                 "peak_b": row["peak_b"]})
    return rows


if __name__ == "__main__":
    main()
