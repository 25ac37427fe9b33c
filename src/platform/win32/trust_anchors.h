// A caller's trust anchors (a PEM text of CA certificates) for the Windows certificate checks:
// the certificates it holds, and a chain engine that trusts them alone. Used by the TLS engine
// and the HTTP client, which verify chains themselves.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <wincrypt.h>

#include <cstddef>
#include <string>
#include <vector>

namespace xamo::platform {

// The size of the Windows 7 layout of CERT_CHAIN_ENGINE_CONFIG, which ends before
// dwExclusiveFlags: Wine refuses the larger Windows 8 size that the headers give.
constexpr DWORD kChainEngineConfigSize = offsetof(CERT_CHAIN_ENGINE_CONFIG, dwExclusiveFlags);

// The DER encodings of the certificates in a PEM text, each one that parses as a certificate.
std::vector<std::vector<BYTE>> PemCertificates(const std::string& pem);

// A chain engine whose only roots are the certificates of `pem`, or null. `roots` receives the
// memory store that holds them (or null); the caller closes it after freeing the engine.
HCERTCHAINENGINE ExclusiveRootEngine(const std::string& pem, HCERTSTORE& roots);

} // namespace xamo::platform
