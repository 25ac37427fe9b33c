#!/usr/bin/env python3
"""Prints how Python's standard email package (policy default) reads a message file, one fact
per line, for the reading-shape tests:

    parts N              number of first-level parts (1 for a single-part message)
    leaf I SHA256        SHA-256 of the transfer-decoded octets of first-level part I
    nested I N           first-level part I is a multipart of N parts
    subleaf I J SHA256   SHA-256 of the decoded octets of part J of the multipart part I
    inner I SUBJECT      the Subject of the message carried by message part I
    subject HEX          the decoded Subject as UTF-8, in hexadecimal
    body FORMAT SHA256   SHA-256 of the decoded octets of get_body((FORMAT,)), plain or html
    filename I HEX       get_filename() of first-level part I as UTF-8, in hexadecimal
    attachment HEX SHA   each leaf of iter_attachments(): its file name (UTF-8, hexadecimal,
                         "-" when none) and the SHA-256 of its decoded octets"""
import email
import email.policy
import hashlib
import sys


def sha(part):
    return hashlib.sha256(part.get_payload(decode=True) or b"").hexdigest()


def main(path):
    with open(path, "rb") as f:
        message = email.message_from_bytes(f.read(), policy=email.policy.default)
    parts = message.get_payload() if message.is_multipart() else [message]
    print("parts", len(parts))
    for index, part in enumerate(parts):
        if part.get_content_maintype() == "message":
            inner = part.get_payload(0) if part.is_multipart() else None
            if inner is not None:
                print("inner", index, str(inner.get("Subject") or "").strip())
            continue
        if part.is_multipart():
            children = part.get_payload()
            print("nested", index, len(children))
            for sub, child in enumerate(children):
                if not child.is_multipart() and child.get_content_maintype() != "message":
                    print("subleaf", index, sub, sha(child))
            continue
        print("leaf", index, sha(part))
        name = part.get_filename()
        if name:
            print("filename", index, name.encode("utf-8").hex())
    subject = message["Subject"]
    if subject is not None:
        print("subject", str(subject).encode("utf-8").hex())
    for wanted in ("plain", "html"):
        body = message.get_body((wanted,))
        if body is not None:
            print("body", wanted, sha(body))
    for attachment in message.iter_attachments():
        if attachment.is_multipart() or attachment.get_content_maintype() == "message":
            continue
        name = attachment.get_filename()
        print("attachment", name.encode("utf-8").hex() if name else "-", sha(attachment))


if __name__ == "__main__":
    main(sys.argv[1])
