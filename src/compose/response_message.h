// Replies and forwards: a new composed message made from a received one, which the caller
// completes and sends. Both are written in the text-and-attachments style with the UTF-8 header
// option on.
#pragma once

#include "core/email_result.h"

#include <cstdint>

namespace xamo {

class ComposedMessage;
class ParsedMessage;

enum ReplyFlags : std::uint32_t {
    kReplyAll = 1,   // the original To and Cc join as Cc
    kReplyQuote = 2, // the original body quoted in the new one
};

enum ForwardFlags : std::uint32_t {
    kForwardInline = 1, // header summary and body in the new body, attachments attached again
};

// To from Reply-To, else From (RFC 5322 3.6.3); with kReplyAll the original To and Cc as Cc,
// without duplicates and without `own_address` (null: none); Subject with "Re: " once;
// In-Reply-To and References by RFC 5322 3.6.4; with kReplyQuote "On DATE, NAME wrote:" and the
// plain body (or the text of the HTML one) in "> " lines.
EmailResult MakeReply(const ParsedMessage& original, const char* own_address, std::uint32_t flags,
                      ComposedMessage& reply);

// Subject with "Fwd: " once; the original as a message/rfc822 attachment, or with
// kForwardInline its From, Date, Subject, To and Cc and its body in the new body and its
// attachments attached again.
EmailResult MakeForward(ParsedMessage& original, std::uint32_t flags, ComposedMessage& forward);

} // namespace xamo
