// Feeds arbitrary octets to the DKIM readers: the message cutter, both canonical forms, the tag
// lists of signature fields and key records, and a whole verification with a lookup that
// answers with a record cut from the input. No crash, no read past the input, the canonical
// forms keep their invariants, and the body canonicalized piece by piece (cut where the input's
// own octets say) is the body canonicalized whole.
#include "codec/dkim_body_canonicalizer.h"
#include "codec/dkim_canonical.h"
#include "codec/dkim_key_record.h"
#include "codec/dkim_signature_field.h"
#include "codec/raw_header_block.h"
#include "parse/dkim_verifier.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace xamo;

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = text.find('\x01');
    const std::string message = text.substr(0, cut);
    const std::string record = cut == std::string::npos ? std::string() : text.substr(cut + 1);

    for (DkimCanonicalization form :
         {DkimCanonicalization::Simple, DkimCanonicalization::Relaxed}) {
        const std::string body = CanonicalDkimBody(message, form);
        Check(body.empty() || body.size() >= 2);
        Check(body.empty() || body.compare(body.size() - 2, 2, "\r\n") == 0);
        Check(CanonicalDkimBody(body, form) == body); // canonical forms are fixed points
        DkimBodyCanonicalizer pieces(form);
        std::string joined;
        for (std::size_t at = 0; at < message.size();) {
            const std::size_t step = 1 + static_cast<unsigned char>(message[at]) % 7;
            const std::size_t take = step < message.size() - at ? step : message.size() - at;
            pieces.Add(std::string_view(message).substr(at, take), joined);
            at += take;
        }
        pieces.Finish(joined);
        Check(joined == body && pieces.Length() == body.size());
        const std::string field = CanonicalDkimHeader(message, form);
        Check(field.size() >= 2 && field.compare(field.size() - 2, 2, "\r\n") == 0);
    }
    DkimSignatureField field;
    std::string reason;
    if (ParseDkimSignatureField(message, field, reason)) {
        Check(field.b_value_start <= field.b_value_end && field.b_value_end <= message.size());
        Check(WithoutSignatureValue(message, field).size() <= message.size());
    }
    DkimKeyRecord key;
    ParseDkimKeyRecord(record, key, reason);
    const RawMessage raw = SplitRawMessage(message);
    for (const RawHeaderField& header : raw.fields) {
        Check(header.text.data() >= message.data() &&
              header.text.data() + header.text.size() <= message.data() + message.size());
    }
    VerifyDkim(
        message,
        [&](const std::string&, std::string& out) {
            out = record;
            return KeyLookupResult::Found;
        },
        1800000000);
    return 0;
}
