// DNS TXT lookups through libresolv's res_query.
#include "platform/dns_txt.h"

#include <arpa/nameser.h>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>

#include <vector>

namespace xamo::platform {

TxtLookupResult LookupTxt(const std::string& name, std::string& text) noexcept {
    try {
        std::vector<unsigned char> answer(65536);
        // res_query reports its reason through h_errno, which is per thread in glibc.
        const int length = res_query(name.c_str(), ns_c_in, ns_t_txt, answer.data(),
                                     static_cast<int>(answer.size()));
        if (length < 0) {
            return h_errno == HOST_NOT_FOUND || h_errno == NO_DATA
                       ? TxtLookupResult::NotFound
                       : TxtLookupResult::TemporaryFailure;
        }
        ns_msg message;
        if (ns_initparse(answer.data(), length, &message) != 0) {
            return TxtLookupResult::TemporaryFailure;
        }
        const int count = ns_msg_count(message, ns_s_an);
        for (int i = 0; i < count; ++i) {
            ns_rr record;
            if (ns_parserr(&message, ns_s_an, i, &record) != 0) {
                return TxtLookupResult::TemporaryFailure;
            }
            if (ns_rr_type(record) != ns_t_txt) {
                continue; // a CNAME on the way
            }
            const unsigned char* data = ns_rr_rdata(record);
            const unsigned length_left = ns_rr_rdlen(record);
            std::string joined;
            for (unsigned at = 0; at < length_left;) {
                const unsigned piece = data[at];
                if (at + 1 + piece > length_left) {
                    return TxtLookupResult::TemporaryFailure;
                }
                joined.append(reinterpret_cast<const char*>(data + at + 1), piece);
                at += 1 + piece;
            }
            text = std::move(joined);
            return TxtLookupResult::Found;
        }
        return TxtLookupResult::NotFound;
    } catch (...) {
        return TxtLookupResult::TemporaryFailure;
    }
}

} // namespace xamo::platform
