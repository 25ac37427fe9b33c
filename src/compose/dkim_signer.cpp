#include "compose/dkim_signer.h"

#include "codec/base64.h"
#include "codec/dkim_tag_list.h"
#include "core/field_text.h"
#include "core/header_field.h"
#include "platform/crypto.h"
#include "platform/platform.h"

#include <algorithm>
#include <new>

namespace xamo {

namespace {

// The fields signed by default, each as often as it appears; From once more.
const char* const kDefaultHeaders[] = {"From",         "To",           "Cc",
                                       "Subject",      "Date",         "Message-ID",
                                       "Reply-To",     "In-Reply-To",  "References",
                                       "MIME-Version", "Content-Type", "Content-Transfer-Encoding"};

bool IsDnsLabelText(std::string_view text) {
    if (text.empty() || text.size() > 253 || text.front() == '.' || text.back() == '.') {
        return false;
    }
    for (char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
        if (!ok) {
            return false;
        }
    }
    return text.find("..") == std::string_view::npos;
}

bool IsFieldName(std::string_view name) {
    if (name.empty()) {
        return false;
    }
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x21 || u > 0x7E || c == ':') {
            return false;
        }
    }
    return true;
}

std::string Base64(const std::string& octets) {
    FieldText text;
    if (!EncodeBase64(text, octets.data(), octets.size(), true)) {
        throw std::bad_alloc();
    }
    return std::string(text.Chars() == nullptr ? "" : text.Chars());
}

// Appends `tag` to the field, starting a new folded line when the line would pass 76 octets.
// With `joined`, the text follows the last one directly when it fits.
void AppendTag(std::string& field, std::size_t& line, const std::string& tag, bool joined = false) {
    if (line + tag.size() + 2 > 76) {
        field += "\r\n\t";
        line = 1;
    } else if (!joined) {
        field += ' ';
        ++line;
    }
    field += tag;
    line += tag.size();
}

} // namespace

EmailResult DkimSigner::Create(std::string_view domain, std::string_view selector,
                               const char* key_path) {
    if (!IsDnsLabelText(domain) || !IsDnsLabelText(selector) || key_path == nullptr) {
        return EmailResult::InvalidParameter;
    }
    std::string pem;
    if (!platform::ReadWholeFile(key_path, pem)) {
        return EmailResult::FileReadFailed;
    }
    platform::SigningKey key;
    const platform::KeyReadResult read = key.Read(pem);
    std::fill(pem.begin(), pem.end(), '\0');
    switch (read) {
    case platform::KeyReadResult::Ok:
        break;
    case platform::KeyReadResult::Malformed:
        return EmailResult::InvalidParameter;
    case platform::KeyReadResult::Unsupported:
        return EmailResult::AlgorithmUnsupported;
    case platform::KeyReadResult::NoMemory:
        return EmailResult::NoMemory;
    }
    if (key.Algorithm() == platform::SignatureAlgorithm::RsaSha256 && key.Bits() < 1024) {
        return EmailResult::AlgorithmUnsupported;
    }
    key_ = std::move(key);
    domain_.assign(domain);
    selector_.assign(selector);
    return EmailResult::Success;
}

bool DkimSigner::SetHeaders(std::string_view names) {
    std::vector<std::string> list;
    if (!WithoutWhitespace(names).empty()) {
        list = SplitDkimList(names);
        bool from = false;
        for (const std::string& name : list) {
            if (!IsFieldName(name)) {
                return false;
            }
            from = from || NamesEqual(name, "From");
        }
        if (!from) {
            return false;
        }
    }
    headers_ = std::move(list);
    return true;
}

std::vector<std::string> DkimSigner::NamesFor(const RawMessage& message) const {
    if (!headers_.empty()) {
        return headers_;
    }
    std::vector<std::string> names;
    for (const char* name : kDefaultHeaders) {
        std::size_t count = 0;
        for (const RawHeaderField& field : message.fields) {
            if (NamesEqual(field.name, name)) {
                ++count;
            }
        }
        if (NamesEqual(name, "From")) {
            ++count;
        }
        for (; count > 0; --count) {
            names.emplace_back(name);
        }
    }
    return names;
}

EmailResult DkimSigner::Sign(std::string_view message, std::int64_t now, std::string& field) const {
    if (!key_.Loaded()) {
        return EmailResult::InvalidHandle;
    }
    try {
        const RawMessage raw = SplitRawMessage(message);
        DkimBodyDigest body;
        {
            const std::string canonical = CanonicalDkimBody(raw.body, body_form_);
            if (!platform::Sha256(canonical.data(), canonical.size(), body.digest)) {
                return EmailResult::OperationFailed;
            }
            body.length = canonical.size();
        }
        return SignFields(raw, body, now, field);
    } catch (const std::bad_alloc&) {
        return EmailResult::NoMemory;
    }
}

EmailResult DkimSigner::SignHeader(std::string_view header, const DkimBodyDigest& body,
                                   std::int64_t now, std::string& field) const {
    if (!key_.Loaded()) {
        return EmailResult::InvalidHandle;
    }
    try {
        return SignFields(SplitRawMessage(header), body, now, field);
    } catch (const std::bad_alloc&) {
        return EmailResult::NoMemory;
    }
}

EmailResult DkimSigner::SignFields(const RawMessage& raw, const DkimBodyDigest& body,
                                   std::int64_t now, std::string& field) const {
    const std::vector<std::string> names = NamesFor(raw);
    std::uint8_t digest[platform::kSha256Size];
    const bool ed25519 = key_.Algorithm() == platform::SignatureAlgorithm::Ed25519;
    const auto form = [](DkimCanonicalization f) {
        return f == DkimCanonicalization::Relaxed ? "relaxed" : "simple";
    };
    std::string out = "DKIM-Signature: v=1;";
    std::size_t line = out.size();
    AppendTag(out, line, std::string("a=") + (ed25519 ? "ed25519-sha256;" : "rsa-sha256;"));
    AppendTag(out, line, std::string("c=") + form(header_form_) + "/" + form(body_form_) + ";");
    AppendTag(out, line, "d=" + domain_ + ";");
    AppendTag(out, line, "s=" + selector_ + ";");
    AppendTag(out, line, "t=" + std::to_string(timestamp_ > 0 ? timestamp_ : now) + ";");
    if (expiry_ > 0) {
        AppendTag(out, line, "x=" + std::to_string(expiry_) + ";");
    }
    if (write_length_) {
        AppendTag(out, line, "l=" + std::to_string(body.length) + ";");
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string name = (i == 0 ? "h=" : "") + names[i];
        name += i + 1 < names.size() ? ":" : ";";
        AppendTag(out, line, name, i > 0);
    }
    AppendTag(
        out, line,
        "bh=" +
            Base64(std::string(reinterpret_cast<const char*>(body.digest), platform::kSha256Size)) +
            ";");
    AppendTag(out, line, "b=");

    std::string data = CanonicalDkimHeaders(raw.fields, names, header_form_);
    std::string self = CanonicalDkimHeader(out, header_form_);
    self.resize(self.size() - 2);
    data += self;
    if (!platform::Sha256(data.data(), data.size(), digest)) {
        return EmailResult::OperationFailed;
    }
    std::string signature;
    if (!key_.SignDigest(digest, signature)) {
        return EmailResult::OperationFailed;
    }
    const std::string b = Base64(signature);
    for (std::size_t i = 0; i < b.size();) {
        const std::size_t room = line < 76 ? 76 - line : 0;
        if (room < 8) {
            out += "\r\n\t";
            line = 1;
            continue;
        }
        const std::size_t take = std::min(room, b.size() - i);
        out.append(b, i, take);
        line += take;
        i += take;
    }
    out += "\r\n";
    field = std::move(out);
    return EmailResult::Success;
}

} // namespace xamo
