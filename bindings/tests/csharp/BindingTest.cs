// The C# binding against the built library: layouts, a save and load round trip, errors, and a
// send and fetch over TLS when the local mail servers' settings are in the environment.
using System;
using System.IO;
using XamoEmail;

static class BindingTest
{
    static int passed, failed;

    static void Expect(bool condition, string what)
    {
        if (condition) passed++;
        else
        {
            failed++;
            Console.WriteLine("FAILED: " + what);
        }
    }

    static void Run(string name, Action test)
    {
        try
        {
            test();
        }
        catch (Exception e)
        {
            failed++;
            Console.WriteLine("FAILED: " + name + ": " + e);
        }
    }

    static void RecordsHaveTheHeadersLayout()
    {
        Expect(IntPtr.Size == 8, "a 64-bit process");
        var wrong = Layouts.Check();
        Expect(wrong.Length == 0, "layouts differ: " + string.Join(", ", wrong));
        Expect(Marshal_SizeOf<XamoPop3IdEntry>() == 75, "XamoPop3IdEntry is 75 bytes");
        Expect(Marshal_SizeOf<XamoMessageHandle>() == 40, "XamoMessageHandle is 40 bytes");
    }

    static int Marshal_SizeOf<T>() { return System.Runtime.InteropServices.Marshal.SizeOf(typeof(T)); }

    static void MessageSurvivesSaveAndLoad()
    {
        string path = Path.Combine(Path.GetTempPath(), "csharp-binding-" + Guid.NewGuid() + ".eml");
        using (var message = new Message())
        {
            message.AddAuthor("alice@example.com", "Alice Example");
            message.AddRecipient("bob@example.org");
            message.Subject = "C# round trip";
            message.SetTextBody("Hello from C#.\n");
            message.Save(path);
        }
        using (var loaded = Message.Load(path))
        {
            Expect(loaded.Subject == "C# round trip", "subject read back: " + loaded.Subject);
            Expect(loaded.Header("From").EndsWith("Example\" <alice@example.com>"),
                   "From read back: " + loaded.Header("From"));
            Expect(loaded.Body().Contains("Hello from C#."), "body read back");
        }
        File.Delete(path);
    }

    static void FailureThrowsWithCodeAndText()
    {
        using (var message = new Message())
        {
            try
            {
                message.Subject = "line\r\nbreak";
                Expect(false, "an invalid subject is refused");
            }
            catch (XamoException e)
            {
                Expect(e.Code == Xamo.XAMO_INVALID_HEADER_TEXT, "code " + e.Code);
                Expect(e.Message.Contains(Lib.ResultText(e.Code)), "text in " + e.Message);
            }
        }
    }

    static void SendAndFetchOverTls()
    {
        string host = Environment.GetEnvironmentVariable("XAMO_SERVER_HOST");
        string ca = Environment.GetEnvironmentVariable("XAMO_TLS_CA_FILE");
        string user = Environment.GetEnvironmentVariable("XAMO_TEST_USER");
        string password = Environment.GetEnvironmentVariable("XAMO_TEST_PASSWORD");
        string address = Environment.GetEnvironmentVariable("XAMO_TEST_ADDRESS");
        string submission = Environment.GetEnvironmentVariable("XAMO_SUBMISSION_PORT");
        string imaps = Environment.GetEnvironmentVariable("XAMO_IMAPS_PORT");
        if (host == null || ca == null || user == null || submission == null || imaps == null)
        {
            Console.WriteLine("skipped: no local mail servers (run under tests/servers/with_servers.sh)");
            return;
        }
        string subject = "csharp binding " + Guid.NewGuid().ToString("N");
        using (var message = new Message())
        using (var smtp = new SmtpSession(host, int.Parse(submission)))
        {
            message.AddAuthor(address, "Binding Test");
            message.AddRecipient(address);
            message.Subject = subject;
            message.SetTextBody("Sent by the C# binding.\n");
            int lines = 0;
            smtp.Trace((direction, line) => lines++);
            smtp.Secure(Xamo.XAMO_SECURITY_STARTTLS, ca);
            smtp.Connect();
            smtp.Login(user, password);
            smtp.Send(message);
            smtp.Disconnect();
            Expect(lines > 0, "the trace callback was called");
        }
        bool found = false;
        var deadline = DateTime.UtcNow.AddSeconds(30);
        while (!found && DateTime.UtcNow < deadline)
        {
            using (var imap = new ImapSession(host, int.Parse(imaps)))
            {
                imap.Secure(Xamo.XAMO_SECURITY_TLS, ca);
                imap.Connect();
                imap.Login(user, password);
                var status = imap.Select("INBOX");
                for (uint uid = status.uid_next - 1; uid >= 1 && uid + 20 >= status.uid_next && !found; uid--)
                {
                    try
                    {
                        using (var fetched = imap.Fetch(uid))
                            found = fetched.Subject == subject;
                    }
                    catch (XamoException e)
                    {
                        if (e.Code != Xamo.XAMO_NOT_FOUND) throw;
                    }
                }
                imap.Logout();
            }
            if (!found) System.Threading.Thread.Sleep(200);
        }
        Expect(found, "the message sent came back over IMAPS");
    }

    static int Main()
    {
        Run("RecordsHaveTheHeadersLayout", RecordsHaveTheHeadersLayout);
        Run("MessageSurvivesSaveAndLoad", MessageSurvivesSaveAndLoad);
        Run("FailureThrowsWithCodeAndText", FailureThrowsWithCodeAndText);
        Run("SendAndFetchOverTls", SendAndFetchOverTls);
        Console.WriteLine(passed + " passed, " + failed + " failed");
        return failed == 0 && passed > 0 ? 0 : 1;
    }
}
