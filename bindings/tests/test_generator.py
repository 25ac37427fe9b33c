"""The generator describes a new export that follows the header's conventions without any
change to it, and stops with an error naming a declaration it cannot describe."""

import os
import shutil
import subprocess
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "scripts", "bindings"))

import describe  # noqa: E402
import generate  # noqa: E402

NEW_EXPORTS = """
/** One test record. */
typedef struct XamoTestRecord {
    uint64_t big;   /**< 8-byte aligned on every target but 32-bit Linux */
    int32_t small;  /**< after it */
    const char* text; /**< a text */
} XamoTestRecord;

/** Records held by value in another. */
typedef struct XamoTestPair {
    XamoMailbox first;     /**< a record of the header */
    XamoTestRecord second; /**< the record above */
} XamoTestPair;

/**
 * Copies a test text, following the text-return protocol.
 *
 * @param message a parsed message (kind 2).
 * @param index which text.
 * @param buffer receives the text, or null to learn the size.
 * @param size capacity on entry; the length or the size needed on return.
 * @retval XAMO_SUCCESS *size holds the length or the size needed.
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetTestText(XamoMessageHandle* message, int32_t index,
                                                 char* buffer, int32_t* size);

/**
 * Fills a caller's test record.
 *
 * @param session a session.
 * @param created receives a new session.
 * @param record receives the values.
 * @retval XAMO_SUCCESS the record is filled.
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailTestFill(XamoSession* session, XamoSession** created,
                                              XamoTestRecord* record);
"""


def header_with(tmp_path, addition):
    text = open(os.path.join(ROOT, "include", "xamoemail.h")).read()
    end = text.rindex("#ifdef __cplusplus\n}")
    path = tmp_path / "xamoemail.h"
    path.write_text(text[:end] + addition + "\n" + text[end:])
    return str(path)


def test_a_new_export_of_the_conventions_is_described(tmp_path):
    d = describe.describe(header_with(tmp_path, NEW_EXPORTS))
    functions = {f["name"]: f for f in d["functions"]}
    text = functions["Xamo_EmailGetTestText"]
    assert [(p["name"], p["role"], p["direction"]) for p in text["params"]] == [
        ("message", "handle", "in"), ("index", "value", "in"),
        ("buffer", "text_buffer", "out"), ("size", "buffer_size", "inout")]
    fill = functions["Xamo_EmailTestFill"]
    assert [(p["role"], p["direction"]) for p in fill["params"]] == [
        ("handle", "in"), ("handle_ref", "out"), ("record", "out")]
    record = next(r for r in d["records"] if r["name"] == "XamoTestRecord")
    assert record["layout"]["windows-x86"] == {"size": 16, "align": 8, "offsets": [0, 8, 12]}
    assert record["layout"]["linux-x86_64"] == {"size": 24, "align": 8, "offsets": [0, 8, 16]}
    pair = next(r for r in d["records"] if r["name"] == "XamoTestPair")
    assert pair["layout"]["windows-x86"]["offsets"] == [0, 8]
    assert pair["layout"]["windows-x86_64"]["offsets"] == [0, 16]


def test_every_binding_is_written_for_new_exports_and_records(tmp_path):
    files = generate.generate(header_with(tmp_path, NEW_EXPORTS))
    for path, text in files.items():
        assert "Xamo_EmailGetTestText" in text or path.endswith(".c"), path
        assert "XamoTestPair" in text, path


@pytest.mark.parametrize("declaration, named", [
    ("XAMO_API int32_t XAMO_CALL Xamo_EmailTestFloat(XamoSession* session, float ratio);",
     "Xamo_EmailTestFloat(ratio)"),
    ("XAMO_API int32_t XAMO_CALL Xamo_EmailTestByValue(XamoMailbox mailbox);",
     "Xamo_EmailTestByValue(mailbox)"),
    ("XAMO_API int32_t XAMO_CALL Xamo_EmailTestBuffer(XamoSession* session, char* buffer);",
     "Xamo_EmailTestBuffer(buffer)"),
    ("XAMO_API double XAMO_CALL Xamo_EmailTestDouble(XamoSession* session);",
     "Xamo_EmailTestDouble"),
    ("XAMO_API int32_t Xamo_EmailTestNoCall(XamoSession* session);", "Xamo_EmailTestNoCall"),
    ("#define XAMO_TEST_TEXT \"text\"", "XAMO_TEST_TEXT"),
])
def test_a_shape_outside_the_conventions_stops_the_generator(tmp_path, declaration, named):
    with pytest.raises(describe.DescriptionError) as caught:
        describe.describe(header_with(tmp_path, declaration))
    assert named in str(caught.value)


def test_the_generator_writes_every_binding_into_another_directory(tmp_path):
    shutil.copytree(os.path.join(ROOT, "include"), tmp_path / "include")
    out = tmp_path / "out"
    subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "bindings", "generate.py"),
                    "--out", str(out)], check=True, stdout=subprocess.PIPE)
    for path in ("bindings/interface.json", "bindings/python/xamoemail/_native.py",
                 "bindings/csharp/XamoEmail.cs", "bindings/pascal/XamoEmail.pas",
                 "bindings/vba/XamoEmail.bas", "bindings/tests/record_layouts.c"):
        with open(out / path, "rb") as new, open(os.path.join(ROOT, path), "rb") as committed:
            assert new.read() == committed.read(), path
