// Replies and forwards: exports that make a new composed message (kind 1) from a parsed one
// (kind 2). Each checks the parsed handle, the output pointer and the flags, then hands out the
// new message.
#include "api/api_guard.h"
#include "api/hand_out.h"
#include "api/message_handle.h"
#include "compose/composed_message.h"
#include "compose/response_message.h"
#include "parse/parsed_message.h"

#include "xamoemail.h"

#include <memory>
#include <new>

using namespace xamo;

static_assert(static_cast<std::uint32_t>(XAMO_REPLY_ALL) == kReplyAll &&
              static_cast<std::uint32_t>(XAMO_REPLY_QUOTE) == kReplyQuote &&
              static_cast<std::uint32_t>(XAMO_FORWARD_INLINE) == kForwardInline);

namespace {

template <class Make>
int32_t MakeResponse(XamoMessageHandle* parsed, uint32_t flags, uint32_t known,
                     XamoMessageHandle** composed, Make make) {
    ParsedMessage* original = ObjectOf<ParsedMessage>(parsed, MessageKind::Parsed);
    if (original == nullptr) {
        return api::Code(EmailResult::InvalidHandle);
    }
    if (composed == nullptr || (flags & ~known) != 0) {
        return api::Code(EmailResult::InvalidParameter);
    }
    std::unique_ptr<ComposedMessage> response(new (std::nothrow) ComposedMessage());
    if (response == nullptr) {
        return api::Code(EmailResult::NoMemory);
    }
    const EmailResult made = make(*original, *response);
    if (made != EmailResult::Success) {
        return api::Code(made);
    }
    return api::HandOut(std::move(response), MessageKind::Composed, composed);
}

} // namespace

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailCreateReply(XamoMessageHandle* parsed,
                                                            const char* own_address, uint32_t flags,
                                                            XamoMessageHandle** composed) {
    return api::Guarded([&] {
        return MakeResponse(parsed, flags, XAMO_REPLY_ALL | XAMO_REPLY_QUOTE, composed,
                            [&](ParsedMessage& original, ComposedMessage& reply) {
                                return MakeReply(original, own_address, flags, reply);
                            });
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailCreateForward(XamoMessageHandle* parsed,
                                                              uint32_t flags,
                                                              XamoMessageHandle** composed) {
    return api::Guarded([&] {
        return MakeResponse(parsed, flags, XAMO_FORWARD_INLINE, composed,
                            [&](ParsedMessage& original, ComposedMessage& forward) {
                                return MakeForward(original, flags, forward);
                            });
    });
}
