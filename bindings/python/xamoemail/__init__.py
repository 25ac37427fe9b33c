"""XamoEmail for Python: a thin layer over the library's C exports (ctypes).

    import xamoemail
    with xamoemail.Message.load("letter.eml") as message:
        print(message.subject)

Every export is reachable through call(); Message, SmtpSession, Pop3Session and ImapSession
wrap the common ones. Failures raise XamoError with the code and the library's text for it.
Texts are passed and returned as str (UTF-8); buffers of the text-return protocol are grown as
the size the library reports, so callers never see them.
"""

import ctypes
import os
import sys

from . import _native
from ._native import *  # noqa: F401,F403  constants, records and callback types

__all__ = ["XamoError", "library", "call", "Message", "SmtpSession", "Pop3Session",
           "ImapSession", "Mailbox"]

_library = None


def _library_names():
    if sys.platform == "win32":
        # Beside the package first: Python does not search PATH for DLLs.
        return [os.path.join(os.path.dirname(os.path.abspath(__file__)), "XamoEmail.dll"),
                "XamoEmail.dll"]
    if sys.platform == "darwin":
        return ["libxamoemail.1.dylib", "libxamoemail.dylib"]
    return ["libxamoemail.so.1", "libxamoemail.so"]


def library():
    """The loaded library: XAMOEMAIL_LIBRARY (a path) if set, else the system's search."""
    global _library
    if _library is None:
        path = os.environ.get("XAMOEMAIL_LIBRARY")
        loader = ctypes.WinDLL if _native.STDCALL else ctypes.CDLL
        if path:
            lib = loader(path)
        else:
            lib, errors = None, []
            for name in _library_names():
                try:
                    lib = loader(name)
                    break
                except OSError as error:
                    errors.append(str(error))
            if lib is None:
                raise OSError("XamoEmail library not found: " + "; ".join(errors))
        _native.declare(lib)
        _library = lib
    return _library


def result_text(code):
    """The library's sentence for a result code."""
    return library().Xamo_EmailGetResultText(code).decode("utf-8", "replace")


class XamoError(Exception):
    """A failed call: code is the library's result code, text its sentence for it."""

    def __init__(self, code, function=None):
        self.code = code
        self.name = _native.RESULT_NAMES.get(code, str(code))
        self.text = result_text(code)
        self.function = function
        where = "%s: " % function if function else ""
        super().__init__("%s%s (%s, %d)" % (where, self.text, self.name, code))


def _check(code, function):
    if code < 0:
        raise XamoError(code, function)
    return code


def _encode(value):
    if value is None or isinstance(value, bytes):
        return value
    return str(value).encode("utf-8")


_SIZE_TYPES = {"int32": ctypes.c_int32, "uint32": ctypes.c_uint32, "int64": ctypes.c_int64}


def call(name, *inputs, octets=False, result=False):
    """Calls the export `name` with its input parameters in order and returns its outputs.

    Inputs are the parameters whose direction is "in" or "inout" in the description, except
    the buffers of the text-return protocol and their sizes, which are handled here. The
    outputs, in order: each text (str, or bytes with octets=True), each scalar written, each
    handle or list pointer received and each record filled. One output is returned as it is,
    several as a tuple, none as None; with result=True the result code comes first.
    """
    lib = library()
    restype, params = _native.FUNCTIONS[name]
    function = getattr(lib, name)
    wanted = [p for p in params if p[3] in ("in", "inout") and p[2] not in ("buffer_size",)]
    if len(inputs) != len(wanted):
        raise TypeError("%s takes %d arguments (%s), %d given" % (
            name, len(wanted), ", ".join(p[0] for p in wanted), len(inputs)))
    given = dict(zip((p[0] for p in wanted), inputs))
    args, outputs, buffers, counts = [], [], [], {}
    for index, (pname, ptype, role, direction) in enumerate(params):
        if role == "text_buffer":
            size_type = _SIZE_TYPES[_size_category(params[index + 1][1])]
            buffers.append((index, size_type))
            args.append(None)
            outputs.append(("text", len(args) - 1))
            continue
        if role == "buffer_size":
            args.append(None)
            continue
        if role == "array_out":
            # A caller's buffer as large as the count the caller gives (the count parameter
            # that is read and written); the filled part is returned as a list.
            count = next(p for p in params[index + 1:] if p[2] == "scalar_ref" and p[3] == "inout")
            holder = (ptype._type_ * max(int(given[count[0]]), 1))()
            args.append(holder)
            outputs.append(("array", (holder, count[0])))
            continue
        if direction == "out":
            if role in ("scalar_ref", "handle_ref", "list_ref", "record"):
                holder = ptype._type_()
            else:
                raise TypeError("%s(%s): no output form for %s" % (name, pname, role))
            args.append(ctypes.byref(holder))
            outputs.append(("value", holder))
            continue
        value = given[pname]
        if direction == "inout" and role in ("handle_ref", "list_ref", "scalar_ref"):
            # The caller's variable: a pointer the function frees (and nulls) or a count it
            # reads and rewrites.
            if role == "scalar_ref":
                holder = ptype._type_(int(value))
            else:
                holder = ctypes.cast(value, ptype._type_)
            args.append(ctypes.byref(holder))
            if role == "scalar_ref":
                outputs.append(("value", holder))
                counts[pname] = holder
            continue
        if role == "string":
            value = _encode(value)
        elif role == "string_array":
            texts = [_encode(v) for v in value]
            value = (ctypes.c_char_p * len(texts))(*texts)
        elif role == "array_in" and value is not None and not isinstance(value, ctypes.Array):
            value = (ctypes.c_uint32 * len(value))(*value)
        elif role == "record_array" and not isinstance(value, ctypes.Array):
            items = list(value)
            value = (ptype._type_ * len(items))(*items)
        elif role == "record" and isinstance(value, ctypes.Structure):
            value = ctypes.byref(value)
        elif role == "data" and isinstance(value, (bytes, bytearray)):
            value = ctypes.c_char_p(bytes(value))
        elif role == "handle" and hasattr(value, "_as_parameter_"):
            value = value._as_parameter_
        elif role == "callback" and not isinstance(value, ptype):
            # None is no callback; a Python callable is wrapped, and the wrapper lives in
            # args until the call has returned.
            value = ptype() if value is None else ptype(value)
        args.append(value)

    code, texts = _call_with_buffers(function, name, args, buffers, octets)
    if restype is ctypes.c_char_p:
        return code
    _check(code, name)
    values = []
    text_iter = iter(texts)
    for kind, item in outputs:
        if kind == "text":
            values.append(next(text_iter))
        elif kind == "array":
            array, count = item
            values.append(list(array[:max(0, min(counts[count].value, len(array)))]))
        elif isinstance(item, ctypes._SimpleCData):
            values.append(item.value)
        else:
            values.append(item)
    if result:
        values.insert(0, code)
    if not values:
        return None
    return values[0] if len(values) == 1 else tuple(values)


def _size_category(ptype):
    inner = ptype._type_
    for category, size_type in _SIZE_TYPES.items():
        if inner is size_type:
            return category
    raise TypeError("buffer size of type %r" % ptype)


def _call_with_buffers(function, name, args, buffers, octets):
    """Calls with every text buffer grown until each text came whole: a text fits when the
    size returned is below the capacity less one (which also covers the functions that cut a
    text to fit or report an octet count)."""
    capacities = [256] * len(buffers)
    while True:
        holders = []
        for (index, size_type), capacity in zip(buffers, capacities):
            buffer = ctypes.create_string_buffer(capacity)
            size = size_type(capacity)
            args[index] = buffer
            args[index + 1] = ctypes.byref(size)
            holders.append((buffer, size))
        code = function(*args)
        if not buffers or (isinstance(code, int) and code < 0):
            return code, [None] * len(buffers)
        grow = False
        for i, (buffer, size) in enumerate(holders):
            if size.value >= capacities[i] - 1:
                capacities[i] = max(capacities[i] * 2, size.value + 2)
                grow = True
        if not grow:
            texts = []
            for buffer, size in holders:
                raw = buffer.raw[:size.value]
                texts.append(raw if octets else raw.decode("utf-8", "replace"))
            return code, texts


def Mailbox(address, display_name=None):
    """A XamoMailbox record for the building functions (the texts are kept alive with it)."""
    record = _native.XamoMailbox()
    record._texts = (_encode(address), _encode(display_name))
    record.address = ctypes.cast(ctypes.c_char_p(record._texts[0]), ctypes.POINTER(ctypes.c_char))
    record.display_name = (ctypes.cast(ctypes.c_char_p(record._texts[1]),
                                       ctypes.POINTER(ctypes.c_char))
                           if display_name is not None else None)
    return record


_BY_LOWER_NAME = {name.lower(): name for name in _native.FUNCTIONS}


class _Handle:
    """Owns one handle and frees it with its free function, at the latest on close().

    Any export whose first parameter is this kind of handle is also a method: the export's
    name after its prefix in snake case (message.get_content_type(), imap.get_capabilities()),
    called through call() with the handle as its first input.
    """

    _free = None
    _prefixes = ("Xamo_Email",)
    _handle_type = None

    def __getattr__(self, attribute):
        if attribute.startswith("_"):
            raise AttributeError(attribute)
        wanted = attribute.replace("_", "").lower()
        for prefix in self._prefixes:
            name = _BY_LOWER_NAME.get((prefix + wanted).lower())
            if name is None:
                continue
            params = _native.FUNCTIONS[name][1]
            if params and params[0][2] == "handle" and \
                    params[0][1] is ctypes.POINTER(self._handle_type):
                return lambda *inputs, **options: call(name, self, *inputs, **options)
        raise AttributeError("%s has no attribute or export %r" % (type(self).__name__,
                                                                    attribute))

    def __init__(self, pointer):
        self._pointer = pointer

    @property
    def handle(self):
        if not self._pointer:
            raise ValueError("the handle is closed")
        return self._pointer

    @property
    def _as_parameter_(self):
        return self.handle

    def close(self):
        if self._pointer:
            call(self._free, self._pointer)
            self._pointer = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        try:
            self.close()
        except Exception:
            pass


class Message(_Handle):
    """A message handle: composed (Message()), loaded (Message.load) or parsed text
    (Message.parse)."""

    _free = "Xamo_EmailFreeMessage"
    _handle_type = _native.XamoMessageHandle

    def __init__(self, pointer=None):
        super().__init__(pointer if pointer is not None else call("Xamo_EmailAllocateMessage"))

    # ---- reading
    @classmethod
    def load(cls, path):
        return cls(call("Xamo_EmailLoadMessage", os.fspath(path)))

    @property
    def kind(self):
        return self.handle.contents.kind

    @property
    def subject(self):
        return call("Xamo_EmailGetSubject", self)

    def header(self, name, occurrence=0):
        """The body of the field `name` (its first occurrence by default)."""
        return call("Xamo_EmailGetHeaderByName", self, name, occurrence)

    def date(self, flags=0):
        return call("Xamo_EmailGetDate", self, flags)

    def body(self, format=XAMO_FORMAT_PLAIN, subtype=None):  # noqa: A002
        return call("Xamo_EmailGetBody", self, format, subtype)

    def mailboxes(self, field, include_groups=True):
        """The (address, display name) pairs of an address field (XAMO_FIELD_...)."""
        groups = 1 if include_groups else 0
        count = call("Xamo_EmailGetMailboxesCount", self, field, groups)
        result = []
        for index in range(count):
            record = call("Xamo_EmailGetMailbox", self, field, groups, index)
            try:
                mailbox = record.contents
                name = mailbox.display_name
                result.append((ctypes.string_at(mailbox.address).decode("utf-8", "replace"),
                               ctypes.string_at(name).decode("utf-8", "replace") if name
                               else None))
            finally:
                call("Xamo_EmailFreeMailboxes", record, 1)
        return result

    @property
    def attachment_count(self):
        return call("Xamo_EmailGetAttachmentsCount", self)

    def attachment(self, index):
        return Message(call("Xamo_EmailGetAttachment", self, index))

    def decoded_body(self):
        """The decoded octets of an entity's or attachment's body."""
        return call("Xamo_EmailGetDecodedMimeEntityBody", self, octets=True)

    # ---- composing
    def add_author(self, address, display_name=None):
        call("Xamo_EmailAddAuthor", self, Mailbox(address, display_name))

    def add_recipient(self, address, display_name=None, kind=XAMO_RECIPIENT_TO):
        call("Xamo_EmailAddRecipient", self, Mailbox(address, display_name), kind)

    @subject.setter
    def subject(self, text):
        call("Xamo_EmailSetSubject", self, text)

    def add_header(self, name, value):
        call("Xamo_EmailAddHeader", self, name, value)

    def set_text_body(self, text):
        call("Xamo_EmailSetTextBody", self, text)

    def set_html_body(self, html):
        call("Xamo_EmailSetHtmlBody", self, html)

    def add_attachment_data(self, data, name, content_type=None, flags=0):
        call("Xamo_EmailAddAttachmentData", self, bytes(data), len(data), name, content_type,
             flags)

    def save(self, path, overwrite=True):
        call("Xamo_EmailSaveMessage", self, os.fspath(path),
             XAMO_SAVE_OVERWRITE if overwrite else 0)


class _Session(_Handle):
    _create = None
    _handle_type = _native.XamoSession

    def __init__(self, host, port, security=XAMO_SECURITY_NONE, ca_file=None, timeout=None):
        super().__init__(call(self._create, host, port))
        if security:
            call("Xamo_EmailSetSessionSecurity", self, security)
        if ca_file:
            call("Xamo_EmailSetSessionTrust", self, os.fspath(ca_file), XAMO_TRUST_CA_FILE_ONLY)
        self._callbacks = []

    def trace(self, function):
        """Calls function(direction, line) for every line of the dialogue."""
        def on_line(_session, direction, line, _user):
            function(direction, line.decode("utf-8", "replace"))
        callback = _native.XamoTraceCallback(on_line)
        self._callbacks.append(callback)  # kept alive as long as the session
        call("Xamo_EmailSetSessionTrace", self, callback, 0)

    @property
    def security_info(self):
        return call("Xamo_EmailGetSessionSecurityInfo", self)


class SmtpSession(_Session):
    _create = "Xamo_EmailCreateSmtpSession"
    _prefixes = ("Xamo_EmailSmtp", "Xamo_Email")
    _free = "Xamo_EmailDestroySmtpSession"

    def connect(self):
        call("Xamo_EmailSmtpConnect", self)

    def login(self, user, password):
        call("Xamo_EmailSmtpSetAuthInfo", self, user, password)
        call("Xamo_EmailSmtpLogin", self, 0)

    def send(self, message, progress=None):
        """Sends a composed message; progress(sent, total) returns False to stop."""
        callback = None
        if progress is not None:
            callback = _native.XamoSendProgressCallback(
                lambda _s, sent, total, _u: 1 if progress(sent, total) is not False else 0)
        call("Xamo_EmailSmtpSendMessage", self, message, 0, callback, 0)

    @property
    def last_reply(self):
        return call("Xamo_EmailSmtpGetLastServerResponse", self)

    def disconnect(self):
        call("Xamo_EmailSmtpDisconnect", self)


class Pop3Session(_Session):
    _create = "Xamo_EmailCreatePop3Session"
    _prefixes = ("Xamo_EmailPop3", "Xamo_Email")
    _free = "Xamo_EmailDestroyPop3Session"

    def connect(self):
        call("Xamo_EmailPop3Connect", self)

    def login(self, user, password):
        call("Xamo_EmailPop3Login", self, user, password, 0)

    def stat(self):
        """(message count, total octets)."""
        return call("Xamo_EmailPop3GetDropListing", self)

    def retrieve(self, number, progress=None):
        """The message numbered `number` as a parsed Message."""
        callback = None
        if progress is not None:
            callback = _native.XamoReceiveProgressCallback(
                lambda _s, received, _u: 1 if progress(received) is not False else 0)
        return Message(call("Xamo_EmailPop3GetMessage", self, number, 0, callback, 0))

    def mark_for_delete(self, number):
        call("Xamo_EmailPop3MarkForDelete", self, number)

    def disconnect(self):
        call("Xamo_EmailPop3Disconnect", self)


class ImapSession(_Session):
    _create = "Xamo_EmailCreateImapSession"
    _prefixes = ("Xamo_EmailImap", "Xamo_Email")
    _free = "Xamo_EmailDestroyImapSession"

    def connect(self):
        call("Xamo_EmailImapConnect", self)

    def login(self, user, password):
        call("Xamo_EmailImapLogin", self, user, password)

    def select(self, folder, flags=0):
        """Selects a folder; returns its XamoImapFolderStatus."""
        return call("Xamo_EmailImapSelectFolder", self, folder, flags)

    def search(self, **conditions):
        """UIDs of the messages matching XamoImapSearch fields (since, subject, text, ...)."""
        criteria = _native.XamoImapSearch()
        keep = []
        for key, value in conditions.items():
            if key == "flags":
                criteria.flags = value
            else:
                keep.append(_encode(value))
                setattr(criteria, key, keep[-1])
        uids, count = call("Xamo_EmailImapSearch", self, criteria)
        try:
            return [uids[i] for i in range(count)]
        finally:
            call("Xamo_EmailImapFreeUids", uids)

    def fetch(self, uid, progress=None):
        """The message with this UID as a parsed Message."""
        callback = None
        if progress is not None:
            callback = _native.XamoReceiveProgressCallback(
                lambda _s, received, _u: 1 if progress(received) is not False else 0)
        return Message(call("Xamo_EmailImapGetMessage", self, uid, 0, callback, 0))

    def logout(self):
        call("Xamo_EmailImapLogout", self)
