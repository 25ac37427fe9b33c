#!/usr/bin/env python3
"""Runs the built xamomail program as a user would and checks what it writes against
Python's own email package.

    test_xamomail.py --exe build/linux/xamomail [--wine wine]

The send and fetch tests talk to the local mail servers when XAMO_SMTP_PORT, XAMO_POP3_PORT,
XAMO_TEST_USER, XAMO_TEST_PASSWORD and XAMO_TEST_ADDRESS are set, and are skipped otherwise. With the Windows build, the view and
send --dialog tests drive the dialogs on a private Xvfb display (XAMO_CLI_DIALOG_TESTS=0 skips
them).
"""
import argparse
import email
import email.header
import email.policy
import json
import os
import re
import random
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from email.message import EmailMessage

EXE = None
WINE = None
# Driving the Windows build's dialogs needs an X display (a private Xvfb) and XTEST.
WINE_DIALOGS = os.environ.get("XAMO_CLI_DIALOG_TESTS", "1") != "0" and \
    shutil.which("Xvfb") is not None and shutil.which("wineserver") is not None


def run(*args, stdin=None, env=None, check=None, cwd=None):
    """Runs xamomail with args; returns (exit status, stdout bytes, stderr text)."""
    command = ([WINE] if WINE else []) + [EXE] + list(args)
    full_env = dict(os.environ)
    full_env.setdefault("WINEDEBUG", "-all")
    if env:
        full_env.update(env)
    result = subprocess.run(command, input=stdin, capture_output=True, env=full_env,
                            cwd=cwd, timeout=600)
    err = result.stderr.decode("utf-8", "replace")
    if check is not None and result.returncode != check:
        raise AssertionError("xamomail %s exited %d, wanted %d\nstdout: %s\nstderr: %s" %
                             (" ".join(args), result.returncode, check,
                              result.stdout[:2000], err))
    return result.returncode, result.stdout, err


def parse_json(out):
    return json.loads(out.decode("utf-8"))


def norm(text):
    return text.replace("\r\n", "\n")


def load(path):
    with open(path, "rb") as f:
        return email.message_from_binary_file(f, policy=email.policy.default)


class Workspace(unittest.TestCase):
    """Each test runs in a fresh folder that is also the program's current folder, so that
    relative paths mean the same under wine."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="xamomail-test-")
        self.old_cwd = os.getcwd()
        os.chdir(self.dir)

    def tearDown(self):
        os.chdir(self.old_cwd)
        shutil.rmtree(self.dir, ignore_errors=True)

    def write(self, name, data):
        with open(name, "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode("utf-8"))
        return name

    def read(self, name):
        with open(name, "rb") as f:
            return f.read()


# ---- messages made by Python, read by xamomail ------------------------------------------

def sample_messages():
    """(name, EmailMessage) pairs covering the shapes show and extract must handle."""
    rng = random.Random(6)
    samples = []

    m = EmailMessage()
    m["From"] = "Alice Example <alice@example.com>"
    m["To"] = "bob@example.com, Carol <carol@example.com>"
    m["Subject"] = "plain text"
    m["Date"] = "Tue, 22 Dec 2026 10:11:12 +0100"
    m.set_content("Hello Bob,\nthis is plain text.\n")
    samples.append(("plain", m))

    m = EmailMessage()
    m["From"] = "Jörg Müller <joerg@example.com>"
    m["To"] = "Zoë <zoe@example.com>"
    m["Cc"] = "dave@example.com"
    m["Subject"] = "Grüße aus Köln – naïve café"
    m.set_content("Grüße,\nÄpfel und Birnen.\n", charset="utf-8", cte="quoted-printable")
    m.add_attachment(bytes(rng.randrange(256) for _ in range(20000)),
                     maintype="application", subtype="octet-stream", filename="random.bin")
    m.add_attachment(b"%PDF-1.4\n" + bytes(rng.randrange(256) for _ in range(3000)),
                     maintype="application", subtype="pdf", filename="report.pdf")
    # Python writes a name outside US-ASCII as an RFC 2231 parameter (filename*=utf-8'').
    m.add_attachment("Übersicht\n".encode(), maintype="application",
                     subtype="octet-stream", filename="Übersicht.txt")
    samples.append(("mixed", m))

    m = EmailMessage()
    m["From"] = "alice@example.com"
    m["To"] = "bob@example.com"
    m["Subject"] = "alternative"
    m.set_content("plain version\n")
    m.add_alternative("<p>html version</p>\n", subtype="html")
    samples.append(("alternative", m))

    inner = EmailMessage()
    inner["From"] = "Inner Sender <inner@example.com>"
    inner["To"] = "alice@example.com"
    inner["Subject"] = "the forwarded one"
    inner.set_content("inner body\n")
    inner.add_attachment(b"inner attachment\x00\xff", maintype="application",
                         subtype="octet-stream", filename="inner.dat")
    m = EmailMessage()
    m["From"] = "alice@example.com"
    m["To"] = "bob@example.com"
    m["Subject"] = "forward"
    m.set_content("see the attached message\n")
    m.add_attachment(inner)
    samples.append(("forward", m))

    m = EmailMessage()
    m["From"] = "alice@example.com"
    m["To"] = "bob@example.com"
    m["Subject"] = "nested alternative with images"
    m.set_content("text\n")
    m.add_alternative("<p>html <img src=cid:img1></p>\n", subtype="html")
    m.get_payload()[1].add_related(bytes(rng.randrange(256) for _ in range(4000)),
                                   maintype="image", subtype="png", cid="<img1>",
                                   filename="picture.png")
    m.make_mixed()
    m.add_attachment(b"a,b\n1,2\n", maintype="text", subtype="csv", filename="table.csv")
    samples.append(("nested", m))

    m = EmailMessage()
    m["From"] = "alice@example.com"
    m["To"] = "bob@example.com"
    m["Subject"] = "hostile names"
    m.set_content("names that try to leave the folder\n")
    for name in ["../../escape.txt", "/etc/passwd", "..", "a\\b:c.txt", "CON", ".hidden",
                 "same.txt", "same.txt", ""]:
        m.add_attachment(("content of %r\n" % name).encode(), maintype="application",
                         subtype="octet-stream", filename=name or None)
    samples.append(("hostile", m))
    return samples


def safe_name(name):
    """A received file name as the library hands it out: forbidden and control characters
    (bidirectional overrides included) become "_", trailing dots and spaces go, and a device
    name gets "_" in front; None when nothing is left."""
    if name is None:
        return None
    hidden = set(chr(c) for c in list(range(0x80, 0xA0)) + list(range(0x202A, 0x202F)) +
                 list(range(0x2066, 0x206A)))
    out = "".join("_" if c in '\\/:*?"<>|' or ord(c) < 0x20 or ord(c) == 0x7F or c in hidden
                  else c for c in name).rstrip(". ")
    base = out.split(".")[0].rstrip(" ").lower()
    if base in ("con", "prn", "aux", "nul", "conin$", "conout$", "clock$") or \
            (len(base) == 4 and base[:3] in ("com", "lpt") and base[3].isdigit()):
        out = "_" + out
    return out or None


def canonical_payload(part):
    """The decoded octets of a leaf part as the library gives them."""
    payload = part.get_payload(decode=True) or b""
    if part.get_content_maintype() == "text" and \
            str(part.get("Content-Transfer-Encoding", "7bit")).lower() != "base64":
        # Python hands out text lines with LF; in the message (and from the library) they end
        # with CR LF.
        payload = payload.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
    return payload


def python_leaves(msg):
    """Leaf parts in walk order as (type, filename, size), entering message/rfc822 parts."""
    leaves = []
    if msg.is_multipart():
        for part in msg.iter_parts():
            if part.get_content_type() == "message/rfc822":
                leaves.append(("message/rfc822", None, None))
                leaves.extend(python_leaves(part.get_payload(0)))
            else:
                leaves.extend(python_leaves(part))
    else:
        payload = canonical_payload(msg)
        leaves.append((msg.get_content_type(), safe_name(msg.get_filename()), len(payload)))
    return leaves


def json_leaves(part):
    leaves = []
    if part.get("parts"):
        for child in part["parts"]:
            leaves.extend(json_leaves(child))
    elif part["type"] == "message/rfc822":
        leaves.append(("message/rfc822", None, None))
        if "message" in part:
            leaves.extend(json_leaves(part["message"]["parts"]))
    else:
        leaves.append((part["type"], part.get("filename"), part["size"]))
    return leaves


def python_mailboxes(msg, field):
    header = msg[field]
    if header is None:
        return []
    return [(a.display_name, a.addr_spec) for a in header.addresses]


class ShowTest(Workspace):
    def test_json_matches_python_view(self):
        for name, message in sample_messages():
            with self.subTest(message=name):
                path = self.write(name + ".eml", message.as_bytes(policy=email.policy.SMTP))
                _, out, _ = run("show", "--json", path, check=0)
                view = parse_json(out)
                parsed = load(path)
                self.assertEqual(view["subject"], str(parsed["Subject"]))
                for field in ("from", "to", "cc"):
                    got = [(m["name"], m["address"]) for m in view[field]]
                    self.assertEqual(got, python_mailboxes(parsed, field.capitalize()))
                got_leaves = json_leaves(view["parts"])
                want = python_leaves(parsed)
                self.assertEqual([(t, f) for t, f, _ in got_leaves], [(t, f) for t, f, _ in want])
                self.assertEqual([s for _, _, s in got_leaves if s is not None],
                                 [s for _, _, s in want if s is not None])
                body = parsed.get_body(preferencelist=("plain", "html"))
                self.assertEqual(norm(view["body"]["text"]), norm(body.get_content()))

    def test_nested_message_is_shown_indented(self):
        message = dict(sample_messages())["forward"]
        path = self.write("f.eml", message.as_bytes(policy=email.policy.SMTP))
        _, out, _ = run("show", path, check=0)
        text = norm(out.decode("utf-8"))
        self.assertIn("Subject:  forward", text)
        self.assertIn("message/rfc822", text)
        inner = [line for line in text.split("\n") if "the forwarded one" in line]
        self.assertEqual(len(inner), 1)
        self.assertTrue(inner[0].startswith("      "), inner[0])
        self.assertIn('"inner.dat"', text)

    def test_headers_lists_every_field(self):
        message = dict(sample_messages())["plain"]
        message["X-Custom"] = "one"
        path = self.write("p.eml", message.as_bytes(policy=email.policy.SMTP))
        _, out, _ = run("show", "--headers", "--json", path, check=0)
        names = [h["name"] for h in parse_json(out)["headers"]]
        for field in message.keys():
            self.assertIn(field, names)
        _, out, _ = run("show", "--headers", path, check=0)
        self.assertIn("X-Custom: one", out.decode())

    def test_missing_file_fails(self):
        status, out, err = run("show", "no-such-file.eml")
        self.assertEqual(status, 1)
        self.assertIn("no-such-file.eml", err)


FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "messages")
# Mail as today's programs write it: bodies inside nested alternatives, names in RFC 2231 and
# RFC 2047 forms, Japanese and German text.
FIXTURE_TABLE = ["thunderbird_mixed_alternative.eml", "mixed_alternative_japanese.eml",
                 "related_alternative_german.eml", "forwarded_alternative.eml",
                 "rfc2231_names.eml", "encoded_words.eml", "outlook_attachments.eml"]


class FixtureTableTest(Workspace):
    """show and extract on the hand-written fixture table give Python's subjects, bodies and
    file names."""

    def fixture(self, name):
        with open(os.path.join(FIXTURES, name), "rb") as f:
            return self.write(name, f.read())

    def test_show_gives_pythons_subject_body_and_names(self):
        for name in FIXTURE_TABLE:
            with self.subTest(message=name):
                path = self.fixture(name)
                _, out, _ = run("show", "--json", path, check=0)
                view = parse_json(out)
                parsed = load(path)
                self.assertEqual(view["subject"], str(parsed["Subject"]))
                body = parsed.get_body(preferencelist=("plain", "html"))
                self.assertEqual(norm(view["body"]["text"]), norm(body.get_content()))
                self.assertEqual(view["body"]["format"], body.get_content_subtype())
                _, out, _ = run("show", "--json", "--html", path, check=0)
                html = parsed.get_body(preferencelist=("html", "plain"))
                self.assertEqual(norm(parse_json(out)["body"]["text"]), norm(html.get_content()))
                got = [(t, f) for t, f, _ in json_leaves(view["parts"])]
                self.assertEqual(got, [(t, f) for t, f, _ in python_leaves(parsed)])

    def test_extract_writes_pythons_names_and_octets(self):
        for name in FIXTURE_TABLE:
            with self.subTest(message=name):
                path = self.fixture(name)
                folder = "out-" + name
                run("extract", path, "-d", folder, check=0)
                want = {}
                for part in load(path).walk():
                    filename = part.get_filename()
                    if filename and not part.is_multipart() and \
                            part.get_content_type() != "message/rfc822":
                        want[filename] = canonical_payload(part)
                got = {f: self.read(os.path.join(folder, f)) for f in os.listdir(folder)}
                if WINE:
                    # The ANSI file functions of the Windows build cannot spell every name.
                    self.assertEqual(sorted(got.values()), sorted(want.values()))
                else:
                    self.assertEqual(got, want)


class ExtractTest(Workspace):
    def test_attachments_are_written_octet_for_octet(self):
        for name in ("mixed", "forward", "nested"):
            message = dict(sample_messages())[name]
            with self.subTest(message=name):
                path = self.write(name + ".eml", message.as_bytes(policy=email.policy.SMTP))
                folder = "out-" + name
                run("extract", path, "-d", folder, check=0)
                parsed = load(path)
                want = {}
                for part in parsed.walk():
                    filename = part.get_filename()
                    if filename and not part.is_multipart() and \
                            part.get_content_type() != "message/rfc822":
                        want[filename] = part.get_payload(decode=True)
                if name == "forward":
                    want.pop("inner.dat")  # inside the forwarded message: not an attachment
                got = {f: self.read(os.path.join(folder, f)) for f in os.listdir(folder)}
                self.assertEqual(got, want)

    def test_names_never_leave_the_folder_and_never_overwrite(self):
        message = dict(sample_messages())["hostile"]
        path = self.write("h.eml", message.as_bytes(policy=email.policy.SMTP))
        os.mkdir("box")
        os.mkdir("box/out")
        before = set(os.listdir("box"))
        _, out, _ = run("extract", path, "-d", "box/out", check=0)
        self.assertEqual(set(os.listdir("box")), before)
        self.assertFalse(os.path.exists("escape.txt"))
        written = sorted(os.listdir("box/out"))
        self.assertEqual(len(written), 9)
        for f in written:
            self.assertFalse(f.startswith("."), f)
            self.assertNotEqual(f.upper(), "CON")
        contents = sorted(self.read(os.path.join("box/out", f)) for f in written)
        wanted = sorted(p.get_payload(decode=True) for p in load(path).iter_attachments())
        self.assertEqual(contents, wanted)
        # A second run keeps every file and adds numbered ones.
        run("extract", path, "-d", "box/out", check=0)
        self.assertEqual(len(os.listdir("box/out")), 18)
        self.assertTrue(set(written) <= set(os.listdir("box/out")))

    def test_force_replaces_files_but_not_links(self):
        message = dict(sample_messages())["mixed"]
        path = self.write("m.eml", message.as_bytes(policy=email.policy.SMTP))
        os.mkdir("out")
        self.write("out/random.bin", b"old")
        run("extract", path, "-d", "out", "--force", check=0)
        self.assertEqual(sorted(os.listdir("out")), ["random.bin", "report.pdf", "Übersicht.txt"])
        self.assertNotEqual(self.read("out/random.bin"), b"old")
        if WINE or not hasattr(os, "symlink"):
            return
        self.write("target.txt", b"keep me")
        os.remove("out/report.pdf")
        os.symlink(os.path.abspath("target.txt"), "out/report.pdf")
        run("extract", path, "-d", "out", "--force", check=0)
        self.assertEqual(self.read("target.txt"), b"keep me")
        self.assertIn("report-1.pdf", os.listdir("out"))


    def test_force_replaces_the_name_not_a_file_it_shares(self):
        if WINE or not hasattr(os, "link"):
            self.skipTest("hard links are made on Linux only")
        message = dict(sample_messages())["mixed"]
        path = self.write("m.eml", message.as_bytes(policy=email.policy.SMTP))
        os.mkdir("out")
        self.write("outside.bin", b"keep me")
        os.link("outside.bin", "out/random.bin")
        run("extract", path, "-d", "out", check=0)
        self.assertEqual(self.read("outside.bin"), b"keep me")
        self.assertIn("random-1.bin", os.listdir("out"))
        run("extract", path, "-d", "out", "--force", check=0)
        self.assertEqual(self.read("outside.bin"), b"keep me")
        want = [p.get_payload(decode=True) for p in load(path).iter_attachments()
                if p.get_filename() == "random.bin"][0]
        self.assertEqual(self.read("out/random.bin"), want)

    def test_force_never_writes_outside_while_the_name_is_swapped_for_a_link(self):
        if WINE or not hasattr(os, "symlink"):
            self.skipTest("links are swapped on Linux only")
        import threading
        message = EmailMessage()
        message["From"] = "alice@example.com"
        message["Subject"] = "swap"
        message.set_content("body\n")
        message.add_attachment(b"new content\n", maintype="application",
                               subtype="octet-stream", filename="safe.txt")
        path = self.write("s.eml", message.as_bytes(policy=email.policy.SMTP))
        os.mkdir("out")
        self.write("target.txt", b"keep me")
        os.symlink(os.path.abspath("target.txt"), "link")
        stop = threading.Event()

        def swap():
            # Puts a regular file and a link to target.txt at out/safe.txt in turn.
            while not stop.is_set():
                with open("plain.tmp", "wb") as f:
                    f.write(b"old")
                os.replace("plain.tmp", "out/safe.txt")
                os.symlink(os.path.abspath("target.txt"), "link.tmp")
                os.replace("link.tmp", "out/safe.txt")

        swapper = threading.Thread(target=swap)
        swapper.start()
        try:
            for _ in range(60):
                run("extract", path, "-d", "out", "--force")
                self.assertEqual(self.read("target.txt"), b"keep me")
        finally:
            stop.set()
            swapper.join()

    def test_ten_thousand_and_one_attachments_of_one_name_are_all_written(self):
        count = 10001
        parts = ["From: alice@example.com\r\nSubject: many\r\nMIME-Version: 1.0\r\n"
                 "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                 "--b\r\nContent-Type: text/plain\r\n\r\nbody\r\n"]
        for i in range(count):
            parts.append("--b\r\nContent-Type: application/octet-stream\r\n"
                         "Content-Disposition: attachment; filename=\"same.txt\"\r\n\r\n"
                         "%d\r\n" % i)
        parts.append("--b--\r\n")
        path = self.write("many.eml", "".join(parts))
        _, out, _ = run("extract", path, "-d", "out", check=0)
        names = os.listdir("out")
        self.assertEqual(len(names), count)
        self.assertIn("same.txt", names)
        self.assertIn("same-10000.txt", names)
        self.assertEqual(self.read("out/same-10000.txt"), b"10000")

    def test_printed_names_never_carry_control_characters(self):
        message = EmailMessage()
        message["From"] = "alice@example.com"
        message["Subject"] = "names"
        message.set_content("body\n")
        message.add_attachment(b"x", maintype="application", subtype="octet-stream",
                               filename="csi\u009b2Jname.txt")
        path = self.write("n.eml", message.as_bytes(policy=email.policy.SMTP))
        _, out, _ = run("extract", path, "-d", "out", check=0)
        self.assertNotIn("\u009b".encode(), out)
        # The library hands the name out made safe: the C1 control became "_".
        self.assertIn(b"csi_2Jname.txt", out)
        self.assertEqual(os.listdir("out"), ["csi_2Jname.txt"])


class LargePartTest(Workspace):
    def test_show_reports_the_size_of_a_part_over_2_gib(self):
        if not os.environ.get("XAMO_LARGE_TESTS") or WINE:
            self.skipTest("set XAMO_LARGE_TESTS on a 64-bit system with 8 GB free to run")
        octets = (1 << 31) + 12345
        with open("big.eml", "wb") as f:
            f.write(b"From: alice@example.com\r\nSubject: big\r\nMIME-Version: 1.0\r\n"
                    b"Content-Type: multipart/mixed; boundary=b\r\n\r\n"
                    b"--b\r\nContent-Type: text/plain\r\n\r\nsee attached\r\n"
                    b"--b\r\nContent-Type: application/octet-stream\r\n"
                    b"Content-Disposition: attachment; filename=big.bin\r\n\r\n")
            line = b"a" * 998 + b"\r\n"
            left = octets
            while left >= len(line):
                f.write(line)
                left -= len(line)
            f.write(b"a" * left)
            f.write(b"\r\n--b--\r\n")
        _, out, _ = run("show", "--json", "big.eml", check=0)
        parts = parse_json(out)["parts"]["parts"]
        self.assertEqual(parts[1]["size"], octets)
        _, out, _ = run("show", "big.eml", check=0)
        self.assertIn("2.00 GB", out.decode())


class TerminalOutputTest(Workspace):
    # (character, how show prints it)
    CONTROLS = [("\x1b", "\\x1b"), ("\x07", "\\x07"), ("\r", "\\x0d"), ("\x08", "\\x08"),
                ("\x0c", "\\x0c"), ("\x01", "\\x01"), ("\x1f", "\\x1f"), ("\x7f", "\\x7f"),
                ("\u009b", "\\u009b"), ("\u0085", "\\u0085"), ("\u0080", "\\u0080")]

    @staticmethod
    def printed(out):
        """The output as text: UTF-8 on Linux; the Windows build writes the octets of texts
        that are not in its code page as they are (read here as ISO-8859-1) and ends lines
        with CR LF."""
        return norm(out.decode("latin-1")) if WINE else out.decode("utf-8")

    @staticmethod
    def raw_controls(text):
        # In a code page other than UTF-8, U+0080 to U+009F are not controls but octets of
        # other characters.
        top = 0x7f if WINE else 0x9f
        return [c for c in text if (ord(c) < 0x20 and c not in "\t\n") or 0x7f <= ord(c) <= top]

    def test_control_characters_from_the_message_are_shown_escaped(self):
        for char, shown in self.CONTROLS:
            with self.subTest(char=repr(char)):
                quoted = "".join("=%02X" % b for b in char.encode("utf-8"))
                filename = "".join("%%%02X" % b for b in ("f" + char + ".txt").encode("utf-8"))
                text = ("From: =?utf-8?q?Eve=20" + quoted + "?= <eve@example.com>\r\n"
                        "Subject: =?utf-8?q?title" + quoted + "end?=\r\n"
                        "X-Note: note" + (char if char != "\r" else "") + "x\r\n"
                        "MIME-Version: 1.0\r\n"
                        "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                        "--b\r\nContent-Type: text/plain; charset=utf-8\r\n"
                        "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
                        "body" + quoted + "\ttab\r\n"
                        "--b\r\nContent-Type: application/octet-stream\r\n"
                        "Content-Disposition: attachment; filename*=utf-8''" + filename +
                        "\r\n\r\nx\r\n--b--\r\n")
                path = self.write("c.eml", text.encode("utf-8"))
                _, out, _ = run("show", "--headers", path, check=0)
                printed = self.printed(out)
                self.assertEqual(self.raw_controls(printed), [])
                if WINE and ord(char) >= 0x80:
                    shown = char.encode("utf-8").decode("latin-1")
                self.assertIn("title" + shown + "end", printed)
                self.assertIn("Eve " + shown, printed)
                self.assertIn("body" + shown + "\ttab", printed)
                # File names come from the library already made safe: the character is gone.
                self.assertIn('"f_.txt"', printed)
                # --json keeps the characters, escaped the JSON way.
                _, out, _ = run("show", "--json", path, check=0)
                self.assertEqual(parse_json(out)["subject"], "title" + char + "end")


class ComposeTest(Workspace):
    def test_python_reads_what_compose_writes(self):
        rng = random.Random(7)
        data = bytes(rng.randrange(256) for _ in range(70000))
        self.write("data.bin", data)
        self.write("notes.txt", b"line one\nline two\n")
        self.write("Grüße.txt", b"a name outside US-ASCII\n")
        body = "Hallo Zoë,\nÄrger über Öl.\n" + "x" * 100 + "\n.\nend\n"
        self.write("body.txt", body)
        # Names and subject in Latin-1 range so that wine's code page can carry them too.
        run("compose", "--from", "Jörg Müller <joerg@example.com>",
            "--to", "Zoë <zoe@example.com>", "--to", "plain@example.com",
            "--cc", '"Dr. Who, Jr." <who@example.com>', "--bcc", "hidden@example.com",
            "--subject", "Grüße – Köln", "--body", "body.txt",
            "--attach", "data.bin", "--attach", "notes.txt", "--attach", "Grüße.txt",
            "-o", "out.eml", check=0)
        msg = load("out.eml")
        self.assertEqual(str(msg["Subject"]), "Grüße – Köln")
        self.assertEqual(python_mailboxes(msg, "From"), [("Jörg Müller", "joerg@example.com")])
        self.assertEqual(python_mailboxes(msg, "To"),
                         [("Zoë", "zoe@example.com"), ("", "plain@example.com")])
        self.assertEqual(python_mailboxes(msg, "Cc"), [("Dr. Who, Jr.", "who@example.com")])
        self.assertIsNone(msg["Bcc"])
        self.assertNotIn(b"hidden@example.com", self.read("out.eml"))
        self.assertEqual(norm(msg.get_body(preferencelist=("plain",)).get_content()), body)
        attachments = {a.get_filename(): a.get_payload(decode=True)
                       for a in msg.iter_attachments()}
        self.assertEqual(attachments, {"data.bin": data, "notes.txt": b"line one\nline two\n",
                                       "Grüße.txt": b"a name outside US-ASCII\n"})
        # And extract gives the files back under their names.
        run("extract", "out.eml", "-d", "back", check=0)
        self.assertEqual({f: self.read(os.path.join("back", f)) for f in os.listdir("back")},
                         attachments)
        for line in self.read("out.eml").split(b"\r\n"):
            self.assertLessEqual(len(line), 998)
            self.assertTrue(all(c < 128 for c in line), line)

    def test_non_ascii_names_and_subject_on_linux(self):
        if WINE:
            self.skipTest("the Windows command line carries only its code page")
        subject = " ".join(["日本語の件名"] * 40)
        run("compose", "--from", "王小明 <wang@example.com>", "--to", "bob@example.com",
            "--subject", subject, "-o", "x.eml", check=0)
        msg = load("x.eml")
        self.assertEqual(str(msg["Subject"]), subject)
        header = self.read("x.eml").split(b"\r\n\r\n")[0]
        for line in header.split(b"\r\n"):
            self.assertLessEqual(len(line), 78, line)  # folded as encoded words
        self.assertEqual(python_mailboxes(msg, "From"), [("王小明", "wang@example.com")])

    def test_plain_and_html_with_and_without_attachments(self):
        self.write("b.txt", "plain body\n")
        self.write("b.html", "<p>html body</p>\n")
        self.write("a.bin", b"\x00\x01\x02attachment")
        run("compose", "--from", "a@example.com", "--to", "b@example.com", "--body", "b.txt",
            "--html", "b.html", "-o", "alt.eml", check=0)
        msg = load("alt.eml")
        self.assertEqual(msg.get_content_type(), "multipart/alternative")
        self.assertEqual(norm(msg.get_body(("plain",)).get_content()), "plain body\n")
        self.assertEqual(norm(msg.get_body(("html",)).get_content()), "<p>html body</p>\n")
        run("compose", "--from", "a@example.com", "--to", "b@example.com", "--body", "b.txt",
            "--html", "b.html", "--attach", "a.bin", "-o", "mixed.eml", check=0)
        msg = load("mixed.eml")
        self.assertEqual(msg.get_content_type(), "multipart/mixed")
        self.assertEqual(norm(msg.get_body(("plain",)).get_content()), "plain body\n")
        self.assertEqual(norm(msg.get_body(("html",)).get_content()), "<p>html body</p>\n")
        [attachment] = list(msg.iter_attachments())
        self.assertEqual(attachment.get_filename(), "a.bin")
        self.assertEqual(attachment.get_payload(decode=True), b"\x00\x01\x02attachment")
        # And xamomail reads its own output back the same way.
        _, out, _ = run("show", "--json", "mixed.eml", check=0)
        view = parse_json(out)
        self.assertEqual([(t, f) for t, f, _ in json_leaves(view["parts"])],
                         [("text/plain", None), ("text/html", None),
                          ("application/octet-stream", "a.bin")])

    def test_html_invoice_with_inline_logo_and_typed_attachments(self):
        self.write("invoice.txt", "Your invoice is attached.\nGr\u00fc\u00dfe\n")
        self.write("invoice.html", '<p>Your invoice</p><img src="cid:logo@example.com">'
                   '<img src="cid:{}">\n')
        logo = b"\x89PNG\r\n\x1a\n" + bytes(range(256)) * 8
        self.write("logo.png", logo)
        self.write("stamp.gif", b"GIF89a" + bytes(100))
        self.write("invoice.pdf", b"%PDF-1.4\n" + bytes(range(256)) * 20)
        self.write("data.csv", b"a;b\r\n1;2\r\n")
        long_name = "Rechnung M\u00e4rz " + "x" * 200 + ".pdf"
        _, _, err = run("compose", "--from", "Bill\u00e9 <billing@example.com>",
                        "--to", "Zo\u00eb <zoe@example.com>", "--subject", "Rechnung \u2713",
                        "--text", "invoice.txt", "--html", "invoice.html",
                        "--related", "logo.png=logo@example.com", "--related", "stamp.gif",
                        "--attach", "invoice.pdf;name=" + long_name,
                        "--attach", "data.csv;type=text/csv;name=Z\u00e4hler.csv",
                        "-o", "invoice.eml", check=0)
        made = re.search(r"stamp\.gif is cid:(\S+)", err)
        self.assertIsNotNone(made, err)
        msg = load("invoice.eml")
        self.assertEqual(msg.get_content_type(), "multipart/mixed")
        self.assertEqual(str(msg["Subject"]), "Rechnung \u2713")
        self.assertEqual(python_mailboxes(msg, "From"), [("Bill\u00e9", "billing@example.com")])
        self.assertEqual(norm(msg.get_body(("plain",)).get_content()),
                         "Your invoice is attached.\nGr\u00fc\u00dfe\n")
        self.assertIn("cid:logo@example.com", msg.get_body(("html",)).get_content())
        ids = {part["Content-ID"]: part for part in msg.walk() if part["Content-ID"]}
        self.assertEqual(ids["<logo@example.com>"].get_payload(decode=True), logo)
        self.assertEqual(ids["<logo@example.com>"].get_content_type(), "image/png")
        self.assertEqual(ids["<%s>" % made.group(1)].get_content_type(), "image/gif")
        attachments = [(a.get_filename(), a.get_content_type())
                       for a in msg.iter_attachments()]
        self.assertEqual(attachments, [(long_name, "application/pdf"),
                                       ("Z\u00e4hler.csv", "text/csv")])
        for line in self.read("invoice.eml").split(b"\r\n"):
            self.assertLessEqual(len(line), 998)
            self.assertTrue(all(c < 128 for c in line), line)

    def test_command_line_text_arrives_as_utf8_on_every_platform(self):
        # The Windows build reads its wide command line, so no code page stands in the way.
        name = "\u03a9\u03bc\u03ad\u03b3\u03b1 \u2713.txt"
        self.write(name, b"omega\n")
        run("compose", "--from", "\u738b\u5c0f\u660e <wang@example.com>", "--to",
            "bob@example.com", "--subject", "win \u2713", "--text", name, "--attach", name,
            "-o", "w.eml", check=0)
        msg = load("w.eml")
        self.assertEqual(str(msg["Subject"]), "win \u2713")
        self.assertEqual(python_mailboxes(msg, "From"), [("\u738b\u5c0f\u660e", "wang@example.com")])
        self.assertEqual(norm(msg.get_body(("plain",)).get_content()), "omega\n")
        [attachment] = list(msg.iter_attachments())
        self.assertEqual(attachment.get_filename(), name)
        self.assertEqual(attachment.get_payload(decode=True), b"omega\n")

    def test_attachment_settings_are_checked(self):
        self.write("a.bin", b"x")
        status, _, err = run("compose", "--from", "a@example.com", "--to", "b@example.com",
                             "--attach", "a.bin;type=text/plain;size=3", "-o", "x.eml")
        self.assertEqual(status, 1)
        self.assertIn("unknown attachment setting 'size=3'", err)
        status, _, err = run("compose", "--from", "a@example.com", "--to", "b@example.com",
                             "--charset", "ISO-8859-1", "--attach", "a.bin;type=text/plain",
                             "-o", "x.eml")
        self.assertEqual(status, 1)
        self.assertIn("need UTF-8", err)

    def test_body_from_standard_input_and_output_to_standard_output(self):
        _, out, _ = run("compose", "--from", "a@example.com", "--to", "b@example.com",
                        "--subject", "stdin", "--body", "-", "-o", "-",
                        stdin=b"from stdin\n", check=0)
        msg = email.message_from_bytes(out, policy=email.policy.default)
        self.assertEqual(str(msg["Subject"]), "stdin")
        self.assertEqual(norm(msg.get_content()), "from stdin\n")

    def test_errors_name_the_result_code(self):
        status, _, err = run("compose", "--from", "not-an-address", "--to", "b@example.com",
                             "-o", "x.eml")
        self.assertEqual(status, 1)
        self.assertIn("invalid address (-13)", err)
        status, _, err = run("compose", "--from", "a@example.com", "--attach", "missing.bin",
                             "-o", "x.eml")
        self.assertEqual(status, 1)
        self.assertIn("missing.bin", err)
        status, _, _ = run("compose", "--to", "b@example.com", "-o", "x.eml")
        self.assertEqual(status, 2)


class CommandLineTest(Workspace):
    def test_every_command_has_help(self):
        for command in ("show", "extract", "compose", "send", "fetch", "imap", "encode-header"):
            with self.subTest(command=command):
                _, out, _ = run(command, "--help", check=0)
                self.assertIn(b"Usage: xamomail " + command.encode(), out)
        _, out, _ = run("--help", check=0)
        self.assertIn(b"encode-header", out)
        status, _, _ = run("frobnicate")
        self.assertEqual(status, 2)

    def test_password_is_never_taken_from_the_command_line(self):
        status, out, err = run("fetch", "--server", "127.0.0.1:1", "--user", "u", "--password",
                               "s3cret-word", "--list")
        self.assertEqual(status, 2)
        self.assertNotIn("s3cret-word", err)
        self.assertNotIn(b"s3cret-word", out)

    def test_unknown_login_mechanism_is_a_usage_error(self):
        status, _, err = run("fetch", "--server", "127.0.0.1:1", "--user", "u",
                             "--password-env", "PW", "--auth", "PLAIN,GSSAPI", "--list")
        self.assertEqual(status, 2)
        self.assertIn("unknown login mechanism 'GSSAPI'", err)
        status, _, err = run("send", "--server", "127.0.0.1:1", "--auth", "PLAIN", "--from",
                             "a@example.com", "--to", "b@example.com")
        self.assertEqual(status, 2)
        self.assertIn("--auth needs --user", err)

    def test_connection_failure_is_reported_in_words(self):
        self.write("pw", "s3cret-word\n")
        status, out, err = run("fetch", "--server", "127.0.0.1:1", "--user", "u",
                               "--password-file", "pw", "--list", "--timeout", "5")
        self.assertEqual(status, 1)
        self.assertRegex(err, r"\(-\d+\)")
        self.assertNotIn("s3cret-word", err + out.decode("utf-8", "replace"))

    def test_encode_header_round_trips_through_python(self):
        text = "Grüße aus Köln, naïve café " * 4
        for flag in ([], ["--q"]):
            with self.subTest(flag=flag):
                # The default charset is the command line's: UTF-8, or wine's code page.
                _, out, _ = run("encode-header", text, *flag, check=0)
                encoded = norm(out.decode("ascii")).strip()
                lines = encoded.split("\n")
                self.assertTrue(all(len(line) <= 76 for line in lines), lines)
                decoded = str(email.header.make_header(
                    email.header.decode_header(encoded.replace("\n", "\r\n"))))
                self.assertEqual(decoded, text)


class DialogCommandTest(Workspace):
    """view and send --dialog: the dialogs exist only in the Windows build; elsewhere the
    library answers that it cannot show them (-103) and the commands say why."""

    def compose(self):
        run("compose", "--from", "alice@example.com", "--to", "bob@example.com",
            "--subject", "dialog", "-o", "m.eml", check=0)
        return "m.eml"

    def test_view_help_names_the_offered_commands_and_outcomes(self):
        _, out, _ = run("view", "--help", check=0)
        self.assertIn(b"Usage: xamomail view FILE", out)
        for option in (b"--reply", b"--reply-all", b"--forward", b"--save-as"):
            self.assertIn(option, out)
        for outcome in (b'"Reply"', b'"Reply to All"', b'"Forward"', b'"closed"'):
            self.assertIn(outcome, out)
        _, out, _ = run("send", "--help", check=0)
        self.assertIn(b"--dialog", out)

    def test_view_usage_errors(self):
        self.assertEqual(run("view")[0], 2)
        self.assertEqual(run("view", self.compose(), "--reply-some")[0], 2)
        status, _, err = run("view", "missing.eml")
        self.assertEqual(status, 1)
        self.assertIn("missing.eml", err)
        status, _, err = run("send", "--server", "127.0.0.1:1", "--from", "a@example.com",
                             "--to", "b@example.com", "-o", "out.eml")
        self.assertEqual(status, 2)
        self.assertIn("--dialog", err)

    def test_dialog_commands_say_they_need_windows(self):
        if WINE:
            self.skipTest("the Windows build shows the dialogs")
        path = self.compose()
        for args in (["view", path], ["view", path, "--reply", "--save-as"],
                     # No recipients needed: the dialog is where they would be entered.
                     ["send", "--dialog", "--server", "127.0.0.1:1", "--from",
                      "alice@example.com"]):
            with self.subTest(args=args):
                status, out, err = run(*args)
                self.assertEqual(status, 1)
                self.assertEqual(out, b"")
                self.assertIn("dialogs are available only on Windows: dialog error (-103)", err)


class XDisplay:
    """A private Xvfb display with just enough of Xlib (through ctypes) to wait for a window
    by its caption and to press keys with XTEST, so a dialog is driven from the keyboard."""

    def __init__(self):
        import ctypes
        import ctypes.util
        self.ctypes = ctypes
        self.x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self.xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
        number = 91
        while os.path.exists("/tmp/.X%d-lock" % number) or \
                os.path.exists("/tmp/.X11-unix/X%d" % number):
            number += 1
        self.name = ":%d" % number
        self.server = subprocess.Popen(["Xvfb", self.name, "-screen", "0", "1280x1024x24",
                                        "-nolisten", "tcp"], stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
        x = self.x11
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                 ctypes.POINTER(ctypes.c_uint)]
        x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                 ctypes.POINTER(ctypes.c_char_p)]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XGetInputFocus.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_ulong),
                                     ctypes.POINTER(ctypes.c_int)]
        x.XStringToKeysym.restype = ctypes.c_ulong
        x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XFlush.argtypes = [ctypes.c_void_p]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                ctypes.c_ulong]
        self.display = None
        for _ in range(100):
            self.display = x.XOpenDisplay(self.name.encode())
            if self.display:
                break
            time.sleep(0.1)
        if not self.display:
            self.close()
            raise RuntimeError("Xvfb did not start")

    def windows(self):
        """(window, caption) of every top-level window."""
        c = self.ctypes
        root, parent = c.c_ulong(), c.c_ulong()
        children, count = c.POINTER(c.c_ulong)(), c.c_uint()
        found = []
        if self.x11.XQueryTree(self.display, self.x11.XDefaultRootWindow(self.display),
                               c.byref(root), c.byref(parent), c.byref(children),
                               c.byref(count)):
            for i in range(count.value):
                name = c.c_char_p()
                if self.x11.XFetchName(self.display, children[i], c.byref(name)) and name.value:
                    found.append((children[i], name.value.decode("latin-1")))
            if children:
                self.x11.XFree(children)
        return found

    def focus(self):
        c = self.ctypes
        window, revert = c.c_ulong(), c.c_int()
        self.x11.XGetInputFocus(self.display, c.byref(window), c.byref(revert))
        return window.value

    def wait_for(self, caption, process, seconds=60):
        """Waits until a window with this caption has the keyboard focus."""
        end = time.time() + seconds
        while time.time() < end and process.poll() is None:
            windows = [w for w, name in self.windows() if name == caption]
            if windows and self.focus() in windows:
                time.sleep(0.5)  # let the dialog finish its start
                return True
            time.sleep(0.2)
        return False

    def press(self, *keys):
        """Presses the keys together (modifiers first) and releases them in reverse."""
        codes = [self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(k.encode()))
                 for k in keys]
        for code in codes:
            self.xtst.XTestFakeKeyEvent(self.display, code, 1, 0)
        for code in reversed(codes):
            self.xtst.XTestFakeKeyEvent(self.display, code, 0, 0)
        self.x11.XFlush(self.display)
        time.sleep(0.5)

    def close(self):
        if self.display:
            self.x11.XCloseDisplay(self.display)
            self.display = None
        self.server.terminate()
        self.server.wait()


class LoginSmtpServer:
    """One SMTP dialogue on 127.0.0.1 that asks for AUTH LOGIN; records every line."""

    def __init__(self):
        import socket
        import threading
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.listener.settimeout(120)
        self.port = self.listener.getsockname()[1]
        self.lines = []
        self.data = b""
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        try:
            connection, _ = self.listener.accept()
        except OSError:
            return
        connection.settimeout(30)
        reader = connection.makefile("rb")
        connection.sendall(b"220 mail.test ESMTP\r\n")
        answers = {b"EHLO": b"250-mail.test\r\n250 AUTH LOGIN\r\n"}
        prompts = [b"334 VXNlcm5hbWU6\r\n", b"334 UGFzc3dvcmQ6\r\n", b"235 ok\r\n"]
        in_auth = False
        try:
            for line in reader:
                self.lines.append(line.decode("latin-1"))
                word = line.split(b" ")[0].strip().upper()
                if in_auth or word == b"AUTH":
                    in_auth = len(prompts) > 1
                    connection.sendall(prompts.pop(0))
                elif word == b"DATA":
                    connection.sendall(b"354 go ahead\r\n")
                    while True:
                        chunk = reader.readline()
                        if not chunk or chunk == b".\r\n":
                            break
                        self.data += chunk
                    connection.sendall(b"250 queued\r\n")
                elif word == b"QUIT":
                    connection.sendall(b"221 bye\r\n")
                    break
                else:
                    connection.sendall(answers.get(word, b"250 ok\r\n"))
        except OSError:
            pass
        connection.close()

    def close(self):
        self.listener.close()
        self.thread.join(10)


@unittest.skipUnless(WINE_DIALOGS, "needs Xvfb and wineserver (XAMO_CLI_DIALOG_TESTS=0 skips)")
class WindowsDialogTest(Workspace):
    """The Windows build's dialogs, driven from the keyboard on a private display: view
    prints the user's choice, send --dialog logs in and sends what the dialog shows."""

    def setUp(self):
        if not WINE:
            self.skipTest("only the Windows build has dialogs")
        try:
            self.x = XDisplay()
        except (OSError, RuntimeError) as error:  # no libX11/libXtst, or no display
            self.skipTest("no X display to drive: %s" % error)
        super().setUp()
        # A wine prefix of its own, bound to this display, with wine drawing the window frames.
        self.env = {"DISPLAY": self.x.name,
                    "WINEPREFIX": os.path.join(tempfile.gettempdir(),
                                               "xamo-cli-dialog-wine-%d" % os.getuid())}
        for value in ("Managed", "Decorated"):
            subprocess.run([WINE, "reg", "add", "HKCU\\Software\\Wine\\X11 Driver", "/v",
                            value, "/d", "N", "/f"], env=dict(os.environ, **self.env),
                           capture_output=True)

    def tearDown(self):
        subprocess.run(["wineserver", "-w"], env=dict(os.environ, **self.env),
                       capture_output=True)
        self.x.close()
        super().tearDown()

    def drive(self, args, caption, keys):
        """Runs xamomail with args, waits for the dialog, then presses each key chord in turn;
        a text among the chords waits for the window of that caption to have the focus."""
        command = [WINE, EXE] + list(args)
        process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   env=dict(os.environ, WINEDEBUG="-all", **self.env))
        try:
            self.assertTrue(self.x.wait_for(caption, process), "no window '%s'" % caption)
            for chord in keys:
                if isinstance(chord, str):
                    self.assertTrue(self.x.wait_for(chord, process), "no window '%s'" % chord)
                else:
                    self.x.press(*chord)
            out, err = process.communicate(timeout=60)
        finally:
            if process.poll() is None:
                process.kill()
                process.communicate()
        return process.returncode, out.decode("utf-8", "replace"), err.decode("utf-8", "replace")

    def test_view_prints_the_command_chosen(self):
        run("compose", "--from", "alice@example.com", "--to", "bob@example.com",
            "--subject", "Dialog view", "-o", "m.eml", check=0)
        cases = [([], [("Escape",)], "closed"),
                 ([], [("Alt_L", "a"), ("r",)], "Reply"),
                 (["--reply-all"], [("Alt_L", "a"), ("l",)], "Reply to All"),
                 ([], [("Alt_L", "a"), ("f",)], "Forward")]
        for flags, keys, outcome in cases:
            with self.subTest(outcome=outcome):
                status, out, err = self.drive(["view", "m.eml"] + flags, "Dialog view", keys)
                self.assertEqual((status, norm(out)), (0, outcome + "\n"), err)

    def test_send_dialog_logs_in_and_sends(self):
        self.write("pw", "s3cret-word\n")
        server = LoginSmtpServer()
        try:
            status, out, err = self.drive(
                ["send", "--dialog", "--server", "127.0.0.1:%d" % server.port, "--user",
                 "mailuser", "--password-file", "pw", "--from", "alice@example.com", "--to",
                 "bob@example.com", "--subject", "from the dialog"],
                "xamomail: Send Message", [("Alt_L", "f"), ("e",)])
        finally:
            server.close()
        self.assertEqual(status, 0, err)
        self.assertEqual(norm(out), "sent through 127.0.0.1:%d\n" % server.port)
        self.assertEqual(server.lines[1:4], ["AUTH LOGIN\r\n", "bWFpbHVzZXI=\r\n",
                                             "czNjcmV0LXdvcmQ=\r\n"])
        self.assertEqual(server.lines[4:6], ["MAIL FROM:<alice@example.com>\r\n",
                                             "RCPT TO:<bob@example.com>\r\n"])
        self.assertIn(b"Subject: from the dialog\r\n", server.data)
        self.assertNotIn("s3cret", out + err)

    @unittest.skipUnless(all(os.environ.get(v) for v in (
        "XAMO_SUBMISSION_PORT", "XAMO_TLS_CA_FILE", "XAMO_TEST_USER", "XAMO_TEST_PASSWORD",
        "XAMO_TEST_ADDRESS")), "no TLS test servers")
    def test_send_dialog_sends_over_starttls(self):
        # Postfix's submission port takes a login only after STARTTLS.
        self.write("pw", os.environ["XAMO_TEST_PASSWORD"] + "\n")
        server = "127.0.0.1:%s" % os.environ["XAMO_SUBMISSION_PORT"]
        status, out, err = self.drive(
            ["send", "--dialog", "--server", server, "--starttls", "--cafile",
             "Z:" + os.environ["XAMO_TLS_CA_FILE"], "--user", os.environ["XAMO_TEST_USER"],
             "--password-file", "pw", "--from", "alice@example.com", "--to",
             os.environ["XAMO_TEST_ADDRESS"], "--subject", "dialog over STARTTLS"],
            "xamomail: Send Message", [("Alt_L", "f"), ("e",)])
        self.assertEqual(status, 0, err)
        self.assertEqual(norm(out), "sent through %s (STARTTLS)\n" % server)
        self.assertNotIn(os.environ["XAMO_TEST_PASSWORD"], out + err)

    def test_send_dialog_closed_sends_nothing_and_keeps_an_updated_draft(self):
        args = ["send", "--dialog", "--server", "127.0.0.1:1", "--from", "alice@example.com",
                "--to", "bob@example.com", "-o", "draft.eml"]
        status, out, err = self.drive(args, "xamomail: Send Message", [("Escape",)])
        self.assertEqual((status, norm(out)), (1, "closed, not sent\n"), err)
        self.assertFalse(os.path.exists("draft.eml"))
        # A change, then Esc: the dialog asks whether to update the message; Enter says Yes.
        status, out, err = self.drive(args, "xamomail: Send Message",
                                      [("End",), ("z",), ("Escape",), "Message Update",
                                       ("Return",)])
        self.assertEqual((status, norm(out)), (1, "updated, not sent; written to draft.eml\n"),
                         err)
        draft = load("draft.eml")
        self.assertEqual(draft["X-Priority"], "3")  # written by the dialog's update
        self.assertIn("bob@example.com", draft["To"])


@unittest.skipUnless(all(os.environ.get(v) for v in (
    "XAMO_SMTP_PORT", "XAMO_POP3_PORT", "XAMO_TEST_USER", "XAMO_TEST_PASSWORD",
    "XAMO_TEST_ADDRESS")), "local mail servers not running")
class ServerTest(Workspace):
    def setUp(self):
        super().setUp()
        self.host = os.environ.get("XAMO_SERVER_HOST", "127.0.0.1")
        self.smtp = "%s:%s" % (self.host, os.environ["XAMO_SMTP_PORT"])
        self.pop3 = "%s:%s" % (self.host, os.environ["XAMO_POP3_PORT"])
        self.user = os.environ["XAMO_TEST_USER"]
        self.password = os.environ["XAMO_TEST_PASSWORD"]
        self.address = os.environ["XAMO_TEST_ADDRESS"]
        self.env = {"XAMOMAIL_TEST_PW": self.password}

    def fetch(self, *args, check=0):
        return run("fetch", "--server", self.pop3, "--user", self.user,
                   "--password-env", "XAMOMAIL_TEST_PW", *args, env=self.env, check=check)

    def uids(self):
        _, out, _ = self.fetch("--uidl")
        pairs = [line.split() for line in out.decode().splitlines() if line.strip()]
        return {uid: int(number) for number, uid in pairs}

    def find(self, subject, timeout=30):
        """The unique ID of the message with this subject. Other tests share the maildrop, so
        numbers are looked up again by unique ID (number()) right before each use."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            for uid, number in sorted(self.uids().items(), key=lambda item: -item[1]):
                _, head, _ = self.fetch("--headers-only", str(number), check=None)
                if ("Subject: " + subject).encode() in head:
                    return uid
            time.sleep(0.5)
        self.fail("message %r did not arrive" % subject)

    def number(self, uid):
        return str(self.uids()[uid])

    def assert_no_secret(self, *texts):
        for text in texts:
            if isinstance(text, bytes):
                text = text.decode("utf-8", "replace")
            self.assertNotIn(self.password, text)

    def test_send_then_fetch_then_delete(self):
        rng = random.Random()
        data = bytes(rng.randrange(256) for _ in range(300000))
        self.write("payload.bin", data)
        self.write("body.txt", "round trip\n.\n..\nend\n")
        self.write("pw", self.password + "\n")
        subject = "xamomail round trip %08x" % rng.getrandbits(32)
        _, out, err = run("send", "--server", self.smtp, "--user", self.user,
                          "--password-file", "pw", "--from", "Tester <%s>" % self.address,
                          "--to", self.address, "--subject", subject, "--body", "body.txt",
                          "--attach", "payload.bin", check=0)
        self.assert_no_secret(out, err)
        self.assertEqual(err, "")  # no progress bar when stderr is not a terminal
        uid = self.find(subject)
        _, out, err = self.fetch("--get", self.number(uid), "-o", "got.eml")
        self.assertEqual(err, "")
        self.assert_no_secret(out, err)
        msg = load("got.eml")
        self.assertEqual(str(msg["Subject"]), subject)
        self.assertEqual(norm(msg.get_body(("plain",)).get_content()), "round trip\n.\n..\nend\n")
        [attachment] = list(msg.iter_attachments())
        self.assertEqual(attachment.get_payload(decode=True), data)
        # Without -o the message is shown; an existing file is not replaced without --force.
        _, out, _ = self.fetch("--get", self.number(uid))
        self.assertIn(subject.encode(), out)
        status, _, err = self.fetch("--get", self.number(uid), "-o", "got.eml", check=1)
        self.assertIn("--force", err)
        self.fetch("--get", self.number(uid), "-o", "got.eml", "--force")
        self.assertEqual(str(load("got.eml")["Subject"]), subject)
        _, out, _ = self.fetch("--delete", self.number(uid))
        self.assertIn(b"deleted", out)
        self.assertNotIn(uid, self.uids())

    def test_progress_bar_only_on_a_terminal(self):
        if WINE or not sys.platform.startswith("linux"):
            self.skipTest("needs a POSIX pseudo-terminal")
        import pty
        self.write("big.bin", os.urandom(400000))
        subject = "xamomail progress %08x" % random.getrandbits(32)
        master, slave = pty.openpty()
        command = [EXE, "send", "--server", self.smtp, "--user", self.user, "--password-env",
                   "XAMOMAIL_TEST_PW", "--from", self.address, "--to", self.address,
                   "--subject", subject, "--attach", "big.bin"]
        env = dict(os.environ, **self.env)
        process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=slave, env=env)
        os.close(slave)
        shown = b""
        while True:
            try:
                chunk = os.read(master, 4096)
            except OSError:
                break
            if not chunk:
                break
            shown += chunk
        process.communicate(timeout=60)
        os.close(master)
        self.assertEqual(process.returncode, 0)
        self.assertIn(b"sending [", shown)
        self.assertIn(b"100%", shown)
        self.assertNotIn(self.password.encode(), shown)
        uid = self.find(subject)
        self.fetch("--delete", self.number(uid))

    @unittest.skipUnless(os.environ.get("XAMO_DSN_SMTP_PORT"), "no bouncing test server")
    def test_failure_notification_comes_back_as_a_bounce(self):
        envid = "xamomail-%08x" % random.getrandbits(32)
        unknown = "nobody-%s@%s" % (envid, self.address.split("@")[1])
        self.write("body.txt", "bounce me\n")
        dsn_smtp = "%s:%s" % (self.host, os.environ["XAMO_DSN_SMTP_PORT"])
        _, out, err = run("send", "--server", dsn_smtp, "--user", self.user, "--password-env",
                          "XAMOMAIL_TEST_PW", "--from", self.address, "--to", unknown,
                          "--subject", "bounce " + envid, "--body", "body.txt",
                          "--dsn", "failure", "--ret", "hdrs", "--envid", envid,
                          env=self.env, check=0)
        self.assertEqual(err, "")
        # The bounce names the envelope ID; Python's email reads its status part.
        deadline = time.time() + 30
        report = None
        while report is None and time.time() < deadline:
            for uid, number in self.uids().items():
                self.fetch("--get", str(number), "-o", "candidate.eml", "--force", check=None)
                with open(os.path.join(self.dir, "candidate.eml"), "rb") as f:
                    text = f.read()
                if ("Original-Envelope-Id: " + envid).encode() in text:
                    report, report_uid = text, uid
                    break
            else:
                time.sleep(0.5)
        self.assertIsNotNone(report, "no bounce arrived")
        msg = email.message_from_bytes(report, policy=email.policy.default)
        self.assertEqual(msg.get_content_type(), "multipart/report")
        [status] = [part for part in msg.walk()
                    if part.get_content_type() == "message/delivery-status"]
        per_message, per_recipient = status.get_payload()
        self.assertEqual(per_message["Original-Envelope-Id"], envid)
        self.assertEqual(per_recipient["Action"], "failed")
        self.assertEqual(per_recipient["Status"], "5.1.1")
        self.assertEqual(per_recipient["Final-Recipient"], "rfc822; " + unknown)
        self.fetch("--delete", self.number(report_uid))

    def test_wrong_password_fails_in_words_without_showing_it(self):
        env = {"XAMOMAIL_TEST_PW": "wrong-" + self.password}
        status, out, err = run("fetch", "--server", self.pop3, "--user", self.user,
                               "--password-env", "XAMOMAIL_TEST_PW", "--list", env=env)
        self.assertEqual(status, 1)
        self.assertIn("authentication failed (-8)", err)
        self.assertNotIn("wrong-", err + out.decode("utf-8", "replace"))
        status, out, err = run("send", "--server", self.smtp, "--user", self.user,
                               "--password-env", "XAMOMAIL_TEST_PW", "--from", self.address,
                               "--to", self.address, "--subject", "never", env=env)
        self.assertEqual(status, 1)
        self.assertIn("authentication failed (-8)", err)
        self.assertNotIn("wrong-", err + out.decode("utf-8", "replace"))

    @unittest.skipUnless(all(os.environ.get(v) for v in (
        "XAMO_SUBMISSION_PORT", "XAMO_SMTPS_PORT", "XAMO_POP3S_PORT", "XAMO_TLS_CA_FILE")),
        "no TLS test servers")
    def test_send_and_fetch_over_tls_and_starttls(self):
        ca = os.environ["XAMO_TLS_CA_FILE"]
        if WINE:
            ca = "Z:" + ca
        tls = ["--cafile", ca]
        port = os.environ.get
        cases = [
            (["--server", "%s:%s" % (self.host, port("XAMO_SUBMISSION_PORT")), "--starttls"],
             ["--server", self.pop3, "--starttls"], "(STARTTLS)"),
            (["--server", "smtps://localhost:%s" % port("XAMO_SMTPS_PORT")],
             ["--server", "pop3s://localhost:%s" % port("XAMO_POP3S_PORT")], "(TLS)"),
            (["--server", "%s:%s" % (self.host, port("XAMO_SMTPS_PORT")), "--tls"],
             ["--server", "%s:%s" % (self.host, port("XAMO_POP3S_PORT")), "--tls"], "(TLS)"),
        ]
        self.write("pw", self.password + "\n")
        for send_server, fetch_server, shown in cases:
            with self.subTest(server=send_server[1]):
                subject = "xamomail tls %08x" % random.getrandbits(32)
                _, out, err = run("send", *send_server, *tls, "--trace", "--user", self.user,
                                  "--password-file", "pw", "--from", self.address, "--to",
                                  self.address, "--subject", subject, check=0)
                self.assert_no_secret(out, err)
                self.assertIn(shown.encode(), out)
                self.assertIn("* TLS established: TLSv1.", err)
                # Over TLS every password mechanism is allowed: the strongest offered is used.
                self.assertIn("C: AUTH SCRAM-SHA-256 ********\n", norm(err))
                self.assertIn("C: ********\n", norm(err))
                uid = self.find(subject)
                _, out, err = run("fetch", *fetch_server, *tls, "--user", self.user,
                                  "--password-env", "XAMOMAIL_TEST_PW", "--get",
                                  self.number(uid), env=self.env, check=0)
                self.assertIn(subject.encode(), out)
                self.fetch("--delete", self.number(uid))
        # Without the test CA the server is not trusted, and that is said in words.
        status, _, err = run("fetch", "--server", "pop3s://%s:%s" % (self.host,
                                                                    port("XAMO_POP3S_PORT")),
                             "--user", self.user, "--password-env", "XAMOMAIL_TEST_PW", "--list",
                             env=self.env, check=1)
        self.assertIn("certificate rejected", err)
        self.assertIn("(-23)", err)

    def test_send_and_fetch_with_an_oauth2_token_from_a_file(self):
        token = oauth_token()
        if token is None:
            self.skipTest("no OAuth token endpoint")
        self.write("token", token + "\n")
        subject = "xamomail oauth2 %08x" % random.getrandbits(32)
        _, out, err = run("send", "--server", self.smtp, "--user", self.user,
                          "--oauth2-token-file", "token", "--from", self.address, "--to",
                          self.address, "--subject", subject, check=0)
        self.assertNotIn(token[:40], err + out.decode("utf-8", "replace"))
        token_fetch = ["fetch", "--server", self.pop3, "--user", self.user,
                       "--oauth2-token-file", "token"]
        deadline = time.time() + 30
        found = None
        while found is None and time.time() < deadline:
            _, out, _ = run(*token_fetch, "--auth", "OAUTHBEARER", "--uidl", check=0)
            for line in out.decode().splitlines():
                number = line.split()[0]
                _, head, _ = run(*token_fetch, "--headers-only", number, check=0)
                if ("Subject: " + subject).encode() in head:
                    found = number
            time.sleep(0.3)
        self.assertIsNotNone(found, "the message sent with a token did not arrive")
        _, out, _ = run(*token_fetch, "--auth", "xoauth2", "--delete", found, check=0)
        self.assertIn(b"deleted", out)
        # A token refused by the server fails in words, with the server's explanation.
        self.write("token", "not-" + token + "\n")
        status, out, err = run("send", "--server", self.smtp, "--user", self.user,
                               "--oauth2-token-file", "token", "--from", self.address, "--to",
                               self.address, "--subject", "never")
        self.assertEqual(status, 1)
        self.assertIn("authentication failed (-8)", err)
        self.assertIn('"status"', err)
        self.assertNotIn(token[:40], err)

    def test_auth_chooses_among_the_named_mechanisms(self):
        for mechanisms in ("SCRAM-SHA-256", "cram-md5,plain", "PLAIN", "USER"):
            with self.subTest(mechanisms=mechanisms):
                _, out, err = self.fetch("--auth", mechanisms, "--list")
                self.assertIn(b"message", out)
                self.assert_no_secret(out, err)
        status, _, err = self.fetch("--auth", "XOAUTH2", "--list", check=1)
        self.assertIn("authentication failed (-8)", err)
        self.assert_no_secret(err)

    def test_missing_message_number_fails_quickly(self):
        start = time.time()
        status, _, err = self.fetch("--get", "999999", check=1)
        self.assertLess(time.time() - start, 20)
        self.assertIn("999999", err)


def oauth_token():
    """The access token the local test servers accept, or None without them."""
    token_file = os.environ.get("XAMO_TEST_OAUTH_TOKEN_FILE")
    if not token_file:
        return None
    with open(token_file) as f:
        return f.read().strip()


def main():
    global EXE, WINE
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--wine")
    args, rest = parser.parse_known_args()
    EXE = os.path.abspath(args.exe)
    WINE = args.wine or None
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


@unittest.skipUnless(all(os.environ.get(v) for v in (
    "XAMO_SMTP_PORT", "XAMO_IMAP_PORT", "XAMO_TEST_USER", "XAMO_TEST_PASSWORD",
    "XAMO_TEST_ADDRESS")), "local mail servers with IMAP not running")
class ImapCommandTest(Workspace):
    def setUp(self):
        super().setUp()
        host = os.environ.get("XAMO_SERVER_HOST", "127.0.0.1")
        self.smtp = "%s:%s" % (host, os.environ["XAMO_SMTP_PORT"])
        self.server = "%s:%s" % (host, os.environ["XAMO_IMAP_PORT"])
        self.user = os.environ["XAMO_TEST_USER"]
        self.password = os.environ["XAMO_TEST_PASSWORD"]
        self.address = os.environ["XAMO_TEST_ADDRESS"]
        self.env = {"XAMOMAIL_TEST_PW": self.password}

    def imap(self, *args, check=0):
        status, out, err = run("imap", "--server", self.server, "--user", self.user,
                               "--password-env", "XAMOMAIL_TEST_PW", *args, env=self.env,
                               check=check)
        self.assertNotIn(self.password, out.decode("utf-8", "replace") + err)
        return status, out, err

    def search(self, folder, subject, timeout=30):
        deadline = time.time() + timeout
        while True:
            _, out, _ = self.imap("--folder", folder, "--search", "--subject", subject)
            uids = out.decode().split()
            if uids or time.time() > deadline:
                return uids
            time.sleep(0.3)

    def test_append_list_get_flag_move_and_expunge(self):
        subject = "xamomail imap %08x" % random.Random().getrandbits(32)
        self.write("m.eml", "From: Tester <%s>\r\nSubject: %s\r\n\r\nimap body\r\n"
                   % (self.address, subject))
        _, out, _ = self.imap("--append", "m.eml", "--to", "Sent", "--seen")
        self.assertIn(b"stored in Sent", out)
        [uid] = self.search("Sent", subject)
        _, out, _ = self.imap("--folder", "Sent", "--list")
        [line] = [l for l in out.decode().splitlines() if subject in l]
        self.assertEqual(line.split()[0], uid)
        self.assertIn("seen", line)
        self.imap("--folder", "Sent", "--get", uid, "-o", "got.eml")
        self.assertEqual(self.read("got.eml"), self.read("m.eml"))
        status, _, err = self.imap("--folder", "Sent", "--get", uid, "-o", "got.eml", check=1)
        self.assertIn("--force", err)
        self.imap("--folder", "Sent", "--flag", uid, "+flagged,-seen")
        _, out, _ = self.imap("--folder", "Sent", "--list")
        [line] = [l for l in out.decode().splitlines() if subject in l]
        self.assertIn("flagged", line)
        self.assertNotIn("seen", line)
        self.imap("--folder", "Sent", "--move", uid, "Archive")
        self.assertEqual(self.search("Sent", subject, timeout=0), [])
        [moved] = self.search("Archive", subject)
        self.imap("--folder", "Archive", "--flag", moved, "+deleted")
        self.imap("--folder", "Archive", "--expunge")
        self.assertEqual(self.search("Archive", subject, timeout=0), [])

    @unittest.skipUnless(all(os.environ.get(v) for v in ("XAMO_IMAPS_PORT", "XAMO_TLS_CA_FILE")),
                         "no TLS test servers")
    def test_folders_over_tls_and_starttls_with_a_masked_trace(self):
        ca = os.environ["XAMO_TLS_CA_FILE"]
        if WINE:
            ca = "Z:" + ca
        host = self.server.rsplit(":", 1)[0]
        for server in (["--server", "imaps://localhost:%s" % os.environ["XAMO_IMAPS_PORT"]],
                       ["--server", "%s:%s" % (host, os.environ["XAMO_IMAPS_PORT"]), "--tls"],
                       ["--server", self.server, "--starttls"]):
            with self.subTest(server=server):
                status, out, err = run("imap", *server, "--cafile", ca, "--user", self.user,
                                       "--password-env", "XAMOMAIL_TEST_PW", "--folders",
                                       "--trace", env=self.env, check=0)
                self.assertIn("INBOX", out.decode())
                self.assertIn("TLS established", err)
                # Over TLS the strongest mechanism the server offers logs in.
                self.assertIn("AUTHENTICATE SCRAM-SHA-256 ********", err)
                self.assertNotIn(self.password, err)
        # Without the test CA the certificate is refused, in words.
        status, _, err = run("imap", "--server", self.server, "--starttls", "--user", self.user,
                             "--password-env", "XAMOMAIL_TEST_PW", "--folders", env=self.env,
                             check=1)
        self.assertIn("(-23)", err)

    def test_logs_in_with_the_named_mechanisms_and_with_an_oauth2_token(self):
        # The trace shows the command up to the mechanism and masks every client answer.
        for mechanisms, shown in (("PLAIN", " AUTHENTICATE PLAIN ********\n"),
                                  ("cram-md5,login", " AUTHENTICATE CRAM-MD5\nS: + "),
                                  ("LOGIN", " LOGIN ********\n")):
            with self.subTest(mechanisms=mechanisms):
                _, out, err = self.imap("--auth", mechanisms, "--folders", "--trace")
                self.assertIn("INBOX", out.decode())
                self.assertIn(shown, err.replace("\r\n", "\n"))
        token = oauth_token()
        if token is None:
            self.skipTest("no OAuth token endpoint")
        self.write("token", token + "\n")
        login = ["imap", "--server", self.server, "--user", self.user, "--oauth2-token-file",
                 "token"]
        _, out, err = run(*login, "--folders", "--trace", check=0)
        self.assertIn("INBOX", out.decode())
        self.assertIn("AUTHENTICATE OAUTHBEARER ********", err)
        self.assertNotIn(token[:40], err)
        # A refused token fails in words, with the server's explanation.
        self.write("token", "not-" + token + "\n")
        status, _, err = run(*login, "--auth", "XOAUTH2", "--folders", check=1)
        self.assertIn("authentication failed (-8)", err)
        self.assertIn('"status"', err)
        self.assertNotIn(token[:40], err)

    def test_folders_and_failures_in_words(self):
        _, out, _ = self.imap("--folders")
        self.assertIn("Sent \\Sent", out.decode("utf-8"))
        self.assertIn("INBOX", out.decode())
        status, _, err = self.imap("--folder", "No such folder", "--list", check=1)
        self.assertIn("the IMAP server refused (-26)", err)
        status, _, err = self.imap("--get", "abc", check=2)
        self.assertIn("bad UID", err)


if __name__ == "__main__":
    main()
