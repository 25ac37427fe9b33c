// Loading and decoding received mail: a 64 MB message with four large base64 attachments is
// loaded from a file and every attachment is decoded to a file of its own, through the exported
// functions; and a message of 2,000 small parts under 5,000 header fields is parsed in memory.
#include "bench_data.h"
#include "codec/base64.h"
#include "core/field_text.h"
#include "parse/parsed_message.h"
#include "platform/platform.h"

#include "xamoemail.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

constexpr int kAttachments = 4;
constexpr std::size_t kAttachmentOctets = 11'750'000; // about 64 MB of message text in all

std::string TempDirectory() {
    std::string dir;
    xamo::platform::TemporaryDirectory(dir);
    return dir;
}

// The big message, written once to a temporary file; its path and size.
struct BigMessage {
    std::string path;
    std::size_t size = 0;
};

// The same text with every CR LF written as a bare LF (as saved on Linux and macOS).
std::string WithBareLf(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            out += text[i];
        }
    }
    return out;
}

const BigMessage& BigMessageFile(bool bare_lf = false) {
    static const BigMessage crlf_message = [] {
        BigMessage result;
        result.path = TempDirectory() + "xamo_bench_big_message.eml";
        std::string text = "From: Sender <sender@example.com>\r\nTo: you@example.com\r\n"
                           "Subject: big attachments\r\nMIME-Version: 1.0\r\n"
                           "Content-Type: multipart/mixed; boundary=\"=_big_boundary\"\r\n\r\n"
                           "--=_big_boundary\r\nContent-Type: text/plain\r\n\r\nSee attached.\r\n";
        const std::string& octets = xamo::bench::RandomOctets(kAttachmentOctets * kAttachments);
        for (int i = 0; i < kAttachments; ++i) {
            xamo::FieldText encoded;
            xamo::EncodeBase64(encoded, octets.data() + i * kAttachmentOctets, kAttachmentOctets,
                               false);
            text += "--=_big_boundary\r\nContent-Type: application/octet-stream\r\n"
                    "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; "
                    "filename=\"part" +
                    std::to_string(i) + ".bin\"\r\n\r\n";
            text += encoded.View();
            text += "\r\n";
        }
        text += "--=_big_boundary--\r\n";
        xamo::platform::File file;
        file.Open(result.path.c_str(), xamo::platform::File::Mode::CreateAlways);
        file.Write(text.data(), text.size());
        file.Close();
        result.size = text.size();
        return result;
    }();
    if (!bare_lf) {
        return crlf_message;
    }
    static const BigMessage lf_message = [] {
        BigMessage result;
        result.path = TempDirectory() + "xamo_bench_big_message_lf.eml";
        std::string text;
        xamo::platform::ReadWholeFile(crlf_message.path.c_str(), text);
        text = WithBareLf(text);
        xamo::platform::File file;
        file.Open(result.path.c_str(), xamo::platform::File::Mode::CreateAlways);
        file.Write(text.data(), text.size());
        file.Close();
        result.size = text.size();
        return result;
    }();
    return lf_message;
}

void LoadAndDecodeAttachments64MB(benchmark::State& state) {
    const BigMessage& big = BigMessageFile();
    const std::string out_dir = TempDirectory();
    for (auto _ : state) {
        XamoMessageHandle* message = nullptr;
        if (Xamo_EmailLoadMessage(&message, big.path.c_str()) != XAMO_SUCCESS) {
            state.SkipWithError("load failed");
            break;
        }
        std::int32_t count = 0;
        Xamo_EmailGetAttachmentsCount(message, &count);
        for (std::int32_t i = 0; i < count; ++i) {
            XamoMessageHandle* attachment = nullptr;
            Xamo_EmailGetAttachment(message, &attachment, i);
            std::string path = out_dir + "xamo_bench_attachment_" + std::to_string(i) + ".bin";
            if (Xamo_EmailSaveAttachment(attachment, path.c_str(), XAMO_SAVE_OVERWRITE) !=
                XAMO_SUCCESS) {
                state.SkipWithError("save failed");
            }
            Xamo_EmailFreeMessage(&attachment);
        }
        Xamo_EmailFreeMessage(&message);
    }
    for (int i = 0; i < kAttachments; ++i) {
        xamo::platform::RemoveFile(
            (out_dir + "xamo_bench_attachment_" + std::to_string(i) + ".bin").c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * big.size));
}

void LoadOnly64MB(benchmark::State& state) {
    const BigMessage& big = BigMessageFile(state.range(0) != 0);
    for (auto _ : state) {
        XamoMessageHandle* message = nullptr;
        Xamo_EmailLoadMessage(&message, big.path.c_str());
        std::int32_t count = 0;
        Xamo_EmailGetMimeEntitiesCount(message, &count);
        benchmark::DoNotOptimize(count);
        Xamo_EmailFreeMessage(&message);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * big.size));
}

// 5,000 header fields and 2,000 small parts, parsed from memory (with CR LF or bare LF lines).
void Parse2000Parts5000Fields(benchmark::State& state) {
    static const std::string crlf_text = [] {
        std::string out;
        for (int i = 0; i < 5000; ++i) {
            out += "X-Field-" + std::to_string(i % 700) + ": value " + std::to_string(i) + "\r\n";
        }
        out += "Content-Type: multipart/mixed; boundary=b\r\n\r\n";
        for (int i = 0; i < 2000; ++i) {
            out +=
                "--b\r\nContent-Type: text/plain\r\n\r\nsmall part " + std::to_string(i) + "\r\n";
        }
        return out + "--b--\r\n";
    }();
    static const std::string lf_text = WithBareLf(crlf_text);
    const std::string& text = state.range(0) != 0 ? lf_text : crlf_text;
    const xamo::SharedText shared(text);
    for (auto _ : state) {
        xamo::ParsedMessage message;
        message.SetRawText(shared);
        message.Parse(true);
        benchmark::DoNotOptimize(message.EntityCount());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

} // namespace

BENCHMARK(LoadAndDecodeAttachments64MB)->Unit(benchmark::kMillisecond)->MinTime(2.0);
// Argument 1: the lines end in a bare LF.
BENCHMARK(LoadOnly64MB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(Parse2000Parts5000Fields)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
