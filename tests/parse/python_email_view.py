#!/usr/bin/env python3
"""Prints how Python's standard email package sees a message file, one fact per line:

    parts N            number of first-level parts (1 for a single-part message)
    leaf I SHA256      SHA-256 of the transfer-decoded octets of first-level part I
    nested I           part I is itself multipart or a message, so it has no octets of its own
    inner I SUBJECT    the Subject of the message carried by message part I
    subject HEX        the decoded Subject as UTF-8, in hexadecimal
    body FORMAT SHA256 SHA-256 of the decoded octets of get_body((FORMAT,)), FORMAT plain or html
    filename I HEX     get_filename() of first-level part I as UTF-8, in hexadecimal

Used by the parser tests as an independent reading of the fixture corpus."""
import email
import email.policy
import hashlib
import sys


def main(path):
    with open(path, "rb") as f:
        message = email.message_from_bytes(f.read(), policy=email.policy.compat32)
    parts = message.get_payload() if message.is_multipart() else [message]
    print("parts", len(parts))
    for index, part in enumerate(parts):
        if part.is_multipart() or part.get_content_maintype() == "message":
            print("nested", index)
            if part.get_content_maintype() == "message" and part.is_multipart():
                inner = part.get_payload(0)
                print("inner", index, (inner.get("Subject") or "").strip())
            continue
        octets = part.get_payload(decode=True) or b""
        print("leaf", index, hashlib.sha256(octets).hexdigest())

    # The reader's view: decoded subject, the body get_body() picks and the file names.
    with open(path, "rb") as f:
        reader = email.message_from_bytes(f.read(), policy=email.policy.default)
    subject = reader["Subject"]
    if subject is not None:
        print("subject", str(subject).encode("utf-8").hex())
    for wanted in ("plain", "html"):
        body = reader.get_body((wanted,))
        if body is not None:
            octets = body.get_payload(decode=True) or b""
            print("body", wanted, hashlib.sha256(octets).hexdigest())
    parts = reader.get_payload() if reader.is_multipart() else [reader]
    for index, part in enumerate(parts):
        name = part.get_filename()
        if name:
            print("filename", index, name.encode("utf-8").hex())


if __name__ == "__main__":
    main(sys.argv[1])
