"""The Python peer of report_bench_tool: the same fields of the same bounce reports read with
Python's standard email package, the same counts printed.

    python3 report_bench.py LIST_FILE
"""
import email
import re
import sys

STATUS_TYPES = ("message/delivery-status", "message/global-delivery-status",
                "message/disposition-notification", "message/global-disposition-notification")
RETURNED_TYPES = ("message/rfc822", "message/global", "text/rfc822-headers",
                  "message/global-headers")


def unfold(value):
    return re.sub(r"\r?\n", "", str(value)).strip(" \t") if value is not None else ""


def main(list_path):
    reports = recipients = failed = octets = 0
    with open(list_path) as names:
        for path in names:
            with open(path.rstrip("\r\n"), "rb") as f:
                msg = email.message_from_bytes(f.read())
            if msg.get_content_type() != "multipart/report":
                continue
            reports += 1
            parts = msg.get_payload()
            status = next((i for i, p in enumerate(parts)
                           if p.get_content_type() in STATUS_TYPES), 1)
            octets += len((msg.get_param("report-type") or "").lower())
            blocks = [b for b in parts[status].get_payload() if len(b.keys()) > 0]
            octets += len(unfold(blocks[0].get("Reporting-MTA")))
            octets += len(unfold(blocks[0].get("Original-Envelope-Id")))
            for block in blocks[1:]:
                recipients += 1
                for name in ("Final-Recipient", "Action", "Status", "Diagnostic-Code"):
                    value = unfold(block.get(name))
                    octets += len(value)
                    if name == "Action" and value == "failed":
                        failed += 1
            for i, part in enumerate(parts):
                if i == 0 or i == status or part.get_content_type() not in RETURNED_TYPES:
                    continue
                if part.get_content_type() == "text/rfc822-headers":
                    returned = email.message_from_bytes(part.get_payload(decode=True))
                else:
                    returned = part.get_payload(0)
                octets += len(unfold(returned.get("Message-ID")))
                break
    print("reports=%d recipients=%d failed=%d octets=%d" % (reports, recipients, failed, octets))


if __name__ == "__main__":
    main(sys.argv[1])
