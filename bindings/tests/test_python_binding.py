"""The Python package against the built library: layouts, round trips, errors and callbacks,
and a send and fetch over TLS through the local Postfix and Dovecot."""

import ctypes
import json
import os
import shutil
import subprocess
import sys
import time
import uuid

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

import xamoemail  # noqa: E402
from xamoemail import _native  # noqa: E402

pytestmark = pytest.mark.usefixtures("library_path")


def c_layouts(tmp_path):
    """Every record's size and offsets as the C compiler lays them out."""
    program = tmp_path / "record_layouts"
    compiler = os.environ.get("CC", "cc")
    subprocess.run([compiler, "-std=c11", "-I", os.path.join(ROOT, "include"), "-o", str(program),
                    os.path.join(HERE, "record_layouts.c")], check=True)
    return json.loads(subprocess.run([str(program)], stdout=subprocess.PIPE,
                                     check=True).stdout)


def test_every_record_matches_the_c_compiler(tmp_path):
    layouts = c_layouts(tmp_path)
    with open(os.path.join(ROOT, "bindings", "interface.json")) as f:
        description = json.load(f)
    assert sorted(layouts) == sorted(r["name"] for r in description["records"])
    target = "linux-x86_64" if ctypes.sizeof(ctypes.c_void_p) == 8 else None
    for name, (size, offsets) in layouts.items():
        record = getattr(_native, name)
        got = [getattr(record, field[0]).offset for field in record._fields_]
        assert (ctypes.sizeof(record), got) == (size, offsets), name
        if target:
            assert _native.LAYOUTS[name][target] == (size, tuple(offsets)), name


@pytest.mark.parametrize("compiler", ["cc", "i686-w64-mingw32-gcc", "x86_64-w64-mingw32-gcc"])
def test_each_targets_compiler_lays_the_records_out_as_described(compiler):
    """The layout program states the description's layout for its target as static
    assertions: each target's compiler must accept them."""
    subprocess.run([compiler, "-std=c11", "-fsyntax-only", "-I", os.path.join(ROOT, "include"),
                    os.path.join(HERE, "record_layouts.c")], check=True)


def test_every_export_of_the_description_is_in_the_library():
    assert _native.declare(xamoemail.library()) == []


def test_result_text_names_every_code():
    assert xamoemail.result_text(xamoemail.XAMO_AUTHENTICATION_FAILED).startswith(
        "The server refused the login")
    assert xamoemail.result_text(12345) == "unknown result code"


def compose(subject="Binding round trip"):
    message = xamoemail.Message()
    message.add_author("alice@example.com", "Alice Example")
    message.add_recipient("bob@example.org", "Bob")
    message.add_recipient("carol@example.org", None, xamoemail.XAMO_RECIPIENT_CC)
    message.subject = subject
    message.add_header("X-Binding", "python")
    return message


def test_composed_message_survives_save_and_load(tmp_path):
    path = tmp_path / "letter.eml"
    attachment = bytes(range(256)) * 3
    with compose() as message:
        assert message.kind == xamoemail.XAMO_KIND_COMPOSED
        call = xamoemail.call
        call("Xamo_EmailSetMessageOptions", message, xamoemail.XAMO_MESSAGE_UTF8)
        message.set_text_body("Hello Bob,\nthe gr\u00fc\u00dfe are in the file.\n")
        message.add_attachment_data(attachment, "data.bin", "application/octet-stream")
        message.save(path)
    with xamoemail.Message.load(path) as loaded:
        assert loaded.kind == xamoemail.XAMO_KIND_PARSED
        assert loaded.subject == "Binding round trip"
        assert loaded.header("X-Binding") == "python"
        assert loaded.mailboxes(xamoemail.XAMO_FIELD_FROM) == [("alice@example.com",
                                                                "Alice Example")]
        assert loaded.mailboxes(xamoemail.XAMO_FIELD_CC) == [("carol@example.org", None)]
        assert "gr\u00fc\u00dfe" in loaded.body()
        assert loaded.attachment_count == 1
        with loaded.attachment(0) as part:
            assert part.decoded_body() == attachment


def test_every_export_on_a_message_is_one_of_its_methods(tmp_path):
    path = tmp_path / "letter.eml"
    with compose() as message:
        message.set_text_body("text")
        message.save(path)
    with xamoemail.Message.load(path) as loaded:
        assert loaded.get_content_type() == "text"
        assert loaded.get_content_subtype() == "plain"
        assert loaded.get_headers_count() >= 5
        name, value = loaded.get_header_by_index(0, 0)
        assert name and value
        with pytest.raises(AttributeError):
            loaded.no_such_export()


def test_text_longer_than_the_first_buffer_comes_whole(tmp_path):
    subject = " ".join("word%03d" % i for i in range(120))  # 959 characters, folded on save
    path = tmp_path / "long.eml"
    with compose(subject) as message:
        message.set_text_body("x")
        message.save(path)
    with xamoemail.Message.load(path) as loaded:
        assert loaded.subject == subject


def test_failure_raises_xamo_error_with_code_and_text(tmp_path):
    with compose() as message:
        with pytest.raises(xamoemail.XamoError) as caught:
            message.subject = "line\r\nbreak"
        assert caught.value.code == xamoemail.XAMO_INVALID_HEADER_TEXT
        assert caught.value.text == xamoemail.result_text(xamoemail.XAMO_INVALID_HEADER_TEXT)
        assert caught.value.function == "Xamo_EmailSetSubject"
        # Nothing was touched by the failure.
        assert xamoemail.call("Xamo_EmailSetSubject", message, "still fine") is None
    with pytest.raises(xamoemail.XamoError) as caught:
        xamoemail.Message.load(tmp_path / "absent.eml")
    assert caught.value.code < 0


def test_a_freed_handle_is_not_freed_again():
    message = xamoemail.Message()
    message.close()
    message.close()
    with pytest.raises(ValueError):
        message.subject  # noqa: B018


def test_encoded_words_round_trip_through_the_codec_exports():
    words = xamoemail.call("Xamo_EmailEncodeHeaderText", "Gr\u00fc\u00dfe", "utf-8",
                           xamoemail.XAMO_ENCODING_BASE64)
    assert words.startswith("=?utf-8?B?")
    assert xamoemail.call("Xamo_EmailDecodeHeaderText", words, 0) == "Gr\u00fc\u00dfe"


def test_pip_installs_the_package(tmp_path):
    # Built from a copy, so that the build's files stay out of the source tree.
    source = tmp_path / "source"
    shutil.copytree(os.path.join(ROOT, "bindings", "python"), source,
                    ignore=shutil.ignore_patterns("__pycache__"))
    target = tmp_path / "site"
    subprocess.run([sys.executable, "-m", "pip", "install", "--quiet", "--no-deps",
                    "--no-build-isolation", "--no-index", "--target", str(target), str(source)],
                   check=True)
    code = "import xamoemail, sys; print(xamoemail.__file__); sys.exit(xamoemail.library() is None)"
    out = subprocess.run([sys.executable, "-c", code], env=dict(os.environ, PYTHONPATH=str(target)),
                         stdout=subprocess.PIPE, check=True, cwd=str(tmp_path)).stdout.decode()
    assert out.startswith(str(target))


# ---- Against the local mail servers (tests/servers/start_servers.sh)

SERVER_VARIABLES = ("XAMO_SERVER_HOST", "XAMO_SUBMISSION_PORT", "XAMO_POP3S_PORT",
                    "XAMO_IMAPS_PORT", "XAMO_TLS_CA_FILE", "XAMO_TEST_USER",
                    "XAMO_TEST_PASSWORD", "XAMO_TEST_ADDRESS")


@pytest.fixture
def servers():
    missing = [v for v in SERVER_VARIABLES if not os.environ.get(v)]
    if missing:
        pytest.skip("no local mail servers (run under tests/servers/with_servers.sh)")
    return {v: os.environ[v] for v in SERVER_VARIABLES}


def send_one(env, subject, trace):
    with xamoemail.Message() as message:
        message.add_author(env["XAMO_TEST_ADDRESS"], "Binding Test")
        message.add_recipient(env["XAMO_TEST_ADDRESS"])
        message.subject = subject
        message.set_text_body("Sent by the Python binding.\n")
        with xamoemail.SmtpSession(env["XAMO_SERVER_HOST"], int(env["XAMO_SUBMISSION_PORT"]),
                                   xamoemail.XAMO_SECURITY_STARTTLS,
                                   env["XAMO_TLS_CA_FILE"]) as smtp:
            smtp.trace(lambda direction, line: trace.append((direction, line)))
            smtp.connect()
            assert smtp.security_info.startswith("TLSv1.")
            smtp.login(env["XAMO_TEST_USER"], env["XAMO_TEST_PASSWORD"])
            progress = []
            smtp.send(message, lambda sent, total: progress.append((sent, total)))
            smtp.disconnect()
            assert progress and progress[-1][0] == progress[-1][1]


def test_message_sent_over_starttls_is_fetched_over_pop3s_and_imaps(servers):
    subject = "python binding %s" % uuid.uuid4().hex
    trace = []
    send_one(servers, subject, trace)
    assert any(d == xamoemail.XAMO_TRACE_SENT and line.startswith("EHLO") for d, line in trace)
    assert not any(servers["XAMO_TEST_PASSWORD"] in line for _, line in trace)

    host, ca = servers["XAMO_SERVER_HOST"], servers["XAMO_TLS_CA_FILE"]
    found = None
    deadline = time.time() + 30
    while found is None and time.time() < deadline:
        with xamoemail.Pop3Session(host, int(servers["XAMO_POP3S_PORT"]),
                                   xamoemail.XAMO_SECURITY_TLS, ca) as pop3:
            pop3.connect()
            pop3.login(servers["XAMO_TEST_USER"], servers["XAMO_TEST_PASSWORD"])
            count, _total = pop3.stat()
            for number in range(count, 0, -1):
                with pop3.retrieve(number) as fetched:
                    if fetched.subject == subject:
                        found = fetched.body()
                        break
            pop3.disconnect()
        if found is None:
            time.sleep(0.2)
    assert found is not None, "Postfix did not deliver the message"
    assert "Sent by the Python binding." in found

    with xamoemail.ImapSession(host, int(servers["XAMO_IMAPS_PORT"]),
                               xamoemail.XAMO_SECURITY_TLS, ca) as imap:
        imap.connect()
        imap.login(servers["XAMO_TEST_USER"], servers["XAMO_TEST_PASSWORD"])
        status = imap.select("INBOX")
        assert status.messages >= 1
        uids = imap.search(subject=subject)
        assert len(uids) == 1
        with imap.fetch(uids[0]) as fetched:
            assert fetched.subject == subject
        # An export reached as a method, with a caller's array sized by the count given.
        imap.copy_message(uids[0], "INBOX")
        validity, copied, count = imap.get_last_uids(4)
        assert validity == status.uid_validity and count == 1
        assert len(copied) == 1 and copied[0] > uids[0]
        imap.logout()
