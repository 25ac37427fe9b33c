// The DKIM exports: verifying parsed messages, reading the results, and the signers.
#include "api/api_guard.h"
#include "api/message_handle.h"
#include "api/return_text.h"
#include "api/session_life.h"
#include "compose/dkim_signer.h"
#include "net/smtp_session.h"
#include "parse/arc_verifier.h"
#include "parse/dkim_verifier.h"
#include "parse/parsed_message.h"
#include "platform/dns_txt.h"
#include "platform/platform.h"

#include "xamoemail.h"

#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <vector>

using namespace xamo;

// Sessions share the signer, so a signer freed while a session still signs with it lives on
// until the session lets it go.
struct XamoDkimSigner {
    // Must stay declared before signer: members are initialised in declaration order, and signer
    // is bound to the object that shared already owns.
    std::shared_ptr<DkimSigner> shared;
    // A shorthand for *shared, used by the exports below. Since sessions are given the same
    // object, a setter called through it after the signer was added to a session acts on that
    // shared object too.
    DkimSigner& signer;
    XamoDkimSigner() : shared(std::make_shared<DkimSigner>()), signer(*shared) {}
};

namespace {

// Capacity offered to the caller's callback on the first attempt. The second attempt uses the size
// the callback asked for, up to the limit below.
constexpr std::int32_t kFirstLookupSize = 4096;
constexpr std::int32_t kLargestLookupSize = 65536;

// Wraps the C callback as the lookup the verifiers expect. The callback gets the capacity in size
// and sets it to the text's length. For a text of 6000 octets, the first call offers 4096, the
// callback sets 6000, the buffer grows to 6000 and the second call fetches the text. The lambda
// keeps the data pointer as given, so what it points to must remain valid while the lookup is in
// use.
DkimKeyLookup CallerLookup(XamoDkimLookup lookup, void* data) {
    return [lookup, data](const std::string& name, std::string& text) {
        std::vector<char> buffer(kFirstLookupSize);
        // Two attempts at most, so a callback that asks for more room each time cannot keep the
        // loop running.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const auto capacity = static_cast<std::int32_t>(buffer.size());
            std::int32_t size = capacity;
            const std::int32_t answer = lookup(name.c_str(), buffer.data(), &size, data);
            // A missing key is a definite answer and is kept apart from a temporary failure; it is
            // tested before size, which has no meaning in this case.
            if (answer == XAMO_DKIM_KEY_NOT_FOUND) {
                return KeyLookupResult::NotFound;
            }
            // An unknown answer code or a negative length counts as temporary. Ruling out
            // negatives here also keeps the casts to size_t below from producing huge lengths.
            if (answer != XAMO_DKIM_KEY_FOUND || size < 0) {
                return KeyLookupResult::TemporaryFailure;
            }
            if (size <= capacity) {
                // Copies by length, so the callback need not end its text with a zero, and a size
                // equal to the capacity still fits.
                text.assign(buffer.data(), static_cast<std::size_t>(size));
                return KeyLookupResult::Found;
            }
            // Bounds the allocation a callback can ask for: 65536 is still granted, 65537 is not.
            if (size > kLargestLookupSize) {
                return KeyLookupResult::TemporaryFailure;
            }
            buffer.assign(static_cast<std::size_t>(size), '\0');
        }
        // Reached when the second call wanted yet more room than the first one had announced.
        return KeyLookupResult::TemporaryFailure;
    };
}

// Used when the caller gives no callback. It translates the platform's result codes into those of
// the verifier, and a value outside the listed cases also ends as a temporary failure.
KeyLookupResult DnsLookup(const std::string& name, std::string& text) {
    switch (platform::LookupTxt(name, text)) {
    case platform::TxtLookupResult::Found:
        return KeyLookupResult::Found;
    case platform::TxtLookupResult::NotFound:
        return KeyLookupResult::NotFound;
    case platform::TxtLookupResult::TemporaryFailure:
        break;
    }
    return KeyLookupResult::TemporaryFailure;
}

// Accepts a non-empty run of ASCII letters, digits, dots, hyphens and underscores. The id goes
// into a header value, where a space, semicolon or line break would change the structure:
// "mx.example.com" passes, "mx example" and "mx;a" do not. Plain range comparisons keep the result
// independent of the locale.
bool IsAuthservId(const char* id) {
    if (id == nullptr || *id == '\0') {
        return false;
    }
    for (const char* c = id; *c != '\0'; ++c) {
        const bool ok = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') ||
                        (*c >= '0' && *c <= '9') || *c == '.' || *c == '-' || *c == '_';
        if (!ok) {
            return false;
        }
    }
    return true;
}

std::int64_t Now() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

} // namespace

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailVerifyDkim(XamoMessageHandle* message,
                                                           XamoDkimLookup lookup, void* data,
                                                           int32_t* count) {
    return api::Guarded([&] {
        ParsedMessage* parsed = ObjectOf<ParsedMessage>(message, MessageKind::Parsed);
        if (parsed == nullptr) {
            return api::Code(EmailResult::InvalidHandle);
        }
        if (count == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        // The callback, if any, replaces DNS entirely; there is no falling back to DNS when it
        // reports a key as not found.
        const DkimKeyLookup keys = lookup != nullptr ? CallerLookup(lookup, data) : DnsLookup;
        // The results are built in a local first, so an exception during verification leaves those
        // of an earlier call on the message untouched.
        std::vector<DkimResult> results = VerifyDkim(DkimTextOf(*parsed), keys, Now());
        // Storing even an empty list marks the message as verified. That is how the readers below
        // tell "no signatures" from "never verified". A repeated call replaces the whole list, so
        // indexes obtained before it may no longer fit.
        parsed->DkimResults() = std::move(results);
        *count = static_cast<int32_t>(parsed->DkimResults()->size());
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailVerifyArc(XamoMessageHandle* message,
                                                          XamoDkimLookup lookup, void* data,
                                                          int32_t* result, int32_t* instance) {
    return api::Guarded([&] {
        ParsedMessage* parsed = ObjectOf<ParsedMessage>(message, MessageKind::Parsed);
        if (parsed == nullptr) {
            return api::Code(EmailResult::InvalidHandle);
        }
        if (result == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        const DkimKeyLookup keys = lookup != nullptr ? CallerLookup(lookup, data) : DnsLookup;
        // Unlike the DKIM results, the ARC outcome is not kept on the message: it is handed out
        // here and every call verifies again. It also leaves the stored DKIM results alone.
        const ArcResult arc = VerifyArc(DkimTextOf(*parsed), keys);
        *result = static_cast<int32_t>(arc.status);
        // The instance is optional, while the status pointer was required above.
        if (instance != nullptr) {
            *instance = arc.instance;
        }
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetDkimResult(XamoMessageHandle* message,
                                                              int32_t index, int32_t* result,
                                                              int32_t field, char* buffer,
                                                              int32_t* size) {
    return api::Guarded([&] {
        ParsedMessage* parsed = ObjectOf<ParsedMessage>(message, MessageKind::Parsed);
        if (parsed == nullptr) {
            return api::Code(EmailResult::InvalidHandle);
        }
        // Needs an earlier Xamo_EmailVerifyDkim on the same message. This is tested before the
        // arguments, so a bad index on an unverified message gives OperationFailed, not
        // InvalidParameter.
        if (!parsed->DkimResults().has_value()) {
            return api::Code(EmailResult::OperationFailed);
        }
        const std::vector<DkimResult>& results = *parsed->DkimResults();
        // With two results the valid indexes are 0 and 1. The sign test has to come before the
        // cast, which would turn a negative index into a large positive one. An empty list refuses
        // every index.
        if (size == nullptr || index < 0 || static_cast<std::size_t>(index) >= results.size() ||
            field < XAMO_DKIM_DOMAIN || field > XAMO_DKIM_IDENTITY) {
            return api::Code(EmailResult::InvalidParameter);
        }
        const DkimResult& entry = results[static_cast<std::size_t>(index)];
        const std::string* text = nullptr;
        switch (field) {
        case XAMO_DKIM_DOMAIN:
            text = &entry.domain;
            break;
        case XAMO_DKIM_SELECTOR:
            text = &entry.selector;
            break;
        case XAMO_DKIM_ALGORITHM:
            text = &entry.algorithm;
            break;
        case XAMO_DKIM_REASON:
            text = &entry.reason;
            break;
        // The range check above leaves the identity for this case. A field constant added within
        // the range needs its own case, or it would return the identity text.
        default:
            text = &entry.identity;
            break;
        }
        // The status is optional and is written before the text, whatever buffer was passed for
        // the text.
        if (result != nullptr) {
            *result = static_cast<int32_t>(entry.status);
        }
        api::ReturnText(std::string_view(*text), buffer, size);
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetAuthenticationResults(XamoMessageHandle* message,
                                                                         const char* authserv_id,
                                                                         char* buffer,
                                                                         int32_t* size) {
    return api::Guarded([&] {
        ParsedMessage* parsed = ObjectOf<ParsedMessage>(message, MessageKind::Parsed);
        if (parsed == nullptr) {
            return api::Code(EmailResult::InvalidHandle);
        }
        // Here the arguments are checked before the stored results, the reverse of
        // Xamo_EmailGetDkimResult, so a bad id is reported even on an unverified message.
        if (!IsAuthservId(authserv_id) || size == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        if (!parsed->DkimResults().has_value()) {
            return api::Code(EmailResult::OperationFailed);
        }
        // Built anew from the stored results on each call; no key is looked up again, so the text
        // reflects the last verification.
        const std::string value = AuthenticationResults(authserv_id, *parsed->DkimResults());
        api::ReturnText(std::string_view(value), buffer, size);
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailCreateDkimSigner(XamoDkimSigner** signer,
                                                                 const char* domain,
                                                                 const char* selector,
                                                                 const char* key_file,
                                                                 uint32_t flags) {
    return api::Guarded([&] {
        constexpr uint32_t kKnown =
            XAMO_DKIM_SIMPLE_HEADERS | XAMO_DKIM_SIMPLE_BODY | XAMO_DKIM_BODY_LENGTH;
        // Unknown flag bits are refused rather than ignored, so a caller learns at once that an
        // option is not supported. The caller's signer pointer is left unwritten on this and every
        // other failure.
        if (signer == nullptr || domain == nullptr || selector == nullptr || key_file == nullptr ||
            (flags & ~kKnown) != 0) {
            return api::Code(EmailResult::InvalidParameter);
        }
        // Held by a unique_ptr until everything has succeeded, so a failed Create or an exception
        // frees it; release() then passes ownership to the caller, who gives it back through
        // Xamo_EmailFreeDkimSigner.
        auto created = std::make_unique<XamoDkimSigner>();
        const EmailResult made = created->signer.Create(domain, selector, key_file);
        if (made != EmailResult::Success) {
            return api::Code(made);
        }
        // Headers and body are chosen separately, and a flag that is not set means relaxed. With
        // only XAMO_DKIM_SIMPLE_BODY, headers are relaxed and the body is simple.
        created->signer.SetForms(
            (flags & XAMO_DKIM_SIMPLE_HEADERS) != 0 ? DkimCanonicalization::Simple
                                                    : DkimCanonicalization::Relaxed,
            (flags & XAMO_DKIM_SIMPLE_BODY) != 0 ? DkimCanonicalization::Simple
                                                 : DkimCanonicalization::Relaxed);
        created->signer.SetBodyLength((flags & XAMO_DKIM_BODY_LENGTH) != 0);
        *signer = created.release();
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailSetDkimSignerHeaders(XamoDkimSigner* signer,
                                                                     const char* names) {
    return api::Guarded([&] {
        if (signer == nullptr) {
            return api::Code(EmailResult::InvalidHandle);
        }
        // A null list is passed on as an empty one, so SetHeaders never sees a null pointer; its
        // refusal is reported as a bad field name.
        return api::Code(signer->signer.SetHeaders(names != nullptr ? names : "")
                             ? EmailResult::Success
                             : EmailResult::InvalidFieldName);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailSetDkimSignerTime(XamoDkimSigner* signer,
                                                                  int64_t timestamp,
                                                                  int64_t expiry) {
    return api::Guarded([&] {
        if (signer == nullptr) {
            return api::Code(EmailResult::InvalidHandle);
        }
        // Zero is allowed for either value, and the two are compared only when both are positive.
        // A timestamp of 1000 with expiry 1000 is refused and with 1001 accepted, while timestamp
        // 0 with expiry 500 passes.
        if (timestamp < 0 || expiry < 0 || (expiry > 0 && timestamp > 0 && expiry <= timestamp)) {
            return api::Code(EmailResult::InvalidParameter);
        }
        signer->signer.SetTime(timestamp, expiry);
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailFreeDkimSigner(XamoDkimSigner** signer) {
    return api::Guarded([&] {
        if (signer == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        // Drops only this handle's share; a session that was given the signer keeps its own.
        // Deleting null does nothing, and since the caller's pointer is cleared afterwards, a
        // second call with the same variable succeeds harmlessly.
        delete *signer;
        *signer = nullptr;
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailDkimSignFile(XamoDkimSigner* signer,
                                                             const char* in_path,
                                                             const char* out_path) {
    return api::Guarded([&] {
        if (signer == nullptr) {
            return api::Code(EmailResult::InvalidHandle);
        }
        if (in_path == nullptr || out_path == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        std::string message;
        // The whole input is in memory before the output is opened, so the message is no longer
        // needed on disk when the output file is created. Signing also comes first, so a failure
        // there leaves the output path untouched.
        if (!platform::ReadWholeFile(in_path, message)) {
            return api::Code(EmailResult::FileReadFailed);
        }
        std::string field;
        const EmailResult signed_result = signer->signer.Sign(message, Now(), field);
        if (signed_result != EmailResult::Success) {
            return api::Code(signed_result);
        }
        platform::File out;
        if (!out.Open(out_path, platform::File::Mode::CreateAlways)) {
            return api::Code(EmailResult::FileWriteFailed);
        }
        // The signature field goes in front of the message as a new header field, and the
        // message's own octets follow exactly as they were signed.
        if (!out.Write(field.data(), field.size()) || !out.Write(message.data(), message.size())) {
            // Keeps a half-written file from being taken for a signed message.
            platform::DiscardWrittenFile(out, out_path);
            return api::Code(EmailResult::FileWriteFailed);
        }
        out.Close();
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailSetSessionDkim(XamoSession* session,
                                                               XamoDkimSigner* signer) {
    return api::Guarded([&] {
        SmtpSession* smtp = api::SessionOf<SmtpSession>(session);
        if (smtp == nullptr) {
            return api::Code(EmailResult::InvalidHandle);
        }
        // A null signer is a request, not an error: it removes all signers from the session.
        // Otherwise each call adds one to those already there, so replacing a signer takes a
        // clearing call first.
        if (signer == nullptr) {
            smtp->ClearDkimSigners();
            return api::Code(EmailResult::Success);
        }
        // Passes the shared pointer rather than the handle, which lets the caller free the handle
        // while the session goes on signing.
        return api::Code(smtp->AddDkimSigner(signer->shared) ? EmailResult::Success
                                                             : EmailResult::NoMemory);
    });
}
