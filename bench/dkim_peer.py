#!/usr/bin/python3
"""python3-dkim (dkimpy) doing the work of bench/dkim_bench.cpp: COUNT small messages signed and
each verified with the key records of tests/data/dkim/keys.txt, looked up in memory.

    dkim_peer.py ed25519|rsa2048 [COUNT]      (Debian's /usr/bin/python3, which has dkim)
"""
import base64
import os
import sys

import dkim

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "dkim")


def message(i):
    return ("From: Ann Example <ann@example.test>\r\nTo: Bob <bob@example.test>\r\n"
            "Subject: order %d is on its way\r\nDate: Sat, 2 Jan 2027 05:00:00 +0000\r\n"
            "Message-ID: <%d@example.test>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain\r\n"
            "\r\nHello Bob,\r\n\r\nyour order has been sent  today.\r\nIt should reach you "
            "within three days.\r\n\r\nAnn\r\n" % (i, i)).encode("ascii")


def main():
    kind = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
    table = {}
    with open(os.path.join(DATA, "keys.txt"), encoding="ascii") as lines:
        for line in lines:
            name, _, record = line.rstrip("\n").partition("\t")
            table[name.encode("ascii") + b"."] = record.encode("ascii")
            table[name.encode("ascii")] = record.encode("ascii")
    with open(os.path.join(DATA, kind + ".pem"), "rb") as f:
        pem = f.read()
    if kind == "ed25519":
        # dkimpy takes the base64 of the 32-octet seed, the last octets of the PKCS#8 form.
        der = base64.b64decode(b"".join(pem.strip().splitlines()[1:-1]))
        key, algorithm = base64.b64encode(der[-32:]), b"ed25519-sha256"
    else:
        key, algorithm = pem, b"rsa-sha256"

    def dnsfunc(name, timeout=5):
        return table.get(name)

    headers = [b"from", b"to", b"subject", b"date", b"message-id", b"mime-version",
               b"content-type"]
    passed = 0
    for i in range(count):
        text = message(i)
        field = dkim.sign(text, kind.encode(), b"example.test", key,
                          canonicalize=(b"relaxed", b"relaxed"), signature_algorithm=algorithm,
                          include_headers=headers)
        passed += dkim.verify(field + text, dnsfunc=dnsfunc)
    if passed != count:
        sys.exit("only %d of %d verified" % (passed, count))
    print("signed and verified %d" % count)


if __name__ == "__main__":
    main()
