// Public-key signatures over CNG (bcrypt.dll), with PEM and DER keys decoded by crypt32. CNG has
// no Ed25519: such keys are reported as unsupported.
#include "platform/signature.h"

#include <windows.h>

#include <bcrypt.h>
#include <wincrypt.h>

#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace xamo::platform {

struct SigningKey::State {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_KEY_HANDLE key = nullptr;
    ~State() {
        if (key != nullptr) {
            BCryptDestroyKey(key);
        }
        if (algorithm != nullptr) {
            BCryptCloseAlgorithmProvider(algorithm, 0);
        }
    }
};

namespace {

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
const char kRsaOid[] = "1.2.840.113549.1.1.1";

bool Succeeded(NTSTATUS status) {
    return status >= 0;
}

// A structure crypt32 decoded into memory it allocated (LocalAlloc).
class Decoded {
public:
    bool Decode(LPCSTR type, const BYTE* data, DWORD length) {
        return CryptDecodeObjectEx(kEncoding, type, data, length, CRYPT_DECODE_ALLOC_FLAG, nullptr,
                                   &data_, &length_) != FALSE;
    }
    ~Decoded() {
        if (data_ != nullptr) {
            LocalFree(data_);
        }
    }
    const BYTE* Data() const { return static_cast<const BYTE*>(data_); }
    DWORD Length() const { return length_; }

private:
    void* data_ = nullptr;
    DWORD length_ = 0;
};

// Appends `length` little-endian octets as big-endian ones.
void AppendReversed(std::vector<BYTE>& out, const BYTE* data, DWORD length) {
    for (DWORD i = length; i > 0; --i) {
        out.push_back(data[i - 1]);
    }
}

// The public exponent of a CryptoAPI RSAPUBKEY as big-endian octets without leading zeros.
void AppendExponent(std::vector<BYTE>& out, DWORD exponent) {
    bool started = false;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const BYTE octet = static_cast<BYTE>((exponent >> shift) & 0xFF);
        if (octet != 0 || started || shift == 0) {
            out.push_back(octet);
            started = true;
        }
    }
}

// Turns a CryptoAPI key blob (PUBLICKEYBLOB or PRIVATEKEYBLOB of RSA) into the CNG blob that
// BCryptImportKeyPair reads. False when the blob is not RSA or is short.
bool CngRsaBlob(const BYTE* blob, DWORD length, bool with_private, std::vector<BYTE>& out,
                unsigned& bits) {
    if (length < sizeof(BLOBHEADER) + sizeof(RSAPUBKEY)) {
        return false;
    }
    RSAPUBKEY rsa;
    std::memcpy(&rsa, blob + sizeof(BLOBHEADER), sizeof(rsa));
    const DWORD modulus = rsa.bitlen / 8;
    const DWORD prime = rsa.bitlen / 16;
    const DWORD needed =
        sizeof(BLOBHEADER) + sizeof(RSAPUBKEY) + modulus + (with_private ? 2 * prime : 0);
    if (rsa.bitlen == 0 || rsa.bitlen % 16 != 0 || length < needed ||
        rsa.magic != (with_private ? 0x32415352u : 0x31415352u)) { // "RSA2", "RSA1"
        return false;
    }
    bits = rsa.bitlen;
    std::vector<BYTE> exponent;
    AppendExponent(exponent, rsa.pubexp);
    BCRYPT_RSAKEY_BLOB header = {};
    header.Magic = with_private ? BCRYPT_RSAPRIVATE_MAGIC : BCRYPT_RSAPUBLIC_MAGIC;
    header.BitLength = rsa.bitlen;
    header.cbPublicExp = static_cast<ULONG>(exponent.size());
    header.cbModulus = modulus;
    header.cbPrime1 = with_private ? prime : 0;
    header.cbPrime2 = with_private ? prime : 0;
    out.resize(sizeof(header));
    std::memcpy(out.data(), &header, sizeof(header));
    out.insert(out.end(), exponent.begin(), exponent.end());
    const BYTE* cursor = blob + sizeof(BLOBHEADER) + sizeof(RSAPUBKEY);
    AppendReversed(out, cursor, modulus);
    if (with_private) {
        AppendReversed(out, cursor + modulus, prime);
        AppendReversed(out, cursor + modulus + prime, prime);
    }
    return true;
}

bool ImportRsa(const std::vector<BYTE>& blob, bool with_private, BCRYPT_ALG_HANDLE& algorithm,
               BCRYPT_KEY_HANDLE& key) {
    if (!Succeeded(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_RSA_ALGORITHM, nullptr, 0))) {
        algorithm = nullptr;
        return false;
    }
    if (!Succeeded(BCryptImportKeyPair(
            algorithm, nullptr, with_private ? BCRYPT_RSAPRIVATE_BLOB : BCRYPT_RSAPUBLIC_BLOB, &key,
            const_cast<PUCHAR>(blob.data()), static_cast<ULONG>(blob.size()), 0))) {
        key = nullptr;
        BCryptCloseAlgorithmProvider(algorithm, 0);
        algorithm = nullptr;
        return false;
    }
    return true;
}

BCRYPT_PKCS1_PADDING_INFO Sha256Padding() {
    BCRYPT_PKCS1_PADDING_INFO padding;
    padding.pszAlgId = BCRYPT_SHA256_ALGORITHM;
    return padding;
}

// Reads one DER element at `at`: its tag, and where its contents start and end. False when it
// runs past `end` or uses a length form DER does not allow.
bool ReadDer(const BYTE* data, std::size_t end, std::size_t& at, BYTE& tag, std::size_t& start,
             std::size_t& stop) {
    if (at + 2 > end) {
        return false;
    }
    tag = data[at];
    std::size_t length = data[at + 1];
    std::size_t cursor = at + 2;
    if (length & 0x80) {
        const std::size_t count = length & 0x7F;
        if (count == 0 || count > 3 || cursor + count > end) {
            return false;
        }
        length = 0;
        for (std::size_t i = 0; i < count; ++i) {
            length = (length << 8) | data[cursor++];
        }
    }
    if (length > end - cursor) {
        return false;
    }
    start = cursor;
    stop = cursor + length;
    at = stop;
    return true;
}

// The PKCS#8 wrapper read without crypt32, for the crypt32 builds that cannot decode
// PKCS_PRIVATE_KEY_INFO (Wine's): the algorithm's OID octets and the inner private key.
bool ReadPkcs8(const std::vector<BYTE>& der, std::string& oid, const BYTE*& key, DWORD& length) {
    std::size_t at = 0;
    BYTE tag = 0;
    std::size_t start = 0;
    std::size_t stop = 0;
    if (!ReadDer(der.data(), der.size(), at, tag, start, stop) || tag != 0x30) {
        return false;
    }
    const std::size_t end = stop;
    at = start;
    if (!ReadDer(der.data(), end, at, tag, start, stop) || tag != 0x02) { // version
        return false;
    }
    if (!ReadDer(der.data(), end, at, tag, start, stop) || tag != 0x30) { // algorithm
        return false;
    }
    std::size_t inner = start;
    const std::size_t inner_end = stop;
    if (!ReadDer(der.data(), inner_end, inner, tag, start, stop) || tag != 0x06) {
        return false;
    }
    oid.assign(reinterpret_cast<const char*>(der.data() + start), stop - start);
    if (!ReadDer(der.data(), end, at, tag, start, stop) || tag != 0x04) { // privateKey
        return false;
    }
    key = der.data() + start;
    length = static_cast<DWORD>(stop - start);
    return true;
}

} // namespace

bool Ed25519Available() noexcept {
    return false;
}

SigningKey::SigningKey() noexcept = default;

SigningKey::~SigningKey() {
    delete state_;
}

SigningKey::SigningKey(SigningKey&& other) noexcept
    : state_(other.state_), algorithm_(other.algorithm_), bits_(other.bits_) {
    other.state_ = nullptr;
}

SigningKey& SigningKey::operator=(SigningKey&& other) noexcept {
    if (this != &other) {
        SigningKey gone(std::move(*this));
        state_ = other.state_;
        algorithm_ = other.algorithm_;
        bits_ = other.bits_;
        other.state_ = nullptr;
    }
    return *this;
}

KeyReadResult SigningKey::Read(std::string_view pem) noexcept {
    try {
        if (pem.size() > 0x7FFFFFFFu) {
            return KeyReadResult::Malformed;
        }
        const bool pkcs1 = pem.find("-----BEGIN RSA PRIVATE KEY-----") != std::string_view::npos;
        const bool pkcs8 = pem.find("-----BEGIN PRIVATE KEY-----") != std::string_view::npos;
        if (!pkcs1 && !pkcs8) {
            return KeyReadResult::Malformed;
        }
        const std::size_t begin =
            pem.find(pkcs1 ? "-----BEGIN RSA PRIVATE KEY-----" : "-----BEGIN PRIVATE KEY-----");
        const std::string_view block = pem.substr(begin);
        DWORD der_length = 0;
        if (!CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()),
                                  CRYPT_STRING_BASE64HEADER, nullptr, &der_length, nullptr,
                                  nullptr)) {
            return KeyReadResult::Malformed;
        }
        std::vector<BYTE> der(der_length);
        if (!CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()),
                                  CRYPT_STRING_BASE64HEADER, der.data(), &der_length, nullptr,
                                  nullptr)) {
            return KeyReadResult::Malformed;
        }
        der.resize(der_length);
        Decoded info;
        const BYTE* rsa_der = der.data();
        DWORD rsa_length = der_length;
        if (pkcs8) {
            if (info.Decode(PKCS_PRIVATE_KEY_INFO, der.data(), der_length)) {
                const auto* key_info = reinterpret_cast<const CRYPT_PRIVATE_KEY_INFO*>(info.Data());
                const char* oid = key_info->Algorithm.pszObjId;
                if (oid == nullptr || std::strcmp(oid, kRsaOid) != 0) {
                    // Ed25519 (1.3.101.112) and every other kind: CNG signs RSA only here.
                    return KeyReadResult::Unsupported;
                }
                rsa_der = key_info->PrivateKey.pbData;
                rsa_length = key_info->PrivateKey.cbData;
            } else {
                std::string oid;
                if (!ReadPkcs8(der, oid, rsa_der, rsa_length)) {
                    return KeyReadResult::Malformed;
                }
                // 1.2.840.113549.1.1.1 in its DER form.
                if (oid != std::string("\x2A\x86\x48\x86\xF7\x0D\x01\x01\x01", 9)) {
                    return KeyReadResult::Unsupported;
                }
            }
        }
        Decoded capi;
        if (!capi.Decode(PKCS_RSA_PRIVATE_KEY, rsa_der, rsa_length)) {
            return KeyReadResult::Malformed;
        }
        std::vector<BYTE> blob;
        unsigned bits = 0;
        const bool converted = CngRsaBlob(capi.Data(), capi.Length(), true, blob, bits);
        if (!converted) {
            return KeyReadResult::Malformed;
        }
        auto* state = new (std::nothrow) State;
        if (state == nullptr) {
            SecureZeroMemory(blob.data(), blob.size());
            return KeyReadResult::NoMemory;
        }
        const bool imported = ImportRsa(blob, true, state->algorithm, state->key);
        SecureZeroMemory(blob.data(), blob.size());
        SecureZeroMemory(der.data(), der.size());
        if (!imported) {
            delete state;
            return KeyReadResult::Malformed;
        }
        SigningKey gone(std::move(*this));
        state_ = state;
        algorithm_ = SignatureAlgorithm::RsaSha256;
        bits_ = bits;
        return KeyReadResult::Ok;
    } catch (...) {
        return KeyReadResult::NoMemory;
    }
}

bool SigningKey::SignDigest(const std::uint8_t (&digest)[kSha256Size],
                            std::string& signature) const noexcept {
    if (state_ == nullptr || algorithm_ != SignatureAlgorithm::RsaSha256) {
        return false;
    }
    try {
        BCRYPT_PKCS1_PADDING_INFO padding = Sha256Padding();
        ULONG length = 0;
        if (!Succeeded(BCryptSignHash(state_->key, &padding, const_cast<PUCHAR>(digest),
                                      kSha256Size, nullptr, 0, &length, BCRYPT_PAD_PKCS1))) {
            return false;
        }
        signature.assign(length, '\0');
        if (!Succeeded(BCryptSignHash(state_->key, &padding, const_cast<PUCHAR>(digest),
                                      kSha256Size, reinterpret_cast<PUCHAR>(&signature[0]), length,
                                      &length, BCRYPT_PAD_PKCS1))) {
            return false;
        }
        signature.resize(length);
        return true;
    } catch (...) {
        return false;
    }
}

VerifyResult VerifyDigestSignature(SignatureAlgorithm algorithm, std::string_view public_key,
                                   const std::uint8_t (&digest)[kSha256Size],
                                   std::string_view signature, unsigned min_rsa_bits) noexcept {
    if (algorithm == SignatureAlgorithm::Ed25519) {
        return VerifyResult::Unsupported;
    }
    try {
        if (public_key.size() > 0xFFFFu || signature.size() > 0xFFFFu) {
            return VerifyResult::KeyUnusable;
        }
        const auto* der = reinterpret_cast<const BYTE*>(public_key.data());
        const auto der_length = static_cast<DWORD>(public_key.size());
        // SubjectPublicKeyInfo first, then a bare RSAPublicKey.
        Decoded info;
        Decoded capi;
        if (info.Decode(X509_PUBLIC_KEY_INFO, der, der_length)) {
            const auto* key_info = reinterpret_cast<const CERT_PUBLIC_KEY_INFO*>(info.Data());
            if (key_info->Algorithm.pszObjId == nullptr ||
                std::strcmp(key_info->Algorithm.pszObjId, kRsaOid) != 0 ||
                !capi.Decode(RSA_CSP_PUBLICKEYBLOB, key_info->PublicKey.pbData,
                             key_info->PublicKey.cbData)) {
                return VerifyResult::KeyUnusable;
            }
        } else if (!capi.Decode(RSA_CSP_PUBLICKEYBLOB, der, der_length)) {
            return VerifyResult::KeyUnusable;
        }
        std::vector<BYTE> blob;
        unsigned bits = 0;
        if (!CngRsaBlob(capi.Data(), capi.Length(), false, blob, bits)) {
            return VerifyResult::KeyUnusable;
        }
        if (bits < min_rsa_bits) {
            return VerifyResult::WeakKey;
        }
        BCRYPT_ALG_HANDLE provider = nullptr;
        BCRYPT_KEY_HANDLE key = nullptr;
        if (!ImportRsa(blob, false, provider, key)) {
            return VerifyResult::KeyUnusable;
        }
        BCRYPT_PKCS1_PADDING_INFO padding = Sha256Padding();
        const NTSTATUS status =
            BCryptVerifySignature(key, &padding, const_cast<PUCHAR>(digest), kSha256Size,
                                  reinterpret_cast<PUCHAR>(const_cast<char*>(signature.data())),
                                  static_cast<ULONG>(signature.size()), BCRYPT_PAD_PKCS1);
        BCryptDestroyKey(key);
        BCryptCloseAlgorithmProvider(provider, 0);
        return Succeeded(status) ? VerifyResult::Good : VerifyResult::Bad;
    } catch (...) {
        return VerifyResult::KeyUnusable;
    }
}

} // namespace xamo::platform
