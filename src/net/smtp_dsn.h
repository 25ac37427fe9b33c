// SmtpDsn: what a sender asks of delivery status notifications (RFC 3461) and the parameters
// that carry it: RET= (the whole message or its headers in a failure report) and ENVID= (an
// envelope identifier the reports quote back) on MAIL FROM, NOTIFY= (on success, failure, delay,
// or never) and ORCPT= (the recipient as the sender named it) on each RCPT TO. ENVID and ORCPT
// are xtext. Nothing asked makes no parameters at all.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace xamo {

class SmtpDsn {
public:
    // NOTIFY bits: any of the first three, or Never alone; 0 leaves it to the server.
    static constexpr std::uint32_t kNotifySuccess = 1;
    static constexpr std::uint32_t kNotifyFailure = 2;
    static constexpr std::uint32_t kNotifyDelay = 4;
    static constexpr std::uint32_t kNotifyNever = 8;
    // What a failure report returns; Unset leaves it to the server.
    enum class Return : std::int32_t { Unset = 0, Full = 1, Headers = 2 };
    // The longest envelope identifier, in characters before encoding.
    static constexpr std::size_t kMaxEnvelopeId = 100;

    static bool IsValidNotify(std::uint32_t notify) noexcept;
    static bool IsValidReturn(std::int32_t ret) noexcept;
    // Null or empty (none), or 1 to 100 printable US-ASCII characters (space to "~").
    static bool IsValidEnvelopeId(const char* envid) noexcept;

    // Replaces the request with checked values; throws std::bad_alloc when the identifier cannot
    // be copied, leaving the request as it was.
    void Set(std::uint32_t notify, Return ret, const char* envid);
    // Whether anything is asked, so that the parameters go on the envelope.
    bool IsRequested() const noexcept {
        return notify_ != 0 || ret_ != Return::Unset || !envelope_id_.empty();
    }

    // Appends " RET=..." and " ENVID=..." as asked; throws std::bad_alloc.
    void AppendMailParameters(std::string& parameters) const;
    // Appends " NOTIFY=..." as asked and, when anything is asked, " ORCPT=rfc822;" with the
    // address in xtext. An address with octets of 128 or more is no RFC 822 address and gets no
    // ORCPT. Throws std::bad_alloc.
    void AppendRecipientParameters(std::string_view address, std::string& parameters) const;

private:
    std::uint32_t notify_ = 0;
    Return ret_ = Return::Unset;
    std::string envelope_id_;
};

} // namespace xamo
