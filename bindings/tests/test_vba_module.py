"""The VBA module declares every export of the description, in both branches, with the
parameter count and the pointer-size rules: under #If VBA7 a Declare PtrSafe with LongPtr for
every pointer, handle, callback and uintptr_t; under #Else the 32-bit forms with Long."""

import json
import os
import re

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

DECLARE = re.compile(r"^\s*(Public|Private) Declare (PtrSafe )?(Function|Sub) (\w+) Lib \"([^\"]+)\""
                     r"(?: Alias \"\w+\")? \((.*)\)(?: As (\w+))?\s*$")


def description():
    with open(os.path.join(ROOT, "bindings", "interface.json")) as f:
        return json.load(f)


def branches():
    """{'vba7': {name: declaration}, 'vba6': {...}} of the declarations of the library."""
    with open(os.path.join(ROOT, "bindings", "vba", "XamoEmail.bas"), newline="") as f:
        text = f.read()
    assert "\n" not in text.replace("\r\n", ""), "VBA modules use CR LF line ends"
    found = {"vba7": {}, "vba6": {}}
    branch = None
    for line in text.split("\r\n"):
        stripped = line.strip()
        if stripped == "#If VBA7 Then":
            branch = "vba7"
            continue
        if stripped == "#Else":
            branch = "vba6" if branch == "vba7" else branch
            continue
        if stripped == "#End If":
            branch = None
            continue
        match = DECLARE.match(line)
        if not match or match.group(5) != "XamoEmail.dll":
            continue
        assert branch is not None, "declared outside #If VBA7: " + line
        name = match.group(4)
        assert name not in found[branch], "declared twice: " + name
        params = []
        if match.group(6).strip():
            for part in match.group(6).split(","):
                words = part.split()
                assert len(words) == 4 and words[2] == "As", part
                params.append((words[0], words[1], words[3]))
        found[branch][name] = {"ptrsafe": bool(match.group(2)), "kind": match.group(3),
                               "params": params, "returns": match.group(7)}
    return found


def expected_type(t, vba7):
    if t["pointer"] > 0 or t["category"] in ("callback", "uintptr"):
        return "LongPtr" if vba7 else "Long"
    if t["category"] in ("int32", "uint32", "enum"):
        return "Long"
    if t["category"] in ("int64", "uint64"):
        return "Currency"
    raise AssertionError("a type without a VBA rule: %s" % t["c"])


def test_every_export_is_declared_in_both_branches_and_nothing_else():
    names = {f["name"] for f in description()["functions"]}
    found = branches()
    assert set(found["vba7"]) == names
    assert set(found["vba6"]) == names


def test_declarations_follow_the_pointer_size_rules():
    found = branches()
    for function in description()["functions"]:
        for branch, vba7 in (("vba7", True), ("vba6", False)):
            declared = found[branch][function["name"]]
            where = "%s (%s)" % (function["name"], branch)
            assert declared["ptrsafe"] == vba7, where
            assert declared["kind"] == "Function", where
            assert len(declared["params"]) == len(function["params"]), where
            for (passing, _name, vba_type), param in zip(declared["params"], function["params"]):
                assert passing == "ByVal", where
                assert vba_type == expected_type(param["type"], vba7), "%s %s" % (where,
                                                                                param["name"])
            assert declared["returns"] == expected_type(function["return"], vba7), where


def test_the_32_bit_forms_never_name_longptr():
    with open(os.path.join(ROOT, "bindings", "vba", "XamoEmail.bas"), newline="") as f:
        text = f.read()
    branch = None
    for line in text.split("\r\n"):
        stripped = line.strip()
        if stripped.startswith("#If VBA7"):
            branch = "vba7"
        elif stripped == "#Else":
            branch = "vba6"
        elif stripped == "#End If":
            branch = None
        elif branch == "vba6":
            assert "LongPtr" not in line and "PtrSafe" not in line, line


def split_arguments(text):
    """The top-level comma-separated arguments of a VBA argument list."""
    args, depth, current, quoted = [], 0, "", False
    for char in text:
        if char == '"':
            quoted = not quoted
        if not quoted and char == "(":
            depth += 1
        elif not quoted and char == ")":
            depth -= 1
        if not quoted and depth == 0 and char == ",":
            args.append(current.strip())
            current = ""
        else:
            current += char
    if current.strip():
        args.append(current.strip())
    return args


def balanced(text, start):
    """The text inside the parentheses opening at text[start]."""
    depth = 0
    for index in range(start, len(text)):
        if text[index] == "(":
            depth += 1
        elif text[index] == ")":
            depth -= 1
            if depth == 0:
                return text[start + 1:index]
    raise AssertionError("unbalanced: " + text[start:])


def test_the_readme_macros_call_the_exports_as_declared():
    with open(os.path.join(ROOT, "README.md")) as f:
        readme = f.read()
    blocks = re.findall(r"```vba\n(.*?)```", readme, re.S)
    assert len(blocks) >= 2, "the README shows the VBA examples"
    counts = {f["name"]: len(f["params"]) for f in description()["functions"]}
    helpers = {"XamoUtf8": 1, "XamoCheck": 2, "XamoSubject": 1, "XamoTextAt": 1,
               "XamoResultText": 1, "XamoFromUtf8": 2}
    calls = 0
    for block in blocks:
        for line in block.splitlines():
            line = re.sub(r'"[^"]*"', '""', line)  # names inside texts are no calls
            for match in re.finditer(r"\b(Xamo_Email\w+|Xamo[A-Z]\w*)\b", line):
                name = match.group(1)
                if name not in counts and name not in helpers:
                    assert name in ("XamoMailbox",) or name.startswith("XAMO"), name
                    continue
                rest = line[match.end():]
                if rest.startswith("("):
                    args = split_arguments(balanced(line, match.end()))
                else:  # a statement call: the arguments run to the end of the line
                    args = split_arguments(rest.strip())
                want = counts.get(name, helpers.get(name))
                assert len(args) == want, "%s takes %d arguments: %s" % (name, want, line.strip())
                calls += 1
    assert calls >= 20
