#!/usr/bin/env python3
"""Generates the interface description and the language bindings from include/xamoemail.h.

    scripts/bindings/generate.py                 rewrite bindings/ in the source tree
    scripts/bindings/generate.py --out DIR       write the same files under DIR instead
    scripts/bindings/generate.py --check         fail when the committed files differ

The description (bindings/interface.json) is read from the header through clang; every binding
is then written from the description alone. Hand-written parts (the thin layers) live in
scripts/bindings/templates and are appended as they are.
"""

import argparse
import difflib
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)

import describe  # noqa: E402
import emit_csharp  # noqa: E402
import emit_pascal  # noqa: E402
import emit_python  # noqa: E402
import emit_vba  # noqa: E402
import emit_c  # noqa: E402

# Every generated file, relative to the source tree, and the function that writes it.
OUTPUTS = [
    ("bindings/interface.json", lambda d: json.dumps(d, indent=1, sort_keys=False) + "\n"),
    ("bindings/python/xamoemail/_native.py", emit_python.emit),
    ("bindings/csharp/XamoEmail.cs", emit_csharp.emit),
    ("bindings/pascal/XamoEmail.pas", emit_pascal.emit),
    ("bindings/vba/XamoEmail.bas", emit_vba.emit),
    ("bindings/tests/record_layouts.c", emit_c.emit),
]


def generate(header):
    description = describe.describe(header)
    return {path: write(description) for path, write in OUTPUTS}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--header", default=os.path.join(ROOT, "include", "xamoemail.h"))
    parser.add_argument("--out", help="write under this directory instead of the source tree")
    parser.add_argument("--check", action="store_true",
                        help="compare with the committed files instead of writing")
    args = parser.parse_args()
    try:
        files = generate(args.header)
    except describe.DescriptionError as error:
        print("generate.py: %s" % error, file=sys.stderr)
        return 1
    if args.check:
        differ = 0
        for path, text in files.items():
            target = os.path.join(ROOT, path)
            old = open(target, encoding="utf-8", newline="").read() if os.path.exists(target) else ""
            if old != text:
                differ += 1
                print("%s differs from what the header gives:" % path)
                diff = difflib.unified_diff(old.splitlines(), text.splitlines(), path, "generated",
                                            lineterm="", n=1)
                for i, line in enumerate(diff):
                    if i >= 40:
                        print("...")
                        break
                    print(line)
        if differ:
            print("run scripts/bindings/generate.py and commit the result")
            return 1
        print("%d generated files match the header" % len(files))
        return 0
    base = args.out or ROOT
    for path, text in files.items():
        target = os.path.join(base, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "w", encoding="utf-8", newline="") as out:
            out.write(text)
    print("wrote %d files under %s" % (len(files), base))
    return 0


if __name__ == "__main__":
    sys.exit(main())
