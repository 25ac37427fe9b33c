#!/usr/bin/env python3
"""Reads a message with Python's email package as a modern reader does (policy default) and
prints what it shows, one fact per line, with texts and octets in hexadecimal:

    defects N                      structural defects over every part
    type TYPE                      the top-level content type
    body plain|html HEX            get_body((FORMAT,)).get_content() as UTF-8
    attachment TYPE NAMEHEX DATAHEX  iter_attachments(): type, get_filename() ("-": none), octets
    cid ID found|missing           every cid: reference of the HTML body, resolved or not
    subject HEX                    the decoded Subject as UTF-8
    from HEX                       the display name of the first From address as UTF-8
"""
import email
import email.policy
import re
import sys


def main(path):
    with open(path, "rb") as handle:
        message = email.message_from_binary_file(handle, policy=email.policy.default)
    defects = sum(len(part.defects) for part in message.walk())
    print("defects", defects)
    print("type", message.get_content_type())
    if message["Subject"] is not None:
        print("subject", str(message["Subject"]).encode("utf-8").hex() or "-")
    if message["From"] is not None:
        print("from", message["From"].addresses[0].display_name.encode("utf-8").hex() or "-")
    html_text = None
    for wanted in ("plain", "html"):
        body = message.get_body((wanted,))
        if body is not None:
            text = body.get_content()
            if wanted == "html":
                html_text = text
            print("body", wanted, text.encode("utf-8").hex())
    for part in message.iter_attachments():
        name = part.get_filename()
        data = part.get_content()
        if isinstance(data, str):
            data = part.get_payload(decode=True)
        print("attachment", part.get_content_type(),
              name.encode("utf-8").hex() if name else "-", bytes(data).hex() or "-")
    ids = set()
    for part in message.walk():
        cid = part.get("Content-ID")
        if cid:
            ids.add(str(cid).strip().strip("<>"))
    for ref in re.findall(r'cid:([^"\'\s>]+)', html_text or ""):
        print("cid", ref, "found" if ref in ids else "missing")


if __name__ == "__main__":
    main(sys.argv[1])
