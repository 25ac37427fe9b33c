#!/usr/bin/python3
"""python3-dkim (dkimpy) as the independent judge of the library's DKIM signatures.

    dkim_judge.py verify KEYS MESSAGE
        prints "pass" or "fail" for the first DKIM-Signature of MESSAGE
    dkim_judge.py verify-each KEYS MESSAGE
        the same for every DKIM-Signature of MESSAGE, in order, on one line
    dkim_judge.py sign KEYS KEY_PEM SELECTOR DOMAIN HEADER_FORM BODY_FORM IN OUT
        signs IN (the algorithm follows the key) and writes the signed message to OUT

KEYS holds the key records, one "name TAB record" a line, given to dkimpy instead of DNS.
"""
import base64
import sys

import dkim


def records(path):
    table = {}
    with open(path, encoding="ascii") as lines:
        for line in lines:
            name, _, record = line.rstrip("\n").partition("\t")
            table[name] = record.encode("ascii")
    return table


def lookup(table):
    def dnsfunc(name, timeout=5):
        if isinstance(name, bytes):
            name = name.decode("ascii")
        return table.get(name.rstrip("."))
    return dnsfunc


def main():
    command = sys.argv[1]
    table = records(sys.argv[2])
    if command == "verify":
        with open(sys.argv[3], "rb") as f:
            message = f.read()
        print("pass" if dkim.verify(message, dnsfunc=lookup(table)) else "fail")
        return
    if command == "verify-each":
        with open(sys.argv[3], "rb") as f:
            message = f.read()
        checker = dkim.DKIM(message)
        header = message.split(b"\r\n\r\n", 1)[0].split(b"\r\n")
        count = sum(1 for line in header if line.lower().startswith(b"dkim-signature:"))
        print(" ".join("pass" if checker.verify(idx=i, dnsfunc=lookup(table)) else "fail"
                       for i in range(count)))
        return
    key_path, selector, domain, header, body, source, target = sys.argv[3:10]
    with open(key_path, "rb") as f:
        pem = f.read()
    with open(source, "rb") as f:
        message = f.read()
    if b"RSA" in pem or len(pem) > 200:
        key, algorithm = pem, b"rsa-sha256"
    else:
        # dkimpy takes an Ed25519 key as the base64 of its 32-octet seed, the last octets of
        # the PKCS#8 form.
        der = base64.b64decode(b"".join(pem.strip().splitlines()[1:-1]))
        key, algorithm = base64.b64encode(der[-32:]), b"ed25519-sha256"
    field = dkim.sign(message, selector.encode(), domain.encode(), key,
                      canonicalize=(header.encode(), body.encode()),
                      signature_algorithm=algorithm,
                      include_headers=[b"from", b"to", b"subject", b"date"])
    with open(target, "wb") as f:
        f.write(field + message)


if __name__ == "__main__":
    main()
