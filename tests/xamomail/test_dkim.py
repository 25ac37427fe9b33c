#!/usr/bin/env python3
"""xamomail's DKIM options: send --dkim signs what a scripted SMTP server receives, and
show --verify checks signatures with keys from files (--dkim-key), so no DNS is asked.
Debian's python3-dkim (dkimpy, run with /usr/bin/python3) judges the library's signatures and
makes signatures of its own for the library to check; those tests skip themselves without it.

    test_dkim.py --exe build/linux/xamomail [--wine wine]
"""
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_xamomail as cli  # noqa: E402
from test_server_dialogues import ScriptedServer  # noqa: E402

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "dkim")
JUDGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "api", "dkim_judge.py")
SYSTEM_PYTHON = "/usr/bin/python3"


def have_dkimpy():
    if not os.path.exists(SYSTEM_PYTHON):
        return False
    return subprocess.run([SYSTEM_PYTHON, "-c", "import dkim, nacl"],
                          capture_output=True).returncode == 0


HAVE_DKIMPY = have_dkimpy()

def key_options():
    """--dkim-key options for every record of keys.txt, the records written as files."""
    options = []
    with open(os.path.join(DATA, "keys.txt"), encoding="ascii") as lines:
        for line in lines:
            name, _, record = line.rstrip("\n").partition("\t")
            with open(name + ".txt", "w", encoding="ascii") as f:
                f.write(record + "\n")
            options += ["--dkim-key", "%s=%s.txt" % (name, name)]
    return options


def unstuffed(data):
    """The message a receiver keeps: the data without dot-stuffing and terminator."""
    lines = data.split(b"\r\n")
    assert lines[-2:] == [b".", b""], lines[-3:]
    return b"\r\n".join(line[1:] if line.startswith(b".") else line for line in lines[:-2]) + \
        b"\r\n"


def capturing_smtp(received):
    def answer(line, reader, send):
        word = line.split(b" ")[0].upper()
        if word == b"EHLO":
            return b"250-mail.test\r\n250 8BITMIME\r\n"
        if word == b"DATA":
            send(b"354 go ahead\r\n")
            data = b""
            while not data.endswith(b"\r\n.\r\n"):
                chunk = reader.readline()
                if not chunk:
                    break
                data += chunk
            received.append(data)
            return b"250 queued\r\n"
        if word == b"QUIT":
            return b"221 bye\r\n"
        return b"250 ok\r\n"
    return answer


class DkimTest(cli.Workspace):
    def setUp(self):
        super().setUp()
        for name in ("rsa2048.pem", "ed25519.pem", "rsa512.pem"):
            shutil.copy(os.path.join(DATA, name), name)
        self.keys = key_options()
        self.ed25519 = cli.WINE is None  # CNG has no Ed25519

    def show(self, path, *args, check=None):
        status, out, err = cli.run("show", path, "--verify", *self.keys, *args, check=check)
        return status, cli.norm(out.decode("utf-8")), err

    def judge_sign(self, key, selector, source, target):
        subprocess.run([SYSTEM_PYTHON, JUDGE, "sign", os.path.join(DATA, "keys.txt"), key,
                        selector, "example.test", "relaxed", "simple", source, target],
                       check=True)


class ShowVerifyTest(DkimTest):
    MESSAGE = (b"From: Ann <ann@example.test>\r\nTo: bob@example.test\r\nSubject: checked\r\n"
               b"Date: Sat, 2 Jan 2027 05:00:00 +0000\r\n\r\nA body  with blanks \r\n\r\n")

    @unittest.skipUnless(HAVE_DKIMPY, "python3-dkim is not installed")
    def test_signatures_of_another_implementation_pass_and_a_changed_body_fails(self):
        self.write("plain.eml", self.MESSAGE)
        self.judge_sign("rsa2048.pem", "rsa2048", "plain.eml", "rsa.eml")
        self.judge_sign("ed25519.pem", "ed25519", "plain.eml", "ed.eml")
        _, out, _ = self.show("rsa.eml", check=0)
        self.assertIn("DKIM signatures: 1\n  pass  d=example.test s=rsa2048 a=rsa-sha256 "
                      "i=@example.test\n", out)
        status, out, _ = self.show("ed.eml")
        if self.ed25519:
            self.assertEqual(status, 0)
            self.assertIn("  pass  d=example.test s=ed25519 a=ed25519-sha256", out)
        else:
            self.assertEqual(status, 1)
            self.assertIn("  neutral  d=example.test s=ed25519 a=ed25519-sha256", out)
            self.assertIn("ed25519-sha256", out.split("neutral", 1)[1])

        with open("rsa.eml", "rb") as f:
            tampered = f.read().replace(b"A body", b"A bodY")
        self.write("tampered.eml", tampered)
        _, out, _ = self.show("tampered.eml", check=1)
        self.assertIn("  fail  d=example.test s=rsa2048", out)

    @unittest.skipUnless(HAVE_DKIMPY, "python3-dkim is not installed")
    def test_json_gives_each_result_and_the_authentication_results(self):
        self.write("plain.eml", self.MESSAGE)
        self.judge_sign("rsa2048.pem", "rsa2048", "plain.eml", "rsa.eml")
        _, out, _ = self.show("rsa.eml", "--json", check=0)
        shown = cli.parse_json(out.encode("utf-8"))
        self.assertEqual(shown["subject"], "checked")
        self.assertEqual(shown["dkim"], [{"result": "pass", "domain": "example.test",
                                          "selector": "rsa2048", "algorithm": "rsa-sha256",
                                          "identity": "@example.test", "reason": ""}])
        self.assertTrue(shown["authentication_results"].startswith(
            "xamomail; dkim=pass header.d=example.test header.i=@example.test "
            "header.s=rsa2048 header.a=rsa-sha256 header.b="),
            shown["authentication_results"])

    def test_a_key_that_is_not_given_is_not_found_and_no_signature_means_failure(self):
        self.write("plain.eml", self.MESSAGE)
        status, out, _ = self.show("plain.eml")
        self.assertEqual(status, 1)
        self.assertIn("DKIM signatures: 0\n", out)
        _, out, _ = self.show("plain.eml", "--json", check=1)
        self.assertEqual(cli.parse_json(out.encode("utf-8"))["dkim"], [])

        signed = (b"DKIM-Signature: v=1; a=rsa-sha256; d=other.test; s=gone; h=from; bh=AAAA;"
                  b" b=AAAA\r\n" + self.MESSAGE)
        self.write("unknown.eml", signed)
        _, out, _ = self.show("unknown.eml", check=1)
        self.assertIn("  permerror  d=other.test s=gone", out)

    def test_options_are_checked(self):
        self.write("plain.eml", self.MESSAGE)
        _, _, err = cli.run("show", "plain.eml", "--dkim-key", "a=b", check=2)
        self.assertIn("--dkim-key: cannot read 'b'", err)
        self.write("key.txt", "v=DKIM1; p=")
        _, _, err = cli.run("show", "plain.eml", "--dkim-key", "x._domainkey.a=key.txt", check=2)
        self.assertIn("--dkim-key is used only with --verify", err)
        _, _, err = cli.run("show", "plain.eml", "--verify", "--dkim-key", "nameonly", check=2)
        self.assertIn("--dkim-key needs NAME=FILE", err)


class SendDkimTest(DkimTest):
    def send(self, *signers, check=None):
        received = []
        server = ScriptedServer(b"220 mail.test ESMTP\r\n", capturing_smtp(received))
        self.addCleanup(server.close)
        self.write("body.txt", ".a line that begins with a dot\nand  blanks  \n\n\n")
        args = ["send", "--server", "127.0.0.1:%d" % server.port, "--timeout", "10",
                "--from", "ann@example.test", "--to", "bob@example.test",
                "--subject", "signed by xamomail", "--body", "body.txt"]
        for signer in signers:
            args += ["--dkim", signer]
        status, out, err = cli.run(*args, check=check)
        return status, received, err

    def test_each_signer_signs_what_is_sent(self):
        signers = ["example.test:rsa2048:rsa2048.pem"]
        if self.ed25519:
            signers.append("example.test:ed25519:ed25519.pem")
        _, received, _ = self.send(*signers, check=0)
        self.assertEqual(len(received), 1)
        message = unstuffed(received[0])
        self.assertTrue(message.startswith(b"DKIM-Signature: v=1; a=rsa-sha256;"), message[:80])
        self.assertEqual(message.count(b"\r\nDKIM-Signature: ") + 1, len(signers))
        self.write("received.eml", message)
        _, out, _ = self.show("received.eml", "--json", check=0)
        results = [(r["result"], r["selector"]) for r in cli.parse_json(out.encode())["dkim"]]
        self.assertEqual(results, [("pass", s.split(":")[1]) for s in signers])
        if HAVE_DKIMPY:
            judged = subprocess.run([SYSTEM_PYTHON, JUDGE, "verify-each",
                                     os.path.join(DATA, "keys.txt"), "received.eml"],
                                    capture_output=True, text=True, check=True)
            self.assertEqual(judged.stdout.split(), ["pass"] * len(signers), judged.stderr)

    def test_an_unusable_key_stops_before_the_server_is_called(self):
        self.write("notakey.pem", "not a key\n")
        cases = [("example.test:rsa2048:missing.pem", "cannot read the key 'missing.pem'"),
                 ("example.test:sel:notakey.pem", "cannot use the key 'notakey.pem'"),
                 ("example.test:rsa512:rsa512.pem", "this system cannot sign with the key")]
        if not self.ed25519:
            cases.append(("example.test:ed25519:ed25519.pem",
                          "this system cannot sign with the key"))
        for signer, said in cases:
            # No server listens there: the key is refused before any connection is made.
            _, _, err = cli.run("send", "--server", "127.0.0.1:1", "--from", "a@b.test",
                                "--to", "c@d.test", "--dkim", signer, check=1)
            self.assertIn(said, err)

    def test_a_malformed_signer_is_a_usage_error(self):
        for value in ("example.test", "example.test:sel", ":sel:key.pem", "d::key.pem",
                      "d:s:"):
            _, _, err = cli.run("send", "--server", "127.0.0.1:1", "--from", "a@b.test",
                                "--to", "c@d.test", "--dkim", value, check=2)
            self.assertIn("--dkim needs DOMAIN:SELECTOR:KEYFILE", err)


def main():
    import argparse
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--wine")
    args, rest = parser.parse_known_args()
    cli.EXE = os.path.abspath(args.exe)
    cli.WINE = args.wine or None
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
