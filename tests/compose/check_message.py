#!/usr/bin/env python3
"""Reads one RFC 822 / MIME message with Python's standard email package and reports what it
found, so that tests can compare it with what the library meant to write.

usage: check_message.py MESSAGE OUTDIR

Prints one line per finding:
  defects N              structural defects the parser reported, over every part
  type TYPE              the top-level content type
  parts N                the number of parts (1 for a message that is not multipart)
  part I TYPE FILENAME   one line per part (FILENAME "-" when it has none)
and writes the decoded octets of part I to OUTDIR/partI.bin (a message/rfc822 part is written
as the text of the enclosed message).
"""
import email
import email.policy
import os
import sys


def main():
    path, outdir = sys.argv[1], sys.argv[2]
    with open(path, "rb") as handle:
        message = email.message_from_binary_file(handle, policy=email.policy.compat32)

    defects = []
    for part in message.walk():
        defects.extend(type(d).__name__ for d in part.defects)
    print("defects %d %s" % (len(defects), ",".join(defects)))
    print("type %s" % message.get_content_type())

    if message.is_multipart():
        parts = message.get_payload()
    else:
        parts = [message]
    print("parts %d" % len(parts))
    for index, part in enumerate(parts):
        filename = part.get_filename() or "-"
        content_type = part.get_content_type()
        if content_type == "message/rfc822":
            inner = part.get_payload()
            data = inner[0].as_bytes() if inner else b""
        else:
            data = part.get_payload(decode=True)
            if data is None:
                data = b""
        with open(os.path.join(outdir, "part%d.bin" % index), "wb") as out:
            out.write(data)
        print("part %d %s %s" % (index, content_type, filename.replace(" ", "_")))
    return 0


if __name__ == "__main__":
    sys.exit(main())
