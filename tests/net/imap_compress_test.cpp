// IMAP COMPRESS=DEFLATE: the deflate stream on its own, fed in cuts of every size, and the
// session against scripted servers that compress with zlib themselves, cutting their stream
// into small pieces; a server that refuses, one that sends a broken stream.
#include "net/deflate_stream.h"
#include "net/imap_session.h"
#include "net/imap_vocabulary.h"
#include "platform/platform.h"
#include "scripted_server.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace xamo {
namespace {

using test::Peer;
using test::ScriptedServer;

// The peer's side of a compressed connection, written straight on zlib: raw deflate both ways.
class PeerDeflate {
public:
    PeerDeflate() {
        deflateInit2(&out_, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        inflateInit2(&in_, -15);
    }
    ~PeerDeflate() {
        deflateEnd(&out_);
        inflateEnd(&in_);
    }
    PeerDeflate(const PeerDeflate&) = delete;
    PeerDeflate& operator=(const PeerDeflate&) = delete;

    // `text` compressed and flushed to a whole octet.
    std::string Compress(const std::string& text) {
        std::string out;
        out_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        out_.avail_in = static_cast<uInt>(text.size());
        do {
            char block[16384];
            out_.next_out = reinterpret_cast<Bytef*>(block);
            out_.avail_out = sizeof block;
            deflate(&out_, Z_SYNC_FLUSH);
            out.append(block, sizeof block - out_.avail_out);
        } while (out_.avail_out == 0);
        return out;
    }
    // Inflates compressed octets; false when they do not inflate.
    bool Inflate(const std::string& data, std::string& text) {
        in_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        in_.avail_in = static_cast<uInt>(data.size());
        do {
            char block[16384];
            in_.next_out = reinterpret_cast<Bytef*>(block);
            in_.avail_out = sizeof block;
            const int result = inflate(&in_, Z_SYNC_FLUSH);
            if (result != Z_OK && result != Z_BUF_ERROR) {
                return false;
            }
            text.append(block, sizeof block - in_.avail_out);
        } while (in_.avail_out == 0 || in_.avail_in > 0);
        return true;
    }

private:
    z_stream out_{};
    z_stream in_{};
};

// A text that compresses well but not trivially: numbered lines of words.
std::string SampleText(std::size_t lines) {
    std::string text;
    for (std::size_t i = 0; i < lines; ++i) {
        text += "line " + std::to_string(i) +
                " of the sample: " + std::string(i % 37, static_cast<char>('a' + i % 26)) + "\r\n";
    }
    return text;
}

std::string TakeAll(DeflateStream& stream, std::size_t capacity,
                    DeflateStream::Status* last = nullptr) {
    std::string text;
    std::vector<char> block(capacity);
    for (;;) {
        std::size_t got = 0;
        const DeflateStream::Status status = stream.Take(block.data(), block.size(), got);
        text.append(block.data(), got);
        if (status != DeflateStream::Status::Data) {
            if (last != nullptr) {
                *last = status;
            }
            return text;
        }
    }
}

TEST(DeflateStreamTest, InflatesAStreamCutAtEveryFewOctets) {
    PeerDeflate peer;
    const std::string text = SampleText(3000) + std::string(5000, '\0') + SampleText(10);
    const std::string compressed = peer.Compress(text);
    ASSERT_LT(compressed.size(), text.size() / 4);
    for (std::size_t cut : {1, 2, 3, 5, 7, 64, 1000, 100000}) {
        for (std::size_t capacity : {1, 3, 4096, 262144}) {
            if (cut * capacity < 3 && compressed.size() > 100000) {
                continue; // the same octets one by one both ways: covered with the others
            }
            SCOPED_TRACE("cut " + std::to_string(cut) + ", capacity " + std::to_string(capacity));
            std::unique_ptr<DeflateStream> stream = DeflateStream::Create();
            ASSERT_NE(stream, nullptr);
            std::string inflated;
            DeflateStream::Status last = DeflateStream::Status::Data;
            for (std::size_t at = 0; at < compressed.size(); at += cut) {
                ASSERT_TRUE(
                    stream->Feed(compressed.data() + at, std::min(cut, compressed.size() - at)));
                inflated += TakeAll(*stream, capacity, &last);
                ASSERT_EQ(last, DeflateStream::Status::NeedInput);
            }
            EXPECT_FALSE(stream->HasPendingOutput());
            ASSERT_EQ(inflated.size(), text.size());
            EXPECT_TRUE(inflated == text);
        }
    }
}

TEST(DeflateStreamTest, CompressesEachPieceToWhatThePeerInflatesAtOnce) {
    std::unique_ptr<DeflateStream> stream = DeflateStream::Create();
    ASSERT_NE(stream, nullptr);
    PeerDeflate peer;
    for (const std::string& piece :
         {std::string("A1 NOOP\r\n"), SampleText(2000), std::string("A3 LOGOUT\r\n"),
          std::string(70000, 'x') + "\r\n"}) {
        std::string compressed;
        ASSERT_TRUE(stream->Compress(piece.data(), piece.size(), compressed));
        // A sync flush ends every piece: the peer gets all of it from these octets alone.
        ASSERT_GE(compressed.size(), 4u);
        EXPECT_EQ(compressed.substr(compressed.size() - 4), std::string("\0\0\xff\xff", 4));
        std::string inflated;
        ASSERT_TRUE(peer.Inflate(compressed, inflated));
        EXPECT_TRUE(inflated == piece);
    }
}

TEST(DeflateStreamTest, ABrokenStreamStaysBroken) {
    PeerDeflate peer;
    const std::string good = peer.Compress("* OK fine\r\n");
    struct Case {
        const char* name;
        std::string input;
        std::string before; // what is handed out before the break
    };
    const Case cases[] = {
        {"reserved block type", std::string("\x07\x00\x00\x00", 4), ""},
        {"a stored block whose length check fails", std::string("\x00\x05\x00\x05\x00hello", 10),
         ""},
        {"garbage after good octets", good + std::string("\xff\xff\xff\xff\xff\xff", 6),
         "* OK fine\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<DeflateStream> stream = DeflateStream::Create();
        ASSERT_NE(stream, nullptr);
        ASSERT_TRUE(stream->Feed(c.input.data(), c.input.size()));
        DeflateStream::Status last = DeflateStream::Status::Data;
        EXPECT_EQ(TakeAll(*stream, 4096, &last), c.before);
        EXPECT_EQ(last, DeflateStream::Status::Broken);
        // More input changes nothing.
        stream->Feed(good.data(), good.size());
        EXPECT_EQ(TakeAll(*stream, 4096, &last), "");
        EXPECT_EQ(last, DeflateStream::Status::Broken);
    }
}

// Everything after COMPRESS's OK is compressed both ways; the server reads the client's pieces
// (each ends with a sync flush) and sends its responses compressed, in pieces of `cut` octets.
class CompressedPeer {
public:
    CompressedPeer(Peer& peer, std::size_t cut) : peer_(peer), cut_(cut) {}

    // The next whole command line, inflated; empty when the client went quiet or closed.
    std::string ReadLine() {
        for (;;) {
            const std::size_t end = text_.find("\r\n");
            if (end != std::string::npos) {
                std::string line = text_.substr(0, end + 2);
                text_.erase(0, end + 2);
                return line;
            }
            const std::string raw = peer_.ReadUntil(std::string("\0\0\xff\xff", 4));
            if (raw.empty() || !zlib_.Inflate(raw, text_)) {
                return std::string();
            }
        }
    }
    // A literal's octets after its command line.
    std::string ReadCount(std::size_t count) {
        while (text_.size() < count) {
            const std::string raw = peer_.ReadUntil(std::string("\0\0\xff\xff", 4));
            if (raw.empty() || !zlib_.Inflate(raw, text_)) {
                break;
            }
        }
        std::string octets = text_.substr(0, count);
        text_.erase(0, octets.size());
        return octets;
    }
    std::string Tag(const std::string& line) { return line.substr(0, line.find(' ')); }
    std::string Compressed(const std::string& text) { return zlib_.Compress(text); }
    void Send(const std::string& text) {
        const std::string compressed = zlib_.Compress(text);
        for (std::size_t at = 0; at < compressed.size(); at += cut_) {
            peer_.Send(compressed.substr(at, cut_));
        }
    }

private:
    Peer& peer_;
    std::size_t cut_;
    PeerDeflate zlib_;
    std::string text_;
};

const char kCapabilities[] = "IMAP4rev1 IDLE LITERAL+ COMPRESS=DEFLATE";

std::string PlainTag(Peer& peer, std::string* line = nullptr) {
    const std::string text = peer.ReadLine();
    if (line != nullptr) {
        *line = text;
    }
    return text.substr(0, text.find(' '));
}

// Greets and answers LOGIN in the clear.
void GreetAndLogin(Peer& peer, const std::string& capabilities = kCapabilities) {
    peer.Send("* OK [CAPABILITY IMAP4rev1] ready\r\n");
    const std::string tag = PlainTag(peer);
    peer.Send(tag + " OK [CAPABILITY " + capabilities + "] Logged in\r\n");
}

std::unique_ptr<ImapSession> LoggedIn(const ScriptedServer& server) {
    auto session = std::make_unique<ImapSession>();
    session->SetHost("127.0.0.1");
    session->SetPort(server.Port());
    session->SetTimeout(3);
    if (!session->Connect() || !session->Login("alice", "s3cret")) {
        return nullptr;
    }
    return session;
}

std::int32_t XAMO_CALL NoteExists(XamoSession*, std::int32_t event, std::uint32_t number,
                                  std::uintptr_t data) {
    if (event == imap::kEventExists) {
        reinterpret_cast<std::vector<std::uint32_t>*>(data)->push_back(number);
    }
    return 0;
}

std::string MessageText(std::size_t lines) {
    return "From: a@example.org\r\nSubject: big\r\n\r\n" + SampleText(lines);
}

TEST(ImapCompressTest, CommandsAndResponsesGoCompressedWhateverTheCuts) {
    const std::string message = MessageText(20000); // about 1 MB
    for (std::size_t cut : {1, 3, 7, 1000}) {
        SCOPED_TRACE("cut " + std::to_string(cut));
        std::vector<std::string> commands;
        std::string appended;
        ScriptedServer server([&](Peer& peer) {
            GreetAndLogin(peer);
            std::string line;
            const std::string tag = PlainTag(peer, &line);
            commands.push_back(line);
            // The first compressed octets come in the same packet as the OK.
            CompressedPeer z(peer, cut);
            peer.Send(tag + " OK DEFLATE active\r\n" +
                      z.Compressed("* OK compressed from here\r\n"));
            for (;;) {
                line = z.ReadLine();
                if (line.empty()) {
                    return;
                }
                commands.push_back(line);
                const std::string t = z.Tag(line);
                if (line.find(" SELECT ") != std::string::npos) {
                    z.Send("* 1 EXISTS\r\n* OK [UIDVALIDITY 9] ok\r\n" + t +
                           " OK [READ-WRITE] ok\r\n");
                } else if (line.find(" UID FETCH ") != std::string::npos) {
                    // A large literal, however many times asked.
                    z.Send("* 1 FETCH (UID 5 BODY[] {" + std::to_string(message.size()) + "}\r\n" +
                           message + ")\r\n" + t + " OK done\r\n");
                } else if (line.find(" APPEND ") != std::string::npos) {
                    const std::size_t open = line.rfind('{');
                    appended = z.ReadCount(std::stoul(line.substr(open + 1)));
                    z.ReadLine();
                    z.Send(t + " OK appended\r\n");
                } else if (line.find(" IDLE") != std::string::npos) {
                    z.Send("+ idling\r\n* 2 EXISTS\r\n");
                    z.ReadLine(); // DONE
                    z.Send(t + " OK idle done\r\n");
                } else if (line.find(" LOGOUT") != std::string::npos) {
                    z.Send("* BYE bye\r\n" + t + " OK bye\r\n");
                    return;
                } else {
                    z.Send(t + " OK done\r\n");
                }
            }
        });
        std::unique_ptr<ImapSession> session = LoggedIn(server);
        ASSERT_NE(session, nullptr);
        EXPECT_FALSE(session->IsCompressed());
        ASSERT_TRUE(session->Compress()) << static_cast<int>(session->LastError());
        EXPECT_TRUE(session->IsCompressed());
        // Once on, asking again sends nothing.
        EXPECT_TRUE(session->Compress());
        ImapFolderStatus status;
        ASSERT_TRUE(session->Select("INBOX", false, status));
        EXPECT_EQ(status.uid_validity, 9u);
        SharedText text;
        ASSERT_TRUE(session->FetchMessage(5, false, false, text));
        EXPECT_TRUE(text.View() == message);
        std::string path;
        platform::TemporaryDirectory(path);
        path += "xamo_compress_" + std::to_string(platform::PerformanceCounter()) + ".eml";
        std::remove(path.c_str());
        ASSERT_TRUE(session->SaveMessage(5, path.c_str(), true, nullptr, 0));
        std::string saved;
        ASSERT_TRUE(platform::ReadWholeFile(path.c_str(), saved));
        std::remove(path.c_str());
        EXPECT_TRUE(saved == message);
        ASSERT_TRUE(session->Append("INBOX", message, 0, false));
        std::vector<std::uint32_t> events;
        ASSERT_TRUE(session->Idle(3, NoteExists, reinterpret_cast<std::uintptr_t>(&events)));
        EXPECT_EQ(events, std::vector<std::uint32_t>{2});
        EXPECT_TRUE(session->Disconnect());
        server.Finish();
        EXPECT_TRUE(appended == message);
        ASSERT_GE(commands.size(), 7u);
        EXPECT_EQ(commands[0].substr(commands[0].find(' ')), " COMPRESS DEFLATE\r\n");
        EXPECT_EQ(commands.back().substr(commands.back().find(' ')), " LOGOUT\r\n");
    }
}

TEST(ImapCompressTest, ARefusalLeavesTheSessionUncompressedAndWorking) {
    struct Case {
        const char* completion;
        EmailResult error;
    };
    const Case cases[] = {
        {"NO [COMPRESSIONACTIVE] already on", EmailResult::ImapNo},
        {"BAD not now", EmailResult::ImapBad},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.completion);
        std::string after;
        ScriptedServer server([&](Peer& peer) {
            GreetAndLogin(peer);
            std::string tag = PlainTag(peer);
            peer.Send(tag + " " + c.completion + "\r\n");
            std::string line;
            tag = PlainTag(peer, &line);
            after = line;
            peer.Send(tag + " OK still plain\r\n");
            peer.ReadToClose();
        });
        std::unique_ptr<ImapSession> session = LoggedIn(server);
        ASSERT_NE(session, nullptr);
        EXPECT_FALSE(session->Compress());
        EXPECT_EQ(session->LastError(), c.error);
        EXPECT_TRUE(session->IsConnected());
        EXPECT_FALSE(session->IsCompressed());
        EXPECT_TRUE(session->Noop());
        session.reset();
        server.Finish();
        EXPECT_EQ(after.substr(after.find(' ')), " NOOP\r\n");
    }
}

TEST(ImapCompressTest, NothingIsSentBeforeLoginOrWhenTheServerDoesNotOfferIt) {
    std::string sent;
    ScriptedServer server([&](Peer& peer) {
        peer.Send("* OK [CAPABILITY IMAP4rev1 COMPRESS=DEFLATE] ready\r\n");
        std::string tag = PlainTag(peer);
        peer.Send(tag + " OK [CAPABILITY IMAP4rev1 IDLE] Logged in\r\n");
        sent = peer.ReadToClose();
    });
    auto session = std::make_unique<ImapSession>();
    session->SetHost("127.0.0.1");
    session->SetPort(server.Port());
    session->SetTimeout(3);
    ASSERT_TRUE(session->Connect());
    EXPECT_FALSE(session->Compress());
    EXPECT_EQ(session->LastError(), EmailResult::OperationFailed);
    ASSERT_TRUE(session->Login("alice", "s3cret"));
    // The capabilities after login no longer name it.
    EXPECT_FALSE(session->Compress());
    EXPECT_EQ(session->LastError(), EmailResult::OperationFailed);
    session.reset();
    server.Finish();
    EXPECT_EQ(sent.find("COMPRESS"), std::string::npos) << sent;
}

TEST(ImapCompressTest, AStreamThatDoesNotInflateClosesTheConnection) {
    struct Case {
        const char* name;
        std::string after_ok; // what follows the OK, in place of a compressed stream
    };
    const Case cases[] = {
        {"plain text", "* 1 EXISTS\r\n"},
        {"a reserved block type", std::string("\x07\xff\xff\xff\xff", 5)},
        {"a stored block whose length check fails", std::string("\x00\x05\x00\x05\x00hello", 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server([&](Peer& peer) {
            GreetAndLogin(peer);
            const std::string tag = PlainTag(peer);
            peer.Send(tag + " OK DEFLATE active\r\n");
            CompressedPeer z(peer, 1000);
            z.ReadLine(); // the NOOP
            peer.Send(c.after_ok);
            peer.ReadToClose();
        });
        std::unique_ptr<ImapSession> session = LoggedIn(server);
        ASSERT_NE(session, nullptr);
        ASSERT_TRUE(session->Compress());
        const long long ms = test::MillisecondsOf([&] { EXPECT_FALSE(session->Noop()); });
        EXPECT_EQ(session->LastError(), EmailResult::UnexpectedReply);
        EXPECT_FALSE(session->IsConnected());
        EXPECT_LT(ms, 2000); // at once, not after the time-out
        session.reset();
        server.Finish();
    }
}

} // namespace
} // namespace xamo
