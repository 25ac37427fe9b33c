"""Reads a report with Python's standard email package and prints what a reader of reports asks
for, one item a line, texts as hex of their octets:
  type HEX | none
  field GROUP NAMEHEX VALUEHEX     (group 0: the message, 1...: the recipients in order)
  original MESSAGEIDHEX SUBJECTHEX | original none
Field values are unfolded (line breaks removed) and trimmed of blanks; groups without fields
are left out."""
import email
import re
import sys

STATUS_TYPES = ("message/delivery-status", "message/global-delivery-status",
                "message/disposition-notification", "message/global-disposition-notification")
RETURNED_TYPES = ("message/rfc822", "message/global", "text/rfc822-headers",
                  "message/global-headers")


def octets(text):
    return text.encode("utf-8", "surrogateescape") if isinstance(text, str) else text


def hexed(text):
    return octets(text).hex() or "-"


def unfold(value):
    return re.sub(r"\r?\n", "", str(value)).strip(" \t")


def status_groups(part, opaque):
    """The field groups of a status part: Python's own blocks for message/delivery-status; for
    the other types the part is read as octets and each block parsed as a header block.
    `opaque` is the same part read with an opaque type, whose payload Python decodes."""
    identity = part.get("Content-Transfer-Encoding", "7bit").strip().lower() in (
        "7bit", "8bit", "binary")
    raw = part.get_payload()
    if identity and part.get_content_type() == "message/delivery-status":
        blocks = raw
    elif identity and isinstance(raw, list):
        # Python parsed the part as one message: its header block is the first group and its
        # body holds the others.
        inner = raw[0]
        blocks = [inner]
        body = octets(inner._payload)  # as received, not re-decoded
        if body.strip():
            blocks += [email.message_from_bytes(b.lstrip(b"\r\n"))
                       for b in re.split(rb"\r?\n\r?\n", body)]
    else:
        data = opaque.get_payload(decode=True)
        blocks = [email.message_from_bytes(b.lstrip(b"\r\n"))
                  for b in re.split(rb"\r?\n\r?\n", data)]
    return [b for b in blocks if len(b.keys()) > 0]


def main(path):
    with open(path, "rb") as f:
        data = f.read()
    msg = email.message_from_bytes(data)
    opaque = email.message_from_bytes(
        re.sub(rb"(?i)message/(global-)?(delivery-status|disposition-notification)",
               b"application/x-status", data))
    if msg.get_content_type() != "multipart/report":
        print("type none")
        return
    parts = msg.get_payload()
    status_index = next((i for i, p in enumerate(parts) if p.get_content_type() in STATUS_TYPES),
                        1 if len(parts) >= 2 else -1)
    report_type = msg.get_param("report-type")
    if not report_type and status_index >= 0:
        report_type = parts[status_index].get_content_subtype()
    print("type", hexed((report_type or "").lower()))
    if status_index >= 0:
        for number, group in enumerate(
                status_groups(parts[status_index], opaque.get_payload()[status_index])):
            seen = set()
            for name, value in group.raw_items():
                if name.lower() in seen:
                    continue
                seen.add(name.lower())
                print("field", number, hexed(name), hexed(unfold(value)))
    for i, part in enumerate(parts):
        if i == 0 or i == status_index or part.get_content_type() not in RETURNED_TYPES:
            continue
        if part.get_content_type() == "text/rfc822-headers":
            returned = email.message_from_bytes(part.get_payload(decode=True))
        else:
            returned = part.get_payload(0)
        raw = dict((n.lower(), v) for n, v in reversed(list(returned.raw_items())))
        print("original", hexed(unfold(raw.get("message-id", ""))),
              hexed(unfold(raw.get("subject", ""))))
        return
    print("original none")


if __name__ == "__main__":
    main(sys.argv[1])
