// The TLS engine on Schannel: InitializeSecurityContext, EncryptMessage and DecryptMessage over
// memory buffers, with the certificate checked by the library itself after the handshake (the
// same rules on Windows and under Wine, which checks nothing during the handshake): the chain
// must end at a trusted anchor with no error at all, the SSL policy must accept it for the host
// name, and an IP address must be one of the certificate's iPAddress names.
#include "platform/tls_cipher_suite.h"
#include "platform/tls_engine.h"
#include "platform/win32/trust_anchors.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#define SECURITY_WIN32
#define SCHANNEL_USE_BLACKLISTS
// UNICODE_STRING, which the newer Schannel structures use, must come first.
#include <subauth.h>

#include <schannel.h>
#include <security.h>
#include <sspi.h>
#include <wincrypt.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace xamo::platform {

namespace {

// Only in wininet.h and winhttp.h.
constexpr DWORD kIgnoreCertNameInvalid = 0x00001000;

// These flags go with every InitializeSecurityContextW call here. ISC_REQ_ALLOCATE_MEMORY makes
// Schannel allocate each output token, which TakeToken must then free, and
// ISC_REQ_MANUAL_CRED_VALIDATION leaves judging the certificate to Verify.
constexpr DWORD kContextRequest = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT |
                                  ISC_REQ_CONFIDENTIALITY | ISC_REQ_EXTENDED_ERROR |
                                  ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM |
                                  ISC_REQ_MANUAL_CRED_VALIDATION;

// Widens octet by octet and decodes no UTF-8. The step through unsigned char stops sign extension:
// octet 0xE9 becomes 0x00E9, not 0xFFE9.
std::wstring Widen(const std::string& text) {
    std::wstring wide;
    for (char c : text) {
        wide += static_cast<wchar_t>(static_cast<unsigned char>(c));
    }
    return wide;
}

std::string Hex(unsigned long value) {
    char text[16];
    // The result is 10 characters and a terminator, as in 0x80090318, so 16 is enough.
    wsprintfA(text, "0x%08lX", value);
    return text;
}

// The address octets of an IPv4 or IPv6 literal, or empty for a host name.
std::vector<unsigned char> AddressOctets(const std::string& host) {
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    // AI_NUMERICHOST makes getaddrinfo parse literals only, so a host name fails at once without a
    // DNS query. Winsock must already be started, or a literal fails too and is taken for a name.
    hints.ai_flags = AI_NUMERICHOST;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::vector<unsigned char> octets;
    if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) {
        return octets;
    }
    if (found->ai_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
        const auto* bytes = reinterpret_cast<const unsigned char*>(&in->sin_addr);
        octets.assign(bytes, bytes + 4);
    } else if (found->ai_family == AF_INET6) {
        const auto* in = reinterpret_cast<const sockaddr_in6*>(found->ai_addr);
        const auto* bytes = reinterpret_cast<const unsigned char*>(&in->sin6_addr);
        octets.assign(bytes, bytes + 16);
    }
    ::freeaddrinfo(found);
    return octets;
}

// Whether one of the certificate's iPAddress names is `octets`.
bool NamesAddress(PCCERT_CONTEXT certificate, const std::vector<unsigned char>& octets) {
    // Only the subject alternative name extension is searched. A certificate without one, or with
    // one that cannot be decoded, matches no address.
    PCERT_EXTENSION extension =
        CertFindExtension(szOID_SUBJECT_ALT_NAME2, certificate->pCertInfo->cExtension,
                          certificate->pCertInfo->rgExtension);
    if (extension == nullptr) {
        return false;
    }
    // CRYPT_DECODE_ALLOC_FLAG makes the decoder allocate this structure, and LocalFree below
    // releases it.
    CERT_ALT_NAME_INFO* names = nullptr;
    DWORD size = 0;
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, extension->Value.pbData,
                             extension->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &names,
                             &size)) {
        return false;
    }
    bool found = false;
    for (DWORD i = 0; i < names->cAltEntry && !found; ++i) {
        const CERT_ALT_NAME_ENTRY& entry = names->rgAltEntry[i];
        // The lengths are compared first, which keeps memcmp within the entry and means a 4-octet
        // IPv4 address never matches a 16-octet IPv6 one.
        found = entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS &&
                entry.IPAddress.cbData == octets.size() &&
                std::memcmp(entry.IPAddress.pbData, octets.data(), octets.size()) == 0;
    }
    LocalFree(names);
    return found;
}

// Client side of one TLS connection, with no socket of its own: Feed takes received records,
// TakeOutput gives up the records to send, and every other call works on the buffers between.
// Start comes first, then Handshake until it returns Done, and only then Read and Write, because
// Write needs the sizes_ that FinishHandshake fills in.
class SchannelTlsEngine final : public TlsEngine {
public:
    ~SchannelTlsEngine() override {
        // The flags tell which handles were really obtained, so an engine whose Start failed can
        // still be destroyed. The context goes before the credentials it was made from.
        if (have_context_) {
            DeleteSecurityContext(&context_);
        }
        if (have_credentials_) {
            FreeCredentialsHandle(&credentials_);
        }
    }

    bool Start(const TlsSettings& settings, std::string& error) {
        settings_ = settings;
        address_ = AddressOctets(settings.host);
        // Anchors that yield no certificate are refused here, where the cause can be named.
        // Otherwise they would show up only later, as an untrusted server. With verification off
        // they are not looked at.
        if (settings.verify && !settings.anchors_pem.empty() &&
            PemCertificates(settings.anchors_pem).empty()) {
            error = "no certificate in the trust anchors";
            return false;
        }
        if (!AcquireCredentials(error)) {
            return false;
        }
        return true;
    }

    void Feed(const char* data, std::size_t length) override {
        // The scanner needs its own look at the raw octets, because the handshake removes them
        // from input_ and DecryptMessage overwrites them in place.
        input_.append(data, length);
        hello_.Feed(data, length);
    }

    // Runs the handshake as far as the received octets allow. NeedInput often comes with a token
    // waiting in output_, and a failure may leave an alert there, so the caller should send what
    // TakeOutput gives after each call.
    Status Handshake() override {
        if (established_) {
            return Status::Done;
        }
        // The descriptors are built afresh on each pass, since Schannel rewrites their types and
        // sizes and KeepExtra changes the input_ they point into.
        for (;;) {
            SecBuffer in_buffers[2];
            in_buffers[0].BufferType = SECBUFFER_TOKEN;
            in_buffers[0].pvBuffer = input_.empty() ? nullptr : &input_[0];
            in_buffers[0].cbBuffer = static_cast<unsigned long>(input_.size());
            // Schannel turns this empty slot into SECBUFFER_EXTRA when the input holds more than
            // it used. KeepExtra reads it afterwards.
            in_buffers[1].BufferType = SECBUFFER_EMPTY;
            in_buffers[1].pvBuffer = nullptr;
            in_buffers[1].cbBuffer = 0;
            SecBufferDesc in_desc = {SECBUFFER_VERSION, 2, in_buffers};
            SecBuffer out_buffers[1];
            out_buffers[0].BufferType = SECBUFFER_TOKEN;
            out_buffers[0].pvBuffer = nullptr;
            out_buffers[0].cbBuffer = 0;
            SecBufferDesc out_desc = {SECBUFFER_VERSION, 1, out_buffers};
            std::wstring target = Widen(settings_.host);
            unsigned long attributes = 0;
            // The server name (SNI) goes only with a host name, never an address literal.
            SEC_WCHAR* name = address_.empty() && !target.empty() ? &target[0] : nullptr;
            // The first call has neither context nor input: it creates context_ and produces the
            // ClientHello. Later calls pass the existing context and what the server sent.
            if (!have_context_ && !started_) {
                started_ = true;
                SECURITY_STATUS status = InitializeSecurityContextW(
                    &credentials_, nullptr, name, kContextRequest, 0, 0, nullptr, 0, &context_,
                    &out_desc, &attributes, nullptr);
                // The handle is valid only after these two results, and the destructor and
                // Shutdown rely on this flag before touching it.
                have_context_ = status == SEC_I_CONTINUE_NEEDED || status == SEC_E_OK;
                TakeToken(out_buffers[0]);
                // Even SEC_E_OK is a failure here, since a client cannot be finished before the
                // server has answered.
                if (status != SEC_I_CONTINUE_NEEDED) {
                    reason_ = "cannot start the handshake: " + Hex(status);
                    return Status::Failed;
                }
                return Status::NeedInput;
            }
            if (input_.empty()) {
                return Status::NeedInput;
            }
            SECURITY_STATUS status =
                InitializeSecurityContextW(&credentials_, &context_, name, kContextRequest, 0, 0,
                                           &in_desc, 0, nullptr, &out_desc, &attributes, nullptr);
            // Part of a record is missing. input_ stays as it is, so the next Feed completes the
            // record and the same call is made again from its start.
            if (status == SEC_E_INCOMPLETE_MESSAGE) {
                return Status::NeedInput;
            }
            // Taken before the status is judged, because with ISC_REQ_EXTENDED_ERROR a failed call
            // may still yield an alert for the server.
            TakeToken(out_buffers[0]);
            if (status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED ||
                status == SEC_I_INCOMPLETE_CREDENTIALS) {
                KeepExtra(in_buffers[1]);
            }
            if (status == SEC_I_INCOMPLETE_CREDENTIALS) {
                // A client certificate was asked for: go on without one.
                continue;
            }
            if (status == SEC_I_CONTINUE_NEEDED) {
                // With nothing left over, the server must first see our token. Otherwise input_
                // already holds more of its records and the loop goes on with them.
                if (input_.empty()) {
                    return Status::NeedInput;
                }
                continue;
            }
            if (status != SEC_E_OK) {
                reason_ = "handshake failed: " + Hex(status);
                return Status::Failed;
            }
            // Octets still in input_ at this point may already be application records, and they
            // stay there for Read.
            return FinishHandshake();
        }
    }

    // Fills the buffer from as many records as are at hand, decrypting the next one only when
    // plain_ is used up. Done can therefore come with fewer octets than asked for, and any other
    // status comes with got at 0.
    Status Read(char* buffer, std::size_t capacity, std::size_t& got) override {
        got = 0;
        while (got < capacity) {
            if (plain_offset_ < plain_.size()) {
                // The smaller of what is left of the record and what is left of the buffer. With
                // 1000 octets left and a capacity of 4096, it copies 1000 and then decrypts the
                // next record for the other 3096.
                const std::size_t take = plain_.size() - plain_offset_ < capacity - got
                                             ? plain_.size() - plain_offset_
                                             : capacity - got;
                std::memcpy(buffer + got, plain_.data() + plain_offset_, take);
                plain_offset_ += take;
                got += take;
                continue;
            }
            // plain_ must be empty before DecryptRecord, which leaves it alone when a record
            // carries no data and then tests whether it is empty to recognise the peer's close.
            plain_.clear();
            plain_offset_ = 0;
            if (closed_) {
                // The stream has ended: what was read before is given first, then Closed.
                return got > 0 ? Status::Done : Status::Closed;
            }
            const Status status = DecryptRecord();
            if (status != Status::Done) {
                // Text already copied is delivered first. A shortage of input shows again on the
                // next call, and closed_ remembers the end of the stream.
                if (got > 0) {
                    break;
                }
                return status;
            }
        }
        return Status::Done;
    }

    bool HasPendingInput() const override {
        // Five octets are a TLS record header. True means that Read is worth calling, not that a
        // whole record has arrived, so it may still return NeedInput.
        return plain_offset_ < plain_.size() || input_.size() >= 5;
    }

    // Encrypts into output_ and sends nothing itself. Each piece becomes one record: with a limit
    // of 16384, 40000 octets go as 16384, 16384 and 7232. After a failure, the records of earlier
    // pieces remain in output_.
    bool Write(const char* data, std::size_t length) override {
        while (length > 0) {
            const std::size_t piece =
                length < sizes_.cbMaximumMessage ? length : sizes_.cbMaximumMessage;
            // Header, text and trailer lie in one block, because EncryptMessage works in place and
            // the record must come out contiguous.
            std::string record(sizes_.cbHeader + piece + sizes_.cbTrailer, '\0');
            std::memcpy(&record[sizes_.cbHeader], data, piece);
            SecBuffer buffers[4];
            buffers[0] = {sizes_.cbHeader, SECBUFFER_STREAM_HEADER, &record[0]};
            buffers[1] = {static_cast<unsigned long>(piece), SECBUFFER_DATA,
                          &record[sizes_.cbHeader]};
            buffers[2] = {sizes_.cbTrailer, SECBUFFER_STREAM_TRAILER,
                          &record[sizes_.cbHeader + piece]};
            buffers[3] = {0, SECBUFFER_EMPTY, nullptr};
            SecBufferDesc desc = {SECBUFFER_VERSION, 4, buffers};
            const SECURITY_STATUS status = EncryptMessage(&context_, 0, &desc, 0);
            if (status != SEC_E_OK) {
                reason_ = "record failure: " + Hex(status);
                return false;
            }
            // The sizes are read back from the buffers, since the trailer may turn out shorter
            // than cbTrailer. Appending the whole block would then send stray octets after the
            // record.
            output_.append(record.data(),
                           buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer);
            data += piece;
            length -= piece;
        }
        return true;
    }

    // Schannel closes in two steps: the control token marks the context as shutting down, and the
    // next InitializeSecurityContextW call produces the close_notify. It lands in output_, so
    // TakeOutput must be called once more afterwards.
    void Shutdown() override {
        if (!have_context_) {
            return;
        }
        DWORD type = SCHANNEL_SHUTDOWN;
        SecBuffer token = {sizeof type, SECBUFFER_TOKEN, &type};
        SecBufferDesc token_desc = {SECBUFFER_VERSION, 1, &token};
        if (ApplyControlToken(&context_, &token_desc) != SEC_E_OK) {
            return;
        }
        SecBuffer out = {0, SECBUFFER_TOKEN, nullptr};
        SecBufferDesc out_desc = {SECBUFFER_VERSION, 1, &out};
        unsigned long attributes = 0;
        std::wstring target = Widen(settings_.host);
        InitializeSecurityContextW(
            &credentials_, &context_, address_.empty() && !target.empty() ? &target[0] : nullptr,
            kContextRequest, 0, 0, nullptr, 0, nullptr, &out_desc, &attributes, nullptr);
        TakeToken(out);
    }

    void TakeOutput(std::string& output) override {
        // Whatever the caller's string held is dropped, and output_ is left empty, so each record
        // is handed out once.
        output.clear();
        output.swap(output_);
    }

    std::string Description() const override { return description_; }
    std::string FailureReason() const override { return reason_; }

private:
    bool AcquireCredentials(std::string& error) {
        // SCH_CREDENTIALS first (needed for TLS 1.3 on Windows 11). Where its protocol
        // limits are not honoured (Wine ignores them and still offers TLS 1.0 and 1.1), the
        // older SCHANNEL_CRED with explicit protocol bits is used instead.
        TLS_PARAMETERS parameters;
        std::memset(&parameters, 0, sizeof parameters);
        // The field lists what to disable, so it is the complement of the wanted bits: everything
        // but the TLS 1.2 and 1.3 client protocols.
        parameters.grbitDisabledProtocols =
            static_cast<DWORD>(~(SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT));
        SCH_CREDENTIALS modern;
        std::memset(&modern, 0, sizeof modern);
        modern.dwVersion = SCH_CREDENTIALS_VERSION;
        modern.dwFlags =
            SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS | SCH_USE_STRONG_CRYPTO;
        modern.cTlsParameters = 1;
        modern.pTlsParameters = &parameters;
        if (Acquire(&modern)) {
            // The limits are read back rather than assumed. One protocol bit outside TLS 1.2 and
            // 1.3, or a failed query, is enough to give these credentials up.
            SecPkgCred_SupportedProtocols supported = {0};
            if (QueryCredentialsAttributesW(&credentials_, SECPKG_ATTR_SUPPORTED_PROTOCOLS,
                                            &supported) == SEC_E_OK &&
                (supported.grbitProtocol & ~(SP_PROT_TLS1_2 | SP_PROT_TLS1_3)) == 0) {
                return true;
            }
            // The next Acquire writes into the same handle, so this one must be released first or
            // it would leak.
            FreeCredentialsHandle(&credentials_);
            have_credentials_ = false;
        }
        SCHANNEL_CRED legacy;
        std::memset(&legacy, 0, sizeof legacy);
        legacy.dwVersion = SCHANNEL_CRED_VERSION;
        legacy.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT;
        legacy.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
        if (Acquire(&legacy)) {
            return true;
        }
        // A system without TLS 1.3 may refuse its bit.
        legacy.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
        if (Acquire(&legacy)) {
            return true;
        }
        error = "Schannel credentials unavailable";
        return false;
    }

    // Takes either credential structure: both begin with dwVersion, by which Schannel tells them
    // apart. have_credentials_ follows the latest attempt, so a handle still held must be freed
    // before calling again.
    bool Acquire(void* data) {
        TimeStamp expiry;
        wchar_t package[] = UNISP_NAME_W;
        have_credentials_ =
            AcquireCredentialsHandleW(nullptr, package, SECPKG_CRED_OUTBOUND, nullptr, data,
                                      nullptr, nullptr, &credentials_, &expiry) == SEC_E_OK;
        return have_credentials_;
    }

    // Moves a token that Schannel allocated into output_. The memory is freed even when the token
    // is empty, and the pointer is cleared so that it cannot be freed twice.
    void TakeToken(SecBuffer& token) {
        if (token.pvBuffer != nullptr) {
            if (token.cbBuffer > 0) {
                output_.append(static_cast<const char*>(token.pvBuffer), token.cbBuffer);
            }
            FreeContextBuffer(token.pvBuffer);
            token.pvBuffer = nullptr;
        }
    }

    // Keeps the octets the last call did not use (SECBUFFER_EXTRA), or none.
    void KeepExtra(const SecBuffer& extra) {
        // The unused octets are the tail of input_, and only their count is needed: with 1000
        // octets given and 200 extra, the first 800 are erased. The size check keeps that
        // subtraction from wrapping.
        if (extra.BufferType == SECBUFFER_EXTRA && extra.cbBuffer > 0 &&
            extra.cbBuffer <= input_.size()) {
            input_.erase(0, input_.size() - extra.cbBuffer);
        } else {
            input_.clear();
        }
    }

    // Decides whether a completed handshake is accepted. The protocol is checked first, then the
    // certificate, and established_ is set only when both pass, so a rejected server never counts
    // as connected.
    Status FinishHandshake() {
        SecPkgContext_ConnectionInfo info;
        std::memset(&info, 0, sizeof info);
        if (QueryContextAttributesW(&context_, SECPKG_ATTR_CONNECTION_INFO, &info) != SEC_E_OK) {
            reason_ = "no connection information";
            return Status::Failed;
        }
        // Whatever was configured, nothing below TLS 1.2 is accepted.
        if ((info.dwProtocol & (SP_PROT_TLS1_2 | SP_PROT_TLS1_3)) == 0) {
            reason_ = "protocol below TLS 1.2 negotiated: " + Hex(info.dwProtocol);
            return Status::Failed;
        }
        if (QueryContextAttributesW(&context_, SECPKG_ATTR_STREAM_SIZES, &sizes_) != SEC_E_OK) {
            reason_ = "no stream sizes";
            return Status::Failed;
        }
        PCCERT_CONTEXT certificate = nullptr;
        if (QueryContextAttributesW(&context_, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &certificate) !=
                SEC_E_OK ||
            certificate == nullptr) {
            reason_ = "the server sent no certificate";
            // Without a certificate the connection ends even when verification is off, since
            // Describe needs the subject. Only the status differs.
            return settings_.verify ? Status::Rejected : Status::Failed;
        }
        Status status = settings_.verify ? Verify(certificate) : Status::Done;
        if (status == Status::Done) {
            Describe(info, certificate);
            established_ = true;
        }
        // The query gave us our own reference to the certificate, to be released whether it was
        // accepted or not.
        CertFreeCertificateContext(certificate);
        return status;
    }

    // Builds a chain engine whose only roots are the caller's anchors, or null.
    HCERTCHAINENGINE ExclusiveEngine(HCERTSTORE& roots) {
        return ExclusiveRootEngine(settings_.anchors_pem, roots);
    }

    // Checks one chain engine's verdict: 0 or the error that rejects the certificate.
    DWORD CheckWith(HCERTCHAINENGINE engine, PCCERT_CONTEXT certificate) {
        // The chain must be valid for server authentication, so a certificate limited to other
        // uses, such as client authentication, is refused.
        LPSTR usages[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
        CERT_CHAIN_PARA para;
        std::memset(&para, 0, sizeof para);
        para.cbSize = sizeof para;
        para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
        para.RequestedUsage.Usage.cUsageIdentifier = 1;
        para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
        PCCERT_CHAIN_CONTEXT chain = nullptr;
        // A null engine means the system's default one. The certificate's own store supplies the
        // intermediates the server sent, and flags of 0 ask for no revocation check.
        if (!CertGetCertificateChain(engine, certificate, nullptr, certificate->hCertStore, &para,
                                     0, nullptr, &chain)) {
            return static_cast<DWORD>(CERT_E_CHAINING);
        }
        // Wine's policy check passes partial chains: the chain's own status must be clean too.
        DWORD error = chain->TrustStatus.dwErrorStatus &
                      ~static_cast<DWORD>(CERT_TRUST_REVOCATION_STATUS_UNKNOWN |
                                          CERT_TRUST_IS_OFFLINE_REVOCATION);
        if (error != 0) {
            // An expired certificate is reported as such, and all other chain faults become
            // CERT_E_UNTRUSTEDROOT. The difference matters to Verify, which tries the caller's
            // anchors only after the latter.
            error = (error & CERT_TRUST_IS_NOT_TIME_VALID) != 0
                        ? static_cast<DWORD>(CERT_E_EXPIRED)
                        : static_cast<DWORD>(CERT_E_UNTRUSTEDROOT);
        } else {
            std::wstring name = Widen(settings_.host);
            HTTPSPolicyCallbackData https;
            std::memset(&https, 0, sizeof https);
            https.cbStruct = sizeof https;
            https.dwAuthType = AUTHTYPE_SERVER;
            // The SSL policy matches DNS names only: an address is compared below.
            https.fdwChecks = address_.empty() ? 0 : kIgnoreCertNameInvalid;
            https.pwszServerName = &name[0];
            CERT_CHAIN_POLICY_PARA policy;
            std::memset(&policy, 0, sizeof policy);
            policy.cbSize = sizeof policy;
            policy.pvExtraPolicyPara = &https;
            CERT_CHAIN_POLICY_STATUS verdict;
            std::memset(&verdict, 0, sizeof verdict);
            verdict.cbSize = sizeof verdict;
            // The return value says only whether the policy could be evaluated. The verdict
            // itself, such as a name mismatch, is in dwError.
            if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy,
                                                  &verdict)) {
                error = static_cast<DWORD>(CERT_E_CHAINING);
            } else {
                error = verdict.dwError;
            }
        }
        CertFreeCertificateChain(chain);
        return error;
    }

    Status Verify(PCCERT_CONTEXT certificate) {
        // Starting from untrusted makes anchors_only fall straight through to the caller's
        // anchors, and rejects the server if there are none.
        DWORD error = static_cast<DWORD>(CERT_E_UNTRUSTEDROOT);
        if (!settings_.anchors_only) {
            error = CheckWith(nullptr, certificate);
        }
        // The caller's anchors, when the system's did not vouch for the server.
        if (error == static_cast<DWORD>(CERT_E_UNTRUSTEDROOT) && !settings_.anchors_pem.empty()) {
            HCERTSTORE roots = nullptr;
            HCERTCHAINENGINE engine = ExclusiveEngine(roots);
            // If no engine can be built, the error stays at untrusted and the server is rejected.
            if (engine != nullptr) {
                error = CheckWith(engine, certificate);
                CertFreeCertificateChainEngine(engine);
            }
            if (roots != nullptr) {
                CertCloseStore(roots, 0);
            }
        }
        // Replaces the name check that CheckWith switched off for address literals, so it must
        // stay after both trust checks and before the error is judged.
        if (error == 0 && !address_.empty() && !NamesAddress(certificate, address_)) {
            error = static_cast<DWORD>(CERT_E_CN_NO_MATCH);
        }
        if (error != 0) {
            reason_ = "certificate rejected: " + Hex(error);
            return Status::Rejected;
        }
        return Status::Done;
    }

    // Builds one line of the form protocol; suite; subject. It must run after the version check in
    // FinishHandshake, as anything that is not TLS 1.3 is called TLSv1.2.
    void Describe(const SecPkgContext_ConnectionInfo& info, PCCERT_CONTEXT certificate) {
        description_ = (info.dwProtocol & SP_PROT_TLS1_3) != 0 ? "TLSv1.3" : "TLSv1.2";
        description_ += "; ";
        // The suite by its number, named as the OpenSSL engine names it. Schannel gives the
        // number; Wine's gives 0 (and only part of the name, with no way to tell GCM from CBC or
        // name ChaCha20), so then the number comes from the server's ServerHello.
        SecPkgContext_CipherInfo cipher;
        std::memset(&cipher, 0, sizeof cipher);
        std::uint16_t suite = 0;
        // The suite number must fit 16 bits. Zero counts as not given, and leads to the scanner
        // or, failing that, to the word unknown.
        if (QueryContextAttributesW(&context_, SECPKG_ATTR_CIPHER_INFO, &cipher) == SEC_E_OK &&
            cipher.dwCipherSuite > 0 && cipher.dwCipherSuite <= 0xFFFF) {
            suite = static_cast<std::uint16_t>(cipher.dwCipherSuite);
        } else if (hello_.Found()) {
            suite = hello_.Suite();
        }
        description_ += (suite != 0 ? CipherSuiteText(suite) : std::string("unknown")) + "; ";
        char subject[512] = "";
        CertNameToStrA(X509_ASN_ENCODING, &certificate->pCertInfo->Subject,
                       CERT_X500_NAME_STR | CERT_NAME_STR_REVERSE_FLAG, subject, sizeof subject);
        // The same shape as elsewhere: "CN=..,O=.." without spaces after the commas.
        for (const char* p = subject; *p != '\0'; ++p) {
            // Drops a space only straight after a comma: "CN=a, O=My Org" becomes "CN=a,O=My Org".
            if (!(*p == ' ' && p > subject && p[-1] == ',')) {
                description_ += *p;
            }
        }
    }

    // Decrypts one record from the front of input_ into plain_ and keeps the rest. Done may leave
    // plain_ empty, when the record carried no text, and Read then simply goes on to the next one.
    Status DecryptRecord() {
        if (input_.size() < 5) {
            return Status::NeedInput;
        }
        // Read before DecryptMessage, which overwrites input_ in place.
        const unsigned char record_type = static_cast<unsigned char>(input_[0]);
        SecBuffer buffers[4];
        buffers[0] = {static_cast<unsigned long>(input_.size()), SECBUFFER_DATA, &input_[0]};
        buffers[1] = {0, SECBUFFER_EMPTY, nullptr};
        buffers[2] = {0, SECBUFFER_EMPTY, nullptr};
        buffers[3] = {0, SECBUFFER_EMPTY, nullptr};
        SecBufferDesc desc = {SECBUFFER_VERSION, 4, buffers};
        const SECURITY_STATUS status = DecryptMessage(&context_, &desc, 0, nullptr);
        // The record is not complete yet, so input_ must stay whole until more octets are fed.
        if (status == SEC_E_INCOMPLETE_MESSAGE) {
            return Status::NeedInput;
        }
        if (status == SEC_I_CONTEXT_EXPIRED) {
            closed_ = true;
            return Status::Closed;
        }
        if (status != SEC_E_OK && status != SEC_I_RENEGOTIATE) {
            reason_ = "record failure: " + Hex(status);
            return Status::Failed;
        }
        const SecBuffer* data = nullptr;
        const SecBuffer* extra = nullptr;
        // Schannel has relabelled the four buffers, and the order is not relied on: the first of
        // each kind is taken.
        for (const SecBuffer& buffer : buffers) {
            if (buffer.BufferType == SECBUFFER_DATA && data == nullptr) {
                data = &buffer;
            } else if (buffer.BufferType == SECBUFFER_EXTRA && extra == nullptr) {
                extra = &buffer;
            }
        }
        if (data != nullptr && data->cbBuffer > 0) {
            plain_.assign(static_cast<const char*>(data->pvBuffer), data->cbBuffer);
        }
        // The data and extra buffers point into input_, so both must be copied out before it is
        // replaced. With no extra, input_ becomes empty.
        std::string rest;
        if (extra != nullptr && extra->cbBuffer > 0) {
            rest.assign(static_cast<const char*>(extra->pvBuffer), extra->cbBuffer);
        }
        input_.swap(rest);
        if (status == SEC_I_RENEGOTIATE) {
            // TLS 1.3 post-handshake messages (a new session ticket): they go back to the
            // handshake, which consumes them and may answer.
            established_ = false;
            const Status again = RenegotiateStep();
            if (again != Status::Done) {
                return again;
            }
        }
        // Wine reports the peer's close_notify as an empty record of the alert type.
        if (plain_.empty() && record_type == 0x15 && status == SEC_E_OK) {
            closed_ = true;
            return Status::Closed;
        }
        return Status::Done;
    }

    // Hands the octets left after the record to the handshake for one step. An answer goes to
    // output_, so even a Read can produce something to send.
    Status RenegotiateStep() {
        SecBuffer in_buffers[2];
        in_buffers[0] = {static_cast<unsigned long>(input_.size()), SECBUFFER_TOKEN,
                         input_.empty() ? nullptr : &input_[0]};
        in_buffers[1] = {0, SECBUFFER_EMPTY, nullptr};
        SecBufferDesc in_desc = {SECBUFFER_VERSION, 2, in_buffers};
        SecBuffer out = {0, SECBUFFER_TOKEN, nullptr};
        SecBufferDesc out_desc = {SECBUFFER_VERSION, 1, &out};
        unsigned long attributes = 0;
        std::wstring target = Widen(settings_.host);
        const SECURITY_STATUS status = InitializeSecurityContextW(
            &credentials_, &context_, address_.empty() && !target.empty() ? &target[0] : nullptr,
            kContextRequest, 0, 0, &in_desc, 0, nullptr, &out_desc, &attributes, nullptr);
        TakeToken(out);
        KeepExtra(in_buffers[1]);
        established_ = true;
        // SEC_I_CONTINUE_NEEDED is no failure here: reading goes on with whatever KeepExtra left
        // in input_.
        if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED) {
            reason_ = "post-handshake message failed: " + Hex(status);
            return Status::Failed;
        }
        return Status::Done;
    }

    TlsSettings settings_;
    // Octets of the host when it is an address literal, else empty. This decides whether SNI is
    // sent and whether the policy or NamesAddress checks the identity.
    std::vector<unsigned char> address_;
    CredHandle credentials_{};
    CtxtHandle context_{};
    bool have_credentials_ = false;
    bool have_context_ = false;
    bool started_ = false;
    bool established_ = false;
    // Set once the peer has closed and never reset, so every later Read returns Closed when plain_
    // is used up.
    bool closed_ = false;
    // Header, trailer and largest text size of a record, known only after the handshake.
    SecPkgContext_StreamSizes sizes_{};
    std::string input_;  // records received, not yet used
    std::string output_; // records to send
    std::string plain_;  // decrypted text not yet read
    // Advancing this offset avoids erasing the front of plain_ on each small Read. It never
    // exceeds plain_.size() and returns to 0 when plain_ is cleared.
    std::size_t plain_offset_ = 0;
    ServerHelloScanner hello_; // the negotiated suite, read from the server's first records
    std::string description_;
    std::string reason_;
};

} // namespace

// Returns null with the reason in error when Start fails, and the engine then frees whatever
// handles it had obtained. The handshake has not begun on return.
std::unique_ptr<TlsEngine> CreateTlsEngine(const TlsSettings& settings, std::string& error) {
    std::unique_ptr<SchannelTlsEngine> engine(new SchannelTlsEngine());
    if (!engine->Start(settings, error)) {
        return nullptr;
    }
    return engine;
}

// Uses the same parser as Start, so a count of 0 means the text would be refused there as anchors,
// unless it is empty or verification is off.
int CountPemCertificates(const std::string& pem) {
    return static_cast<int>(PemCertificates(pem).size());
}

} // namespace xamo::platform
