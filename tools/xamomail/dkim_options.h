// DKIM for xamomail: the signers of send --dkim and the checks of show --verify, with keys from
// DNS or, for offline use, from files named by --dkim-key.
#ifndef XAMOMAIL_DKIM_OPTIONS_H
#define XAMOMAIL_DKIM_OPTIONS_H

#include "common.h"

#include "xamoemail.h"

#include <map>
#include <string>
#include <vector>

namespace xamomail {

extern const char kDkimSendHelp[];
extern const char kDkimShowHelp[];

// One --dkim DOMAIN:SELECTOR:KEYFILE (the key file may itself hold colons).
struct DkimSignerOption {
    std::string domain;
    std::string selector;
    std::string key_file;
};
bool ParseDkimSigner(const std::string& value, DkimSignerOption& signer, std::string& error);

// The signers made for a session, freed with it.
class DkimSigners {
public:
    DkimSigners() = default;
    ~DkimSigners();
    DkimSigners(const DkimSigners&) = delete;
    DkimSigners& operator=(const DkimSigners&) = delete;
    // Makes each signer and sets it on the session; kExitOk, or the failure printed.
    int AddTo(XamoSession* session, const std::vector<DkimSignerOption>& options);

private:
    std::vector<XamoDkimSigner*> signers_;
};

// One --dkim-key NAME=FILE: FILE holds the key record's text ("v=DKIM1; k=rsa; p=..."), the
// record published at NAME ("selector._domainkey.domain").
bool ReadDkimKey(const std::string& value, std::map<std::string, std::string>& keys,
                 std::string& error);

struct DkimSignatureView {
    std::string result; // "pass", "fail", "neutral", "temperror", "permerror"
    std::string domain, selector, algorithm, identity, reason;
};
struct DkimCheck {
    std::vector<DkimSignatureView> signatures;
    std::string authentication_results;
    bool AnyPass() const;
};

// Verifies every signature of a parsed message: keys from `keys` when it holds any (a name it
// lacks has no key), from DNS otherwise. XAMO_SUCCESS or the library's code.
int32_t VerifyDkim(XamoMessageHandle* message, const std::map<std::string, std::string>& keys,
                   DkimCheck& check);
void PrintDkimCheck(const DkimCheck& check);
void JsonDkimCheck(JsonWriter& json, const DkimCheck& check);

} // namespace xamomail

#endif
