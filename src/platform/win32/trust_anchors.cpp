#include "platform/win32/trust_anchors.h"

#include <cstring>

namespace xamo::platform {

// The DER encodings of the certificates in a PEM text.
std::vector<std::vector<BYTE>> PemCertificates(const std::string& pem) {
    static const char kBegin[] = "-----BEGIN CERTIFICATE-----";
    static const char kEnd[] = "-----END CERTIFICATE-----";
    std::vector<std::vector<BYTE>> certificates;
    std::size_t at = 0;
    for (;;) {
        const std::size_t begin = pem.find(kBegin, at);
        if (begin == std::string::npos) {
            break;
        }
        const std::size_t end = pem.find(kEnd, begin);
        if (end == std::string::npos) {
            break;
        }
        const std::string block = pem.substr(begin, end + sizeof kEnd - 1 - begin);
        at = end + sizeof kEnd - 1;
        DWORD size = 0;
        if (!CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                                  CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
            continue;
        }
        std::vector<BYTE> der(size);
        if (!CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                                  CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr)) {
            continue;
        }
        der.resize(size);
        PCCERT_CONTEXT certificate =
            CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), size);
        if (certificate == nullptr) {
            continue;
        }
        CertFreeCertificateContext(certificate);
        certificates.push_back(std::move(der));
    }
    return certificates;
}

HCERTCHAINENGINE ExclusiveRootEngine(const std::string& pem, HCERTSTORE& roots) {
    roots = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
    if (roots == nullptr) {
        return nullptr;
    }
    for (const std::vector<BYTE>& der : PemCertificates(pem)) {
        CertAddEncodedCertificateToStore(roots, X509_ASN_ENCODING, der.data(),
                                         static_cast<DWORD>(der.size()),
                                         CERT_STORE_ADD_USE_EXISTING, nullptr);
    }
    CERT_CHAIN_ENGINE_CONFIG config;
    std::memset(&config, 0, sizeof config);
    config.cbSize = kChainEngineConfigSize;
    config.hExclusiveRoot = roots;
    HCERTCHAINENGINE engine = nullptr;
    if (!CertCreateCertificateChainEngine(&config, &engine)) {
        return nullptr;
    }
    return engine;
}

} // namespace xamo::platform
