#include "codec/dkim_key_record.h"

#include "codec/dkim_signature_field.h"
#include "codec/dkim_tag_list.h"

namespace xamo {

bool DkimKeyRecord::AllowsHash(std::string_view hash) const noexcept {
    if (hashes.empty()) {
        return true;
    }
    for (const std::string& allowed : hashes) {
        if (allowed == hash) {
            return true;
        }
    }
    return false;
}

bool DkimKeyRecord::AllowsEmail() const noexcept {
    for (const std::string& service : services) {
        if (service == "*" || service == "email") {
            return true;
        }
    }
    return false;
}

bool ParseDkimKeyRecord(std::string_view text, DkimKeyRecord& record, std::string& reason) {
    record = DkimKeyRecord();
    std::vector<DkimTag> tags;
    if (!ParseDkimTagList(text, tags)) {
        reason = "malformed key record";
        return false;
    }
    if (const DkimTag* v = FindDkimTag(tags, "v")) {
        if (v != &tags.front() || v->value != "DKIM1") {
            reason = "unsupported key record version";
            return false;
        }
    }
    const DkimTag* p = FindDkimTag(tags, "p");
    if (p == nullptr) {
        reason = "key record without p= tag";
        return false;
    }
    if (!DecodeDkimBase64(p->value, record.public_key)) {
        reason = "malformed p= tag";
        return false;
    }
    if (const DkimTag* h = FindDkimTag(tags, "h")) {
        record.hashes = SplitDkimList(h->value);
    }
    if (const DkimTag* k = FindDkimTag(tags, "k")) {
        record.key_type = k->value;
    }
    if (const DkimTag* s = FindDkimTag(tags, "s")) {
        record.services = SplitDkimList(s->value);
    } else {
        record.services.emplace_back("*");
    }
    if (const DkimTag* t = FindDkimTag(tags, "t")) {
        for (const std::string& flag : SplitDkimList(t->value)) {
            record.testing = record.testing || flag == "y";
            record.strict_identity = record.strict_identity || flag == "s";
        }
    }
    return true;
}

} // namespace xamo
