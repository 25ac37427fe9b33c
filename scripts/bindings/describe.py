"""Reads include/xamoemail.h through clang into one description of the interface.

clang's JSON AST dump gives the exports, records, callback types and enumerations with their
documentation comments; its record layout dump gives every record's size and field offsets on
each target; its macro dump gives the #define constants. The parameter roles and directions
follow the header's conventions (handles, the text-return protocol, library-allocated lists,
caller-owned records). A shape the conventions do not cover stops the run with an error naming
the declaration, so a new export is either described correctly or not at all.
"""

import json
import os
import re
import subprocess
import tempfile

# The targets the library is built for: (name, clang triple, calling convention of every
# export and callback: the one of the platform on 64-bit targets).
TARGETS = [
    ("linux-x86_64", "x86_64-linux-gnu", "system-v-x86_64"),
    ("windows-x86", "i686-w64-mingw32", "stdcall"),
    ("windows-x86_64", "x86_64-w64-mingw32", "microsoft-x64"),
]

SCALARS = {"int32_t": "int32", "uint32_t": "uint32", "int64_t": "int64", "uint64_t": "uint64",
           "uintptr_t": "uintptr", "char": "char", "void": "void"}

# Macros of the header that are no constants.
NON_CONSTANT_MACROS = {"XAMOEMAIL_H", "XAMO_API", "XAMO_CALL"}


class DescriptionError(Exception):
    """The header holds a declaration the description cannot express."""


def _clang(args, source):
    cmd = ["clang", "-x", "c", "-std=c11", "-fsyntax-only"] + args + [source]
    result = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    if result.returncode != 0:
        raise DescriptionError("clang failed: %s\n%s" % (" ".join(cmd),
                                                       result.stderr.decode(errors="replace")))
    return result.stdout.decode()


def _comment_text(node):
    """The plain text of a comment node and everything below it."""
    parts = []
    if node.get("kind") == "TextComment":
        parts.append(node.get("text", ""))
    if node.get("kind") == "InlineCommandComment":
        parts.append(" ".join(node.get("args", [])))
    for child in node.get("inner", []):
        parts.append(_comment_text(child))
    # Lines of a comment are separate text nodes: join them with a space.
    return re.sub(r"\(\s+", "(", re.sub(r"\s+", " ", " ".join(parts))).strip()


def _doc(decl):
    """(brief, {parameter: text}, [retval texts]) of a declaration's documentation comment."""
    full = next((c for c in decl.get("inner", []) if c.get("kind") == "FullComment"), None)
    if full is None:
        return "", {}, []
    brief, params, retvals = "", {}, []
    for child in full.get("inner", []):
        kind = child.get("kind")
        if kind == "ParagraphComment" and not brief:
            brief = _comment_text(child)
        elif kind == "ParamCommandComment":
            params[child.get("param", "")] = _comment_text(child)
        elif kind == "BlockCommandComment" and child.get("name") == "retval":
            retvals.append(_comment_text(child))
    return brief, params, retvals


def _parse_type(qual_type, known, where):
    """A C type text as {c, base, category, pointer, const}; fails on an unknown shape."""
    text = qual_type.replace("__attribute__((stdcall))", "").strip()
    array = None
    match = re.fullmatch(r"(.*)\[(\d+)\]", text)
    if match:
        text, array = match.group(1).strip(), int(match.group(2))
    pointer = text.count("*")
    tokens = text.replace("*", " * ").split()
    # const before the first '*' qualifies the pointee; "const char *const *" keeps that too.
    first_star = tokens.index("*") if "*" in tokens else len(tokens)
    const = "const" in tokens[:first_star]
    names = [t for t in tokens[:first_star] if t not in ("const", "struct", "enum")]
    if len(names) != 1:
        raise DescriptionError("%s: type %r is not understood" % (where, qual_type))
    base = names[0]
    if base in SCALARS:
        category = SCALARS[base]
    elif base in known:
        category = known[base]
    else:
        raise DescriptionError("%s: type %r names an unknown type %r" % (where, qual_type, base))
    inner_const = "const" in tokens[first_star:-1] if pointer > 1 else False
    result = {"c": qual_type.replace(" __attribute__((stdcall))", ""), "base": base,
              "category": category, "pointer": pointer, "const": const}
    if inner_const:
        result["inner_const"] = True
    if array is not None:
        result["array"] = array
    return result


def _function_params(decl):
    params = [p for p in decl.get("inner", []) if p.get("kind") == "ParmVarDecl"]
    return params


def _callback_signature(typedef, known):
    """The return and parameter types of a typedef of a function pointer."""
    qual = typedef["type"]["qualType"].replace("__attribute__((stdcall))", "").strip()
    match = re.fullmatch(r"(.+?)\s*\(\s*\*\s*\)\s*\((.*)\)", qual)
    if not match:
        raise DescriptionError("callback %s: %r is not a function pointer" % (typedef["name"], qual))
    ret = _parse_type(match.group(1), known, typedef["name"])
    # The parameter names come from the declaration's source text, read by the caller.
    types = [t.strip() for t in match.group(2).split(",")] if match.group(2).strip() else []
    return ret, types


def _record_layouts(header, records, triple):
    """{record: {size, align, offsets}} from clang's record layout dump for one target."""
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "layouts.c")
        with open(source, "w") as out:
            out.write('#include "%s"\n' % os.path.abspath(header))
            out.write("unsigned long xamo_record_sizes[] = {\n")
            for name in records:
                out.write("    sizeof(%s),\n" % name)
            out.write("};\n")
        dump = _clang(["-target", triple, "-Xclang", "-fdump-record-layouts"], source)
    layouts = {}
    for block in dump.split("*** Dumping AST Record Layout")[1:]:
        lines = [l for l in block.strip().splitlines() if l.strip()]
        head = re.match(r"\s*0 \| struct (\w+)$", lines[0])
        if not head or head.group(1) not in records:
            continue
        offsets = {}
        for line in lines[1:]:
            field = re.match(r"\s*(\d+) \|   (\S.*?) (\w+)$", line)
            if field:
                offsets[field.group(3)] = int(field.group(1))
            sized = re.match(r"\s*\| \[sizeof=(\d+), align=(\d+)", line)
            if sized:
                layouts[head.group(1)] = {"size": int(sized.group(1)),
                                          "align": int(sized.group(2)), "offsets": offsets}
    missing = [r for r in records if r not in layouts]
    if missing:
        raise DescriptionError("no layout from clang for %s on %s" % (", ".join(missing), triple))
    return layouts


def _constants(header):
    dump = subprocess.run(["clang", "-x", "c", "-std=c11", "-dM", "-E", header],
                          stdout=subprocess.PIPE, check=True).stdout.decode()
    defined = {}
    for line in dump.splitlines():
        match = re.match(r"#define (XAMO\w*)(?:\s+(.*))?$", line)
        if match and match.group(1) not in NON_CONSTANT_MACROS:
            value = (match.group(2) or "").strip()
            if not re.fullmatch(r"-?\d+", value):
                raise DescriptionError("macro %s = %r is not an integer constant" %
                                       (match.group(1), value))
            defined[match.group(1)] = int(value)
    # Cross-check with the header's text: every #define of it is either a constant read above
    # or one of the known non-constant macros.
    with open(header) as text:
        written = set(re.findall(r"^\s*#\s*define\s+(\w+)", text.read(), re.M))
    unknown = written - set(defined) - NON_CONSTANT_MACROS
    if unknown:
        raise DescriptionError("macros not understood: %s" % ", ".join(sorted(unknown)))
    return defined


def _param_role(function, index, params, docs):
    """(role, direction) of one parameter, from its type and the header's conventions."""
    p = params[index]
    t = p["type"]
    name, cat, depth, const = p["name"], t["category"], t["pointer"], t["const"]
    doc = docs.get(name, "")
    where = "%s(%s)" % (function, name)
    frees = bool(re.search(r"Free|Destroy", function))
    previous = params[index - 1]["type"] if index > 0 else None
    if "array" in t:
        raise DescriptionError("%s: array parameter" % where)
    if depth == 0:
        if cat in ("int32", "uint32", "int64", "uint64", "uintptr", "enum"):
            return "value", "in"
        if cat == "callback":
            return "callback", "in"
        raise DescriptionError("%s: by-value parameter of type %s" % (where, t["c"]))
    if cat in ("handle", "opaque"):
        if depth == 1:
            return "handle", "in"
        if depth == 2:
            return "handle_ref", ("inout" if frees else "out")
    if cat == "char":
        if depth == 1 and const:
            return "string", "in"
        if depth == 2 and const and t.get("inner_const"):
            return "string_array", "in"
        if depth == 1 and not const:
            following = params[index + 1]["type"] if index + 1 < len(params) else None
            if (following and following["pointer"] == 1 and not following["const"]
                    and following["category"] in ("int32", "uint32", "int64")):
                return "text_buffer", "out"
    if cat in ("int32", "uint32", "int64") and depth == 1 and not const:
        if previous and previous["category"] == "char" and previous["pointer"] == 1 \
                and not previous["const"]:
            return "buffer_size", "inout"
        if re.search(r"\bon entry\b|\bcapacity\b", doc):
            return "scalar_ref", "inout"
        if re.search(r"\barray\b|\bUIDs\b", doc) and re.search(r"\bcount\b", doc):
            return "array_out", "out"
        return "scalar_ref", "out"
    if cat == "uint32" and depth == 1 and const:
        return "array_in", "in"
    if cat == "uint32" and depth == 2 and not const:
        return "list_ref", ("inout" if frees else "out")
    if cat == "void" and depth == 1:
        return ("data", "in") if const else ("pointer", "in")
    if cat == "record":
        if depth == 1 and const:
            return ("record_array", "in") if re.search(r"\barray\b", doc) else ("record", "in")
        if depth == 1:
            # A caller's record the function fills; one it also reads from is in and out.
            return "record", ("inout" if frees or re.search(r"\bis read\b", doc) else "out")
        if depth == 2:
            return "list_ref", ("inout" if frees else "out")
    raise DescriptionError("%s: parameter of type %s fits no convention of the header" %
                           (where, t["c"]))


def describe(header):
    """The description of the header, as a JSON-ready dict."""
    ast = json.loads(_clang(["-target", TARGETS[1][1], "-Xclang", "-ast-dump=json"], header))
    header_path = os.path.realpath(header)
    with open(header) as f:
        header_text = f.read()

    def in_header(node):
        loc = node.get("loc", {})
        spelled = loc.get("file") or loc.get("spellingLoc", {}).get("file")
        return spelled is None or os.path.realpath(spelled) == header_path

    # The dump names a node's file only when it differs from the node before: track it.
    nodes, current = [], None
    for node in ast.get("inner", []):
        loc = node.get("loc", {})
        current = loc.get("file", loc.get("spellingLoc", {}).get("file", current))
        if current and os.path.realpath(current) == header_path:
            nodes.append(node)

    known, enums, records, opaque, callbacks, typedef_of = {}, [], {}, [], [], {}
    record_nodes = {}
    for node in nodes:
        kind = node.get("kind")
        if kind == "RecordDecl" and node.get("name"):
            if node.get("completeDefinition"):
                record_nodes[node["name"]] = node
        if kind == "TypedefDecl":
            typedef_of[node["name"]] = node
    for name, node in typedef_of.items():
        qual = node["type"]["qualType"]
        if qual.startswith("enum "):
            known[name] = "enum"
        elif qual.startswith("struct "):
            tag = qual.split()[1]
            known[name] = "record" if tag in record_nodes else "opaque"
        elif "(*)" in qual:
            known[name] = "callback"
        elif re.fullmatch(r"char \[.*\]", qual):
            continue  # the compile-time size check of a record
        else:
            raise DescriptionError("typedef %s = %r is not understood" % (name, qual))
    # The message handle is a record callers may read, but passed around as a handle.
    handles = {"XamoMessageHandle"}

    def type_of(qual, where):
        t = _parse_type(qual, known, where)
        if t["base"] in handles and t["pointer"] >= 1:
            t["category"] = "handle"
        return t

    enum_nodes = {n.get("name"): n for n in nodes if n.get("kind") == "EnumDecl"}
    for name, node in typedef_of.items():
        cat = known.get(name)
        brief, _, _ = _doc(node)
        if cat == "enum":
            enum = enum_nodes.get(node["type"]["qualType"].split()[1])
            if enum is None:
                raise DescriptionError("enum %s has no definition in the header" % name)
            brief = brief or _doc(enum)[0]
            values, previous = [], -1
            for constant in enum.get("inner", []):
                if constant.get("kind") != "EnumConstantDecl":
                    continue
                value = _enum_value(constant, previous)
                previous = value
                values.append({"name": constant["name"], "value": value,
                               "doc": _doc(constant)[0]})
            enums.append({"name": name, "doc": brief, "values": values})
        elif cat == "opaque":
            opaque.append({"name": name, "doc": brief})
        elif cat == "callback":
            ret, types = _callback_signature(node, known)
            names = _callback_param_names(header_text, name, len(types))
            params = [{"name": n, "type": type_of(t, "%s(%s)" % (name, n))}
                      for n, t in zip(names, types)]
            callbacks.append({"name": name, "doc": brief, "return": ret, "params": params})

    layouts = {}
    record_names = [n for n, c in known.items() if c == "record"]
    for target, triple, _ in TARGETS:
        layouts[target] = _record_layouts(header, record_names, triple)
    for name in record_names:
        node = record_nodes[typedef_of[name]["type"]["qualType"].split()[1]]
        fields = []
        for field in node.get("inner", []):
            if field.get("kind") != "FieldDecl":
                continue
            fields.append({"name": field["name"],
                           "type": type_of(field["type"]["qualType"], "%s.%s" % (name, field["name"])),
                           "doc": _doc(field)[0]})
        packed = any(a.get("kind") == "MaxFieldAlignmentAttr" for a in node.get("inner", []))
        layout = {}
        for target, _, _ in TARGETS:
            lay = layouts[target][name]
            if [f["name"] for f in fields] != list(lay["offsets"]):
                raise DescriptionError("record %s: the layout dump on %s lists other fields" %
                                       (name, target))
            layout[target] = {"size": lay["size"], "align": lay["align"],
                              "offsets": [lay["offsets"][f["name"]] for f in fields]}
        records[name] = {"name": name, "doc": _doc(typedef_of[name])[0] or _doc(node)[0],
                         "packed": packed, "fields": fields, "layout": layout}

    functions = []
    for node in nodes:
        if node.get("kind") != "FunctionDecl":
            continue
        name = node["name"]
        if not name.startswith("Xamo_Email"):
            raise DescriptionError("function %s does not follow the Xamo_Email naming" % name)
        qual = node["type"]["qualType"]
        if "__attribute__((stdcall))" not in qual:
            raise DescriptionError("%s is not declared with XAMO_CALL" % name)
        brief, docs, retvals = _doc(node)
        ret = type_of(qual.split("(")[0].strip(), name)
        params = [{"name": p["name"], "type": type_of(p["type"]["qualType"],
                                                      "%s(%s)" % (name, p.get("name")))}
                  for p in _function_params(node)]
        for index, param in enumerate(params):
            if not param["name"]:
                raise DescriptionError("%s: parameter %d has no name" % (name, index + 1))
            role, direction = _param_role(name, index, params, docs)
            param["role"], param["direction"] = role, direction
            param["doc"] = docs.get(param["name"], "")
        if ret["c"] not in ("int32_t", "const char *"):
            raise DescriptionError("%s returns %s, not a result code" % (name, ret["c"]))
        for index, param in enumerate(params):
            if param["role"] == "text_buffer" and params[index + 1]["role"] != "buffer_size":
                raise DescriptionError("%s(%s): a buffer without its size" % (name, param["name"]))
            if param["role"] == "array_out" and not any(
                    p["role"] == "scalar_ref" and p["direction"] == "inout"
                    for p in params[index + 1:]):
                raise DescriptionError("%s(%s): a caller's array without a count read and "
                                       "written after it" % (name, param["name"]))
        functions.append({"name": name, "doc": brief, "return": ret, "params": params,
                          "codes": [r.split()[0] for r in retvals if r]})
    if not functions:
        raise DescriptionError("no exports found in %s" % header)

    return {
        "about": "Generated by scripts/bindings/generate.py from include/xamoemail.h; do not edit.",
        "targets": [{"name": n, "triple": t, "calling_convention": c,
                     "pointer_size": 4 if t.startswith("i686") else 8} for n, t, c in TARGETS],
        "constants": [{"name": n, "value": v} for n, v in sorted(_constants(header).items())],
        "enums": enums,
        "opaque_types": opaque,
        "callbacks": callbacks,
        "records": [records[n] for n in record_names],
        "functions": functions,
    }


def _enum_value(constant, previous):
    """The value of an enumerator: its evaluated initializer, or the one before plus one."""
    def find(node):
        if "value" in node and node.get("kind") == "ConstantExpr":
            return int(node["value"])
        for child in node.get("inner", []):
            found = find(child)
            if found is not None:
                return found
        return None

    value = find(constant)
    if value is None:
        if any(c.get("kind") != "FullComment" for c in constant.get("inner", [])):
            raise DescriptionError("enumerator %s: initializer not evaluated" % constant["name"])
        value = previous + 1
    return value


def _callback_param_names(text, name, count):
    """The parameter names of a callback typedef, from its source text."""
    match = re.search(r"typedef\s+[\w\s\*]+\(\s*XAMO_CALL\s*\*\s*%s\s*\)\s*\(([^;]*)\)\s*;" % name,
                      text)
    if not match:
        raise DescriptionError("callback %s: declaration not found in the header text" % name)
    names = []
    for part in match.group(1).split(","):
        word = re.findall(r"(\w+)\s*$", part.strip())
        if not word:
            raise DescriptionError("callback %s: a parameter has no name" % name)
        names.append(word[0])
    if len(names) != count:
        raise DescriptionError("callback %s: %d names for %d parameters" % (name, len(names), count))
    return names
