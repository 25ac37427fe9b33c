#include "codec/dkim_signature_field.h"

#include "codec/dkim_tag_list.h"
#include "core/header_field.h"

namespace xamo {

namespace {

bool ReadNumber(std::string_view text, std::uint64_t& number) {
    // At most 76 bits may be written; anything above what fits is refused as unusable.
    if (text.empty() || text.size() > 19) {
        return false;
    }
    number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        number = number * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return true;
}

bool ReadForm(std::string_view name, DkimCanonicalization& form) {
    if (name == "simple") {
        form = DkimCanonicalization::Simple;
        return true;
    }
    if (name == "relaxed") {
        form = DkimCanonicalization::Relaxed;
        return true;
    }
    return false;
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

} // namespace

bool DecodeDkimBase64(std::string_view text, std::string& out) {
    const std::string clean = WithoutWhitespace(text);
    if (clean.size() % 4 != 0) {
        return false;
    }
    std::size_t pads = 0;
    for (std::size_t i = 0; i < clean.size(); ++i) {
        if (clean[i] == '=') {
            if (i + 2 < clean.size()) {
                return false;
            }
            ++pads;
        } else if (pads > 0 || Base64Value(clean[i]) < 0) {
            return false;
        }
    }
    out.clear();
    out.reserve(clean.size() / 4 * 3);
    for (std::size_t i = 0; i < clean.size(); i += 4) {
        const int a = Base64Value(clean[i]);
        const int b = Base64Value(clean[i + 1]);
        const int c = clean[i + 2] == '=' ? 0 : Base64Value(clean[i + 2]);
        const int d = clean[i + 3] == '=' ? 0 : Base64Value(clean[i + 3]);
        if (a < 0 || b < 0) {
            return false;
        }
        const unsigned group = (static_cast<unsigned>(a) << 18) | (static_cast<unsigned>(b) << 12) |
                               (static_cast<unsigned>(c) << 6) | static_cast<unsigned>(d);
        out += static_cast<char>((group >> 16) & 0xFF);
        if (clean[i + 2] != '=') {
            out += static_cast<char>((group >> 8) & 0xFF);
        }
        if (clean[i + 3] != '=') {
            out += static_cast<char>(group & 0xFF);
        }
    }
    return true;
}

bool IsSameOrSubdomain(std::string_view name, std::string_view domain) noexcept {
    if (domain.empty() || name.size() < domain.size()) {
        return false;
    }
    const std::string_view tail = name.substr(name.size() - domain.size());
    for (std::size_t i = 0; i < tail.size(); ++i) {
        if (Lower(tail[i]) != Lower(domain[i])) {
            return false;
        }
    }
    return name.size() == domain.size() || name[name.size() - domain.size() - 1] == '.';
}

bool ParseDkimSignatureField(std::string_view value, DkimSignatureField& field,
                             std::string& reason) {
    field = DkimSignatureField();
    std::vector<DkimTag> tags;
    if (!ParseDkimTagList(value, tags)) {
        reason = "malformed tag list";
        return false;
    }
    const char* const required[] = {"v", "a", "b", "bh", "d", "h", "s"};
    for (const char* name : required) {
        if (FindDkimTag(tags, name) == nullptr) {
            reason = std::string("missing ") + name + "= tag";
            return false;
        }
    }
    if (FindDkimTag(tags, "v")->value != "1") {
        reason = "unsupported version";
        return false;
    }
    field.algorithm = FindDkimTag(tags, "a")->value;
    const DkimTag* b = FindDkimTag(tags, "b");
    field.b_value_start = b->value_start;
    field.b_value_end = b->value_end;
    if (!DecodeDkimBase64(b->value, field.signature) || field.signature.empty()) {
        reason = "malformed b= tag";
        return false;
    }
    if (!DecodeDkimBase64(FindDkimTag(tags, "bh")->value, field.body_hash) ||
        field.body_hash.empty()) {
        reason = "malformed bh= tag";
        return false;
    }
    field.domain = FindDkimTag(tags, "d")->value;
    field.selector = FindDkimTag(tags, "s")->value;
    if (field.domain.empty() || field.selector.empty()) {
        reason = "empty d= or s= tag";
        return false;
    }
    bool from_signed = false;
    for (std::string& name : SplitDkimList(FindDkimTag(tags, "h")->value)) {
        if (name.empty()) {
            reason = "malformed h= tag";
            return false;
        }
        from_signed = from_signed || NamesEqual(name, "From");
        field.signed_headers.push_back(std::move(name));
    }
    if (!from_signed) {
        reason = "From field not signed";
        return false;
    }
    if (const DkimTag* c = FindDkimTag(tags, "c")) {
        const std::size_t slash = c->value.find('/');
        const std::string_view text(c->value);
        if (!ReadForm(text.substr(0, slash), field.header_form) ||
            (slash != std::string_view::npos &&
             !ReadForm(text.substr(slash + 1), field.body_form))) {
            reason = "unknown canonicalization";
            return false;
        }
    }
    if (const DkimTag* q = FindDkimTag(tags, "q")) {
        bool dns = false;
        for (const std::string& method : SplitDkimList(q->value)) {
            dns = dns || method == "dns/txt";
        }
        if (!dns) {
            reason = "unsupported query method";
            return false;
        }
    }
    if (const DkimTag* i = FindDkimTag(tags, "i")) {
        const std::size_t at = i->value.rfind('@');
        if (at == std::string::npos ||
            !IsSameOrSubdomain(std::string_view(i->value).substr(at + 1), field.domain)) {
            reason = "i= not within d=";
            return false;
        }
        field.identity = i->value;
    } else {
        field.identity = "@" + field.domain;
    }
    std::uint64_t number = 0;
    if (const DkimTag* l = FindDkimTag(tags, "l")) {
        if (!ReadNumber(l->value, number)) {
            reason = "malformed l= tag";
            return false;
        }
        field.has_length = true;
        field.length = number;
    }
    if (const DkimTag* t = FindDkimTag(tags, "t")) {
        if (!ReadNumber(t->value, number) || number > static_cast<std::uint64_t>(INT64_MAX)) {
            reason = "malformed t= tag";
            return false;
        }
        field.has_timestamp = true;
        field.timestamp = static_cast<std::int64_t>(number);
    }
    if (const DkimTag* x = FindDkimTag(tags, "x")) {
        if (!ReadNumber(x->value, number) || number > static_cast<std::uint64_t>(INT64_MAX)) {
            reason = "malformed x= tag";
            return false;
        }
        field.has_expiry = true;
        field.expiry = static_cast<std::int64_t>(number);
        if (field.has_timestamp && field.expiry < field.timestamp) {
            reason = "x= before t=";
            return false;
        }
    }
    return true;
}

std::string WithoutSignatureValue(std::string_view value, const DkimSignatureField& field) {
    std::string out(value.substr(0, field.b_value_start));
    out.append(value.substr(field.b_value_end));
    return out;
}

} // namespace xamo
