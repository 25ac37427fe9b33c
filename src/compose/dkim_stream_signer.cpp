#include "compose/dkim_stream_signer.h"

#include <new>

namespace xamo {

bool DkimStreamSigner::AddBody(std::string_view piece) {
    if (bodies_.empty()) {
        for (const auto& signer : signers_) {
            bool known = false;
            for (const BodyHash& body : bodies_) {
                known = known || body.form == signer->BodyForm();
            }
            if (!known) {
                bodies_.emplace_back(signer->BodyForm());
            }
        }
    }
    for (BodyHash& body : bodies_) {
        canonical_.clear();
        body.canonicalizer.Add(piece, canonical_);
        if (!body.hash.Update(canonical_.data(), canonical_.size())) {
            return Fail(EmailResult::OperationFailed);
        }
    }
    return true;
}

bool DkimStreamSigner::Add(std::string_view piece) noexcept {
    try {
        if (in_body_) {
            return AddBody(piece);
        }
        // The header runs to the first empty line: a CR LF at the very start, or CR LF CR LF.
        const std::size_t from = header_.size() > 3 ? header_.size() - 3 : 0;
        header_.append(piece);
        std::size_t end = std::string::npos;
        if (header_.compare(0, 2, "\r\n") == 0) {
            end = 2;
        } else {
            const std::size_t blank = header_.find("\r\n\r\n", from);
            if (blank != std::string::npos) {
                end = blank + 4;
            }
        }
        if (end == std::string::npos) {
            return true;
        }
        in_body_ = true;
        const bool ok = AddBody(std::string_view(header_).substr(end));
        header_.resize(end);
        return ok;
    } catch (const std::bad_alloc&) {
        return Fail(EmailResult::NoMemory);
    }
}

bool DkimStreamSigner::Finish(std::int64_t now, std::string& fields) noexcept {
    try {
        if (!in_body_ && !AddBody(std::string_view())) {
            return false;
        }
        std::vector<DkimBodyDigest> digests(bodies_.size());
        for (std::size_t i = 0; i < bodies_.size(); ++i) {
            canonical_.clear();
            bodies_[i].canonicalizer.Finish(canonical_);
            if (!bodies_[i].hash.Update(canonical_.data(), canonical_.size()) ||
                !bodies_[i].hash.Finish(digests[i].digest)) {
                return Fail(EmailResult::OperationFailed);
            }
            digests[i].length = bodies_[i].canonicalizer.Length();
        }
        std::string out;
        for (const auto& signer : signers_) {
            std::size_t i = 0;
            while (bodies_[i].form != signer->BodyForm()) {
                ++i;
            }
            std::string field;
            const EmailResult result = signer->SignHeader(header_, digests[i], now, field);
            if (result != EmailResult::Success) {
                return Fail(result);
            }
            out += field;
        }
        fields = std::move(out);
        return true;
    } catch (const std::bad_alloc&) {
        return Fail(EmailResult::NoMemory);
    }
}

} // namespace xamo
