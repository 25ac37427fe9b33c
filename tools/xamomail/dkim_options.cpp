#include "dkim_options.h"

#include "platform.h"

#include <cstdio>
#include <cstring>

namespace xamomail {

const char kDkimSendHelp[] =
    "  --dkim DOMAIN:SELECTOR:KEYFILE\n"
    "                         sign the message with DKIM (repeatable: one signature each, for\n"
    "                         example RSA and Ed25519); KEYFILE is a PEM private key, PKCS#8\n"
    "                         or PKCS#1, and the algorithm follows it\n";

const char kDkimShowHelp[] =
    "  --verify    check the message's DKIM signatures and show each result (in JSON under\n"
    "              \"dkim\"); exit status 1 when none passes. Keys come from DNS unless\n"
    "              --dkim-key is given\n"
    "  --dkim-key NAME=FILE\n"
    "              with --verify: the key record published at NAME\n"
    "              (SELECTOR._domainkey.DOMAIN) is the text of FILE (\"v=DKIM1; k=rsa;\n"
    "              p=...\"); repeatable; with any of them, DNS is not asked\n";

bool ParseDkimSigner(const std::string& value, DkimSignerOption& signer, std::string& error) {
    const std::size_t first = value.find(':');
    const std::size_t second = first == std::string::npos ? first : value.find(':', first + 1);
    if (second == std::string::npos || first == 0 || second == first + 1 ||
        second + 1 == value.size()) {
        error = "--dkim needs DOMAIN:SELECTOR:KEYFILE, such as example.com:mail:key.pem";
        return false;
    }
    signer.domain = value.substr(0, first);
    signer.selector = value.substr(first + 1, second - first - 1);
    signer.key_file = value.substr(second + 1);
    return true;
}

DkimSigners::~DkimSigners() {
    for (XamoDkimSigner*& signer : signers_) {
        Xamo_EmailFreeDkimSigner(&signer);
    }
}

int DkimSigners::AddTo(XamoSession* session, const std::vector<DkimSignerOption>& options) {
    for (const DkimSignerOption& option : options) {
        const std::string what = "send: --dkim " + option.domain + ":" + option.selector;
        if (!FileExists(option.key_file)) {
            return Fail(what + ": cannot read the key '" + option.key_file + "'");
        }
        XamoDkimSigner* signer = nullptr;
        int32_t rc =
            Xamo_EmailCreateDkimSigner(&signer, option.domain.c_str(), option.selector.c_str(),
                                       FileNameForSystem(option.key_file).c_str(), 0);
        if (rc == XAMO_ALGORITHM_UNSUPPORTED) {
            return FailCode(
                what + ": this system cannot sign with the key '" + option.key_file + "'", rc);
        }
        if (rc != XAMO_SUCCESS) {
            return FailCode(what + ": cannot use the key '" + option.key_file + "'", rc);
        }
        signers_.push_back(signer);
        rc = Xamo_EmailSetSessionDkim(session, signer);
        if (rc != XAMO_SUCCESS) {
            return FailCode(what + ": cannot sign with it", rc);
        }
    }
    return kExitOk;
}

bool ReadDkimKey(const std::string& value, std::map<std::string, std::string>& keys,
                 std::string& error) {
    const std::size_t equals = value.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == value.size()) {
        error = "--dkim-key needs NAME=FILE, such as mail._domainkey.example.com=key.txt";
        return false;
    }
    const std::string file = value.substr(equals + 1);
    std::string record;
    if (!ReadFile(file, record)) {
        error = "--dkim-key: cannot read '" + file + "'";
        return false;
    }
    // A record's text is one line; the line breaks of a file written by hand are not part of it.
    std::string joined;
    for (char c : record) {
        if (c != '\r' && c != '\n') {
            joined += c;
        }
    }
    keys[ToLower(value.substr(0, equals))] = Trim(joined);
    return true;
}

namespace {

int32_t XAMO_CALL LookUpKey(const char* name, char* buffer, int32_t* size, void* data) {
    const auto& keys = *static_cast<const std::map<std::string, std::string>*>(data);
    const auto found = keys.find(ToLower(name));
    if (found == keys.end()) {
        return XAMO_DKIM_KEY_NOT_FOUND;
    }
    const std::string& record = found->second;
    if (record.size() <= static_cast<std::size_t>(*size)) {
        std::memcpy(buffer, record.data(), record.size());
    }
    *size = static_cast<int32_t>(record.size());
    return XAMO_DKIM_KEY_FOUND;
}

const char* ResultName(int32_t result) {
    switch (result) {
    case XAMO_DKIM_PASS:
        return "pass";
    case XAMO_DKIM_FAIL:
        return "fail";
    case XAMO_DKIM_NEUTRAL:
        return "neutral";
    case XAMO_DKIM_TEMPERROR:
        return "temperror";
    default:
        return "permerror";
    }
}

} // namespace

bool DkimCheck::AnyPass() const {
    for (const DkimSignatureView& signature : signatures) {
        if (signature.result == "pass") {
            return true;
        }
    }
    return false;
}

int32_t VerifyDkim(XamoMessageHandle* message, const std::map<std::string, std::string>& keys,
                   DkimCheck& check) {
    int32_t count = 0;
    int32_t rc =
        Xamo_EmailVerifyDkim(message, keys.empty() ? nullptr : LookUpKey,
                             const_cast<std::map<std::string, std::string>*>(&keys), &count);
    if (rc != XAMO_SUCCESS) {
        return rc;
    }
    check.signatures.clear();
    for (int32_t i = 0; i < count; ++i) {
        DkimSignatureView view;
        int32_t result = 0;
        auto text = [&](int32_t field) {
            return GetText([&](char* buffer, int32_t* size) {
                return Xamo_EmailGetDkimResult(message, i, &result, field, buffer, size);
            });
        };
        view.domain = text(XAMO_DKIM_DOMAIN);
        view.selector = text(XAMO_DKIM_SELECTOR);
        view.algorithm = text(XAMO_DKIM_ALGORITHM);
        view.identity = text(XAMO_DKIM_IDENTITY);
        view.reason = text(XAMO_DKIM_REASON);
        view.result = ResultName(result);
        check.signatures.push_back(view);
    }
    check.authentication_results = GetText([&](char* buffer, int32_t* size) {
        return Xamo_EmailGetAuthenticationResults(message, "xamomail", buffer, size);
    });
    return XAMO_SUCCESS;
}

void PrintDkimCheck(const DkimCheck& check) {
    std::printf("\nDKIM signatures: %zu\n", check.signatures.size());
    for (const DkimSignatureView& s : check.signatures) {
        std::string line = "  " + s.result + "  d=" + s.domain + " s=" + s.selector +
                           " a=" + s.algorithm + " i=" + s.identity;
        if (!s.reason.empty()) {
            line += "  (" + s.reason + ")";
        }
        std::printf("%s\n", ForTerminal(line).c_str());
    }
}

void JsonDkimCheck(JsonWriter& json, const DkimCheck& check) {
    json.BeginArray();
    for (const DkimSignatureView& s : check.signatures) {
        json.BeginObject();
        const std::pair<const char*, const std::string*> fields[] = {
            {"result", &s.result},       {"domain", &s.domain},     {"selector", &s.selector},
            {"algorithm", &s.algorithm}, {"identity", &s.identity}, {"reason", &s.reason}};
        for (const auto& field : fields) {
            json.Key(field.first);
            json.String(LenientUtf8(*field.second));
        }
        json.EndObject();
    }
    json.EndArray();
}

} // namespace xamomail
