// AuthMechanismSet: a set of login mechanisms, as the bits a caller allows or as what a server
// offers (read from its list of SASL names), and the order in which a login tries them:
// SCRAM-SHA-256, OAUTHBEARER, XOAUTH2, CRAM-MD5, PLAIN, LOGIN.
#pragma once

#include "net/sasl_mechanism.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace xamo {

class AuthMechanismSet {
public:
    // Every bit that names a mechanism.
    static constexpr std::uint32_t kAllBits = 63;
    static constexpr std::size_t kCount = 6;
    // Strongest first.
    static const AuthMechanism kPreference[kCount];

    constexpr AuthMechanismSet() noexcept = default;
    // The caller checks IsValid first; other bits are dropped.
    explicit constexpr AuthMechanismSet(std::uint32_t bits) noexcept : bits_(bits & kAllBits) {}

    static constexpr bool IsValid(std::uint32_t bits) noexcept { return (bits & ~kAllBits) == 0; }
    // The SASL name of a mechanism.
    static const char* NameOf(AuthMechanism mechanism) noexcept;

    void Add(AuthMechanism mechanism) noexcept { bits_ |= Bit(mechanism); }
    // Adds every mechanism named in a list separated by spaces (letter case does not matter);
    // names of other mechanisms are passed over.
    void AddNames(std::string_view names) noexcept;
    bool Has(AuthMechanism mechanism) const noexcept { return (bits_ & Bit(mechanism)) != 0; }
    bool IsEmpty() const noexcept { return bits_ == 0; }
    std::uint32_t Bits() const noexcept { return bits_; }
    AuthMechanismSet Both(AuthMechanismSet other) const noexcept {
        return AuthMechanismSet(bits_ & other.bits_);
    }

private:
    static constexpr std::uint32_t Bit(AuthMechanism mechanism) noexcept {
        return static_cast<std::uint32_t>(mechanism);
    }

    std::uint32_t bits_ = 0;
};

} // namespace xamo
