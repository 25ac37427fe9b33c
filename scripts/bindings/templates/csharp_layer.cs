// ---- The thin layer (hand-written): SafeHandles, exceptions, the text-return protocol hidden.
namespace XamoEmail
{
    using System;
    using System.Collections.Generic;
    using System.Runtime.InteropServices;
    using System.Text;

    /// <summary>A failed call: Code is the library's result code, the message its text.</summary>
    public class XamoException : Exception
    {
        public int Code { get; private set; }
        public XamoException(int code, string function)
            : base(function + ": " + Lib.ResultText(code) + " (" + code + ")")
        {
            Code = code;
        }
    }

    /// <summary>Helpers over the raw declarations.</summary>
    public static class Lib
    {
        public delegate int TextCall(byte[] buffer, ref int size);

        public static string ResultText(int code)
        {
            return Utf8At(Native.Xamo_EmailGetResultText(code));
        }

        public static string Utf8At(IntPtr text)
        {
            if (text == IntPtr.Zero) return null;
            int length = 0;
            while (Marshal.ReadByte(text, length) != 0) length++;
            var bytes = new byte[length];
            Marshal.Copy(text, bytes, 0, length);
            return Encoding.UTF8.GetString(bytes);
        }

        public static int Check(int code, string function)
        {
            if (code < 0) throw new XamoException(code, function);
            return code;
        }

        /// <summary>Runs a text-return call with a buffer grown until the text came whole.</summary>
        public static string Text(TextCall call, string function)
        {
            int capacity = 256;
            while (true)
            {
                var buffer = new byte[capacity];
                int size = capacity;
                Check(call(buffer, ref size), function);
                if (size < capacity - 1) return Encoding.UTF8.GetString(buffer, 0, size);
                capacity = Math.Max(capacity * 2, size + 2);
            }
        }
    }

    /// <summary>Owns a message handle; frees it with Xamo_EmailFreeMessage.</summary>
    public sealed class MessageHandle : SafeHandle
    {
        public MessageHandle() : base(IntPtr.Zero, true) { }
        public MessageHandle(IntPtr raw) : base(IntPtr.Zero, true) { SetHandle(raw); }
        public override bool IsInvalid { get { return handle == IntPtr.Zero; } }
        protected override bool ReleaseHandle()
        {
            IntPtr raw = handle;
            return Native.Xamo_EmailFreeMessage(ref raw) == Xamo.XAMO_SUCCESS;
        }
    }

    /// <summary>Owns a session; frees it with the destroy function of its kind.</summary>
    public sealed class SessionHandle : SafeHandle
    {
        public delegate int Destroy(ref IntPtr session);
        readonly Destroy destroy;
        public SessionHandle(IntPtr raw, Destroy destroy) : base(IntPtr.Zero, true)
        {
            this.destroy = destroy;
            SetHandle(raw);
        }
        public override bool IsInvalid { get { return handle == IntPtr.Zero; } }
        protected override bool ReleaseHandle()
        {
            IntPtr raw = handle;
            return destroy(ref raw) == Xamo.XAMO_SUCCESS;
        }
    }

    /// <summary>A composed, loaded or fetched message.</summary>
    public sealed class Message : IDisposable
    {
        public readonly MessageHandle Handle;
        IntPtr H { get { return Handle.DangerousGetHandle(); } }

        public Message()
        {
            IntPtr raw;
            Lib.Check(Native.Xamo_EmailAllocateMessage(out raw), "Xamo_EmailAllocateMessage");
            Handle = new MessageHandle(raw);
        }
        public Message(IntPtr raw) { Handle = new MessageHandle(raw); }

        public static Message Load(string path)
        {
            IntPtr raw;
            Lib.Check(Native.Xamo_EmailLoadMessage(out raw, Native.Z(path)), "Xamo_EmailLoadMessage");
            return new Message(raw);
        }

        public void Save(string path)
        {
            Lib.Check(Native.Xamo_EmailSaveMessage(H, Native.Z(path), (uint)Xamo.XAMO_SAVE_OVERWRITE),
                      "Xamo_EmailSaveMessage");
        }

        public string Subject
        {
            get { return Lib.Text((byte[] b, ref int s) => Native.Xamo_EmailGetSubject(H, b, ref s),
                                  "Xamo_EmailGetSubject"); }
            set { Lib.Check(Native.Xamo_EmailSetSubject(H, Native.Z(value)), "Xamo_EmailSetSubject"); }
        }

        public string Header(string name)
        {
            return Lib.Text((byte[] b, ref int s) =>
                Native.Xamo_EmailGetHeaderByName(H, Native.Z(name), b, ref s, 0),
                "Xamo_EmailGetHeaderByName");
        }

        public string Body()
        {
            return Lib.Text((byte[] b, ref int s) =>
                Native.Xamo_EmailGetBody(H, b, ref s, Xamo.XAMO_FORMAT_PLAIN, null), "Xamo_EmailGetBody");
        }

        static XamoMailbox Mailbox(string address, string name, List<GCHandle> pins)
        {
            var box = new XamoMailbox();
            box.address = Pin(Native.Z(address), pins);
            box.display_name = name == null ? IntPtr.Zero : Pin(Native.Z(name), pins);
            return box;
        }

        static IntPtr Pin(byte[] bytes, List<GCHandle> pins)
        {
            var pin = GCHandle.Alloc(bytes, GCHandleType.Pinned);
            pins.Add(pin);
            return pin.AddrOfPinnedObject();
        }

        delegate int MailboxCall(ref XamoMailbox box);

        static void WithMailbox(string address, string name, MailboxCall call, string function)
        {
            var pins = new List<GCHandle>();
            try
            {
                var box = Mailbox(address, name, pins);
                Lib.Check(call(ref box), function);
            }
            finally
            {
                foreach (var pin in pins) pin.Free();
            }
        }

        public void AddAuthor(string address, string name = null)
        {
            WithMailbox(address, name, (ref XamoMailbox b) => Native.Xamo_EmailAddAuthor(H, ref b),
                        "Xamo_EmailAddAuthor");
        }

        public void AddRecipient(string address, string name = null, int kind = Xamo.XAMO_RECIPIENT_TO)
        {
            WithMailbox(address, name,
                        (ref XamoMailbox b) => Native.Xamo_EmailAddRecipient(H, ref b, kind),
                        "Xamo_EmailAddRecipient");
        }

        public void SetTextBody(string text)
        {
            Lib.Check(Native.Xamo_EmailSetTextBody(H, Native.Z(text)), "Xamo_EmailSetTextBody");
        }

        public void Dispose() { Handle.Dispose(); }
    }

    /// <summary>Session settings shared by SMTP, POP3 and IMAP.</summary>
    public abstract class Session : IDisposable
    {
        public SessionHandle Handle;
        protected IntPtr H { get { return Handle.DangerousGetHandle(); } }
        readonly List<Delegate> callbacks = new List<Delegate>();

        public void Secure(int mode, string caFile)
        {
            Lib.Check(Native.Xamo_EmailSetSessionSecurity(H, mode), "Xamo_EmailSetSessionSecurity");
            if (caFile != null)
                Lib.Check(Native.Xamo_EmailSetSessionTrust(H, Native.Z(caFile),
                                                           (uint)Xamo.XAMO_TRUST_CA_FILE_ONLY),
                          "Xamo_EmailSetSessionTrust");
        }

        /// <summary>Calls trace(direction, line) for each line; the delegate lives as long as
        /// the session.</summary>
        public void Trace(Action<int, string> trace)
        {
            XamoTraceCallback callback = (s, direction, line, user) => trace(direction, Lib.Utf8At(line));
            callbacks.Add(callback);
            Lib.Check(Native.Xamo_EmailSetSessionTrace(H, callback, UIntPtr.Zero),
                      "Xamo_EmailSetSessionTrace");
        }

        public void Dispose() { Handle.Dispose(); }
    }

    public sealed class SmtpSession : Session
    {
        public SmtpSession(string host, int port)
        {
            IntPtr raw;
            Lib.Check(Native.Xamo_EmailCreateSmtpSession(out raw, Native.Z(host), port),
                      "Xamo_EmailCreateSmtpSession");
            Handle = new SessionHandle(raw, Native.Xamo_EmailDestroySmtpSession);
        }
        public void Connect() { Lib.Check(Native.Xamo_EmailSmtpConnect(H), "Xamo_EmailSmtpConnect"); }
        public void Login(string user, string password)
        {
            Lib.Check(Native.Xamo_EmailSmtpSetAuthInfo(H, Native.Z(user), Native.Z(password)),
                      "Xamo_EmailSmtpSetAuthInfo");
            Lib.Check(Native.Xamo_EmailSmtpLogin(H, 0), "Xamo_EmailSmtpLogin");
        }
        public void Send(Message message)
        {
            Lib.Check(Native.Xamo_EmailSmtpSendMessage(H, message.Handle.DangerousGetHandle(), 0, null,
                                                       UIntPtr.Zero), "Xamo_EmailSmtpSendMessage");
        }
        public void Disconnect() { Lib.Check(Native.Xamo_EmailSmtpDisconnect(H), "Xamo_EmailSmtpDisconnect"); }
    }

    public sealed class Pop3Session : Session
    {
        public Pop3Session(string host, int port)
        {
            IntPtr raw;
            Lib.Check(Native.Xamo_EmailCreatePop3Session(out raw, Native.Z(host), port),
                      "Xamo_EmailCreatePop3Session");
            Handle = new SessionHandle(raw, Native.Xamo_EmailDestroyPop3Session);
        }
        public void Connect() { Lib.Check(Native.Xamo_EmailPop3Connect(H), "Xamo_EmailPop3Connect"); }
        public void Login(string user, string password)
        {
            Lib.Check(Native.Xamo_EmailPop3Login(H, Native.Z(user), Native.Z(password), 0),
                      "Xamo_EmailPop3Login");
        }
        public int Count()
        {
            int count;
            uint total;
            Lib.Check(Native.Xamo_EmailPop3GetDropListing(H, out count, out total),
                      "Xamo_EmailPop3GetDropListing");
            return count;
        }
        public Message Retrieve(int number)
        {
            IntPtr raw;
            Lib.Check(Native.Xamo_EmailPop3GetMessage(H, out raw, number, 0, null, UIntPtr.Zero),
                      "Xamo_EmailPop3GetMessage");
            return new Message(raw);
        }
        public void Disconnect() { Lib.Check(Native.Xamo_EmailPop3Disconnect(H), "Xamo_EmailPop3Disconnect"); }
    }

    public sealed class ImapSession : Session
    {
        public ImapSession(string host, int port)
        {
            IntPtr raw;
            Lib.Check(Native.Xamo_EmailCreateImapSession(out raw, Native.Z(host), port),
                      "Xamo_EmailCreateImapSession");
            Handle = new SessionHandle(raw, Native.Xamo_EmailDestroyImapSession);
        }
        public void Connect() { Lib.Check(Native.Xamo_EmailImapConnect(H), "Xamo_EmailImapConnect"); }
        public void Login(string user, string password)
        {
            Lib.Check(Native.Xamo_EmailImapLogin(H, Native.Z(user), Native.Z(password)),
                      "Xamo_EmailImapLogin");
        }
        public XamoImapFolderStatus Select(string folder)
        {
            XamoImapFolderStatus status;
            Lib.Check(Native.Xamo_EmailImapSelectFolder(H, Native.Z(folder), 0, out status),
                      "Xamo_EmailImapSelectFolder");
            return status;
        }
        public Message Fetch(uint uid)
        {
            IntPtr raw;
            Lib.Check(Native.Xamo_EmailImapGetMessage(H, out raw, uid, 0, null, UIntPtr.Zero),
                      "Xamo_EmailImapGetMessage");
            return new Message(raw);
        }
        public void Logout() { Lib.Check(Native.Xamo_EmailImapLogout(H), "Xamo_EmailImapLogout"); }
    }
}
