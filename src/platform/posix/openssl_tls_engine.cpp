// The TLS engine on OpenSSL 3: an SSL object between two memory BIOs, so OpenSSL never touches
// the socket (and a write to a closed peer can never raise SIGPIPE in the caller's process).
#include "platform/tls_engine.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include <climits>
#include <cstring>

namespace xamo::platform {

namespace {

// The buffer has the 16 octets of an IPv6 address, which also holds the 4 of IPv4; the parsed
// value is dropped. A bracketed form such as "[::1]" does not parse and counts as a name.
bool IsAddressLiteral(const std::string& host) {
    unsigned char address[16];
    return ::inet_pton(AF_INET, host.c_str(), address) == 1 ||
           ::inet_pton(AF_INET6, host.c_str(), address) == 1;
}

// Takes the entries off this thread's OpenSSL queue, oldest first, and joins them with "; ". The
// queue is empty afterwards, so a second call for the same failure yields an empty text.
std::string ErrorQueueText() {
    std::string text;
    unsigned long code;
    while ((code = ERR_get_error()) != 0) {
        char line[256];
        ERR_error_string_n(code, line, sizeof line);
        if (!text.empty()) {
            text += "; ";
        }
        text += line;
    }
    return text;
}

// Adds every certificate of a PEM text to a store; returns how many were read.
int AddPemCertificates(const std::string& pem, X509_STORE* store) {
    if (pem.empty() || pem.size() > INT_MAX) {
        return 0;
    }
    // The BIO reads straight from the memory of `pem` without copying it, so it must be freed
    // before that string goes away.
    BIO* source = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (source == nullptr) {
        return 0;
    }
    int count = 0;
    while (X509* certificate = PEM_read_bio_X509(source, nullptr, nullptr, nullptr)) {
        // A null store means counting only: each certificate that parses is counted and nothing is
        // kept.
        if (store == nullptr || X509_STORE_add_cert(store, certificate) == 1) {
            ++count;
        }
        // The store holds its own reference to what it accepted, so the one from the PEM reader is
        // released in either case.
        X509_free(certificate);
    }
    // The end of the text leaves a "no start line" entry behind.
    ERR_clear_error();
    BIO_free(source);
    return count;
}

// Received ciphertext goes through Feed into in_, where Handshake and Read consume it. Handshake,
// Read, Write and Shutdown may leave ciphertext in out_, which the caller collects with TakeOutput
// and sends. Start has to succeed before any other method is called, because they use ssl_, in_
// and out_ without a null check.
class OpenSslTlsEngine final : public TlsEngine {
public:
    // Start can stop before either object exists, so each is tested by itself.
    ~OpenSslTlsEngine() override {
        if (ssl_ != nullptr) {
            SSL_free(ssl_); // frees both BIOs
        }
        if (context_ != nullptr) {
            SSL_CTX_free(context_);
        }
    }

    // Sets up the context, then the connection, then the name to check. After a failure the
    // members made so far stay in place for the destructor to free.
    bool Start(const TlsSettings& settings, std::string& error) {
        ERR_clear_error();
        context_ = SSL_CTX_new(TLS_client_method());
        if (context_ == nullptr || SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION) != 1) {
            error = "cannot make a TLS context: " + ErrorQueueText();
            return false;
        }
        // With partial writes SSL_write_ex may return after one record, which the loop in Write
        // relies on. The second mode lets a repeated write come from another buffer address.
        SSL_CTX_set_mode(context_,
                         SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        if (settings.verify) {
            if (!settings.anchors_only && SSL_CTX_set_default_verify_paths(context_) != 1) {
                ERR_clear_error(); // no system trust: only the caller's anchors then
            }
            // One usable certificate is enough. A text that yields none is an error, so a mistaken
            // setting shows here and not as a rejected peer later.
            if (!settings.anchors_pem.empty() &&
                AddPemCertificates(settings.anchors_pem, SSL_CTX_get_cert_store(context_)) == 0) {
                error = "no certificate in the trust anchors";
                return false;
            }
            SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, nullptr);
        } else {
            SSL_CTX_set_verify(context_, SSL_VERIFY_NONE, nullptr);
        }
        ssl_ = SSL_new(context_);
        BIO* in = BIO_new(BIO_s_mem());
        BIO* out = BIO_new(BIO_s_mem());
        if (ssl_ == nullptr || in == nullptr || out == nullptr) {
            // The BIOs do not belong to ssl_ yet, so they are freed here; BIO_free accepts null.
            // ssl_ itself is left to the destructor.
            BIO_free(in);
            BIO_free(out);
            error = "cannot make a TLS connection: " + ErrorQueueText();
            return false;
        }
        // An empty input BIO means "wait for more", not the end of the stream.
        BIO_set_mem_eof_return(in, -1);
        BIO_set_mem_eof_return(out, -1);
        // From here ssl_ owns both BIOs. in_ and out_ are borrowed pointers that live as long as
        // ssl_ and must not be freed separately.
        SSL_set_bio(ssl_, in, out);
        in_ = in;
        out_ = out;
        SSL_set_connect_state(ssl_);
        const bool literal = IsAddressLiteral(settings.host);
        // The server name extension carries DNS names only, so an address literal is not sent.
        if (!literal && !settings.host.empty() &&
            SSL_set_tlsext_host_name(ssl_, settings.host.c_str()) != 1) {
            error = "cannot set the server name: " + ErrorQueueText();
            return false;
        }
        // Chain verification alone would accept a valid certificate issued for some other host;
        // this ties the check to settings.host.
        if (settings.verify) {
            bool named;
            if (literal) {
                // An address is compared with the IP address entries of the certificate, not with
                // its DNS names.
                named =
                    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), settings.host.c_str()) == 1;
            } else {
                // A pattern like "w*.example.com" is refused, while "*.example.com" still matches.
                SSL_set_hostflags(ssl_, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
                named = SSL_set1_host(ssl_, settings.host.c_str()) == 1;
            }
            if (!named) {
                error = "cannot set the name to check: " + ErrorQueueText();
                return false;
            }
        }
        return true;
    }

    void Feed(const char* data, std::size_t length) override {
        // BIO_write takes an int length, so input above INT_MAX goes in as several pieces.
        while (length > 0) {
            const int piece = length > INT_MAX ? INT_MAX : static_cast<int>(length);
            const int written = BIO_write(in_, data, piece);
            if (written <= 0) {
                return;
            }
            data += written;
            length -= static_cast<std::size_t>(written);
        }
    }

    Status Handshake() override {
        // SSL_get_error also looks at the error queue, so an entry left by an earlier call would
        // make "wait for more" look like a failure.
        ERR_clear_error();
        const int result = SSL_do_handshake(ssl_);
        if (result == 1) {
            return Status::Done;
        }
        const int error = SSL_get_error(ssl_, result);
        // The first call ends here too: the client's hello is then waiting in out_ and must be
        // sent before any input can come.
        if (error == SSL_ERROR_WANT_READ) {
            return Status::NeedInput;
        }
        // Tells a refused certificate from other handshake failures. A name mismatch also appears
        // in this result, since the name was set as a verification parameter.
        const long verified = SSL_get_verify_result(ssl_);
        if (verified != X509_V_OK) {
            reason_ =
                std::string("certificate rejected: ") + X509_verify_cert_error_string(verified);
            ERR_clear_error();
            return Status::Rejected;
        }
        reason_ = "handshake failed: " + ErrorQueueText();
        return Status::Failed;
    }

    Status Read(char* buffer, std::size_t capacity, std::size_t& got) override {
        got = 0;
        ERR_clear_error();
        // Several records at once when they are there: fewer rounds for long replies.
        while (got < capacity) {
            std::size_t read = 0;
            const int result = SSL_read_ex(ssl_, buffer + got, capacity - got, &read);
            if (result == 1) {
                got += read;
                continue;
            }
            // Octets already read are delivered first. If 5000 octets are there and the next read
            // wants more input, the result is Done with `got` 5000; the next call then returns
            // NeedInput.
            if (got > 0) {
                ERR_clear_error();
                return Status::Done;
            }
            switch (SSL_get_error(ssl_, result)) {
            case SSL_ERROR_WANT_READ:
                return Status::NeedInput;
            // This is the peer's close_notify. A bare end of the socket cannot be seen here,
            // because an empty in_ only means waiting; the caller has to notice it.
            case SSL_ERROR_ZERO_RETURN:
                return Status::Closed;
            default:
                reason_ = "record failure: " + ErrorQueueText();
                return Status::Failed;
            }
        }
        return Status::Done;
    }

    // Counts decrypted octets held by ssl_ and ciphertext still in in_. The latter may be an
    // incomplete record, so Read can still answer NeedInput after true.
    bool HasPendingInput() const override {
        return SSL_pending(ssl_) > 0 || BIO_ctrl_pending(in_) > 0;
    }

    bool Write(const char* data, std::size_t length) override {
        ERR_clear_error();
        while (length > 0) {
            std::size_t written = 0;
            // The records collect in out_, which grows as needed. With the default record size,
            // 40000 octets go out as 16384, 16384 and 7232.
            if (SSL_write_ex(ssl_, data, length, &written) != 1) {
                reason_ = "record failure: " + ErrorQueueText();
                return false;
            }
            data += written;
            length -= written;
        }
        return true;
    }

    void Shutdown() override {
        ERR_clear_error();
        // Puts a close_notify into out_, so TakeOutput has to follow for the peer to get it. The
        // peer's own close_notify is not waited for, and the result is not needed.
        SSL_shutdown(ssl_);
        ERR_clear_error();
    }

    void TakeOutput(std::string& output) override {
        // The previous content of `output` is replaced, not extended.
        output.clear();
        const std::size_t waiting = BIO_ctrl_pending(out_);
        if (waiting == 0) {
            return;
        }
        output.resize(waiting);
        std::size_t read = 0;
        if (BIO_read_ex(out_, &output[0], waiting, &read) != 1) {
            read = 0;
        }
        output.resize(read);
    }

    // Builds protocol, cipher and peer subject in that order, as in "TLSv1.3;
    // TLS_AES_256_GCM_SHA384; CN=example.com". Without a peer certificate the last part stays
    // empty.
    std::string Description() const override {
        std::string text = SSL_get_version(ssl_);
        text += "; ";
        const char* cipher = SSL_get_cipher_name(ssl_);
        text += cipher != nullptr ? cipher : "";
        text += "; ";
        // A borrowed reference: it must not be freed here.
        X509* peer = SSL_get0_peer_certificate(ssl_);
        if (peer != nullptr) {
            BIO* name = BIO_new(BIO_s_mem());
            if (name != nullptr) {
                X509_NAME_print_ex(name, X509_get_subject_name(peer), 0, XN_FLAG_RFC2253);
                char* data = nullptr;
                // `data` points into the BIO's own memory, so the text is copied before BIO_free.
                const long length = BIO_get_mem_data(name, &data);
                if (length > 0 && data != nullptr) {
                    text.append(data, static_cast<std::size_t>(length));
                }
                BIO_free(name);
            }
        }
        return text;
    }

    std::string FailureReason() const override { return reason_; }

private:
    SSL_CTX* context_ = nullptr;
    SSL* ssl_ = nullptr;
    BIO* in_ = nullptr;
    BIO* out_ = nullptr;
    // Set when Handshake, Read or Write fails; Start reports through its own `error` argument
    // instead.
    std::string reason_;
};

} // namespace

std::unique_ptr<TlsEngine> CreateTlsEngine(const TlsSettings& settings, std::string& error) {
    // Held by a unique_ptr from the start, so a failed Start still releases what it had made.
    std::unique_ptr<OpenSslTlsEngine> engine(new OpenSslTlsEngine());
    if (!engine->Start(settings, error)) {
        return nullptr;
    }
    return engine;
}

int CountPemCertificates(const std::string& pem) {
    return AddPemCertificates(pem, nullptr);
}

} // namespace xamo::platform
