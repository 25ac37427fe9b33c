// The unique texts of a serialization: the Message-ID and the multipart boundary.
#pragma once

#include <cstdint>
#include <string>

namespace xamo {

// "<" date-and-time piece, counter digits "@" host ">". The date piece is the current local
// time with abbreviated names, seconds, milliseconds and zone, with spaces, commas and colons
// removed; the host is the local host's official name, or the counter digits again.
std::string MakeMessageId();
// The same from given pieces; an empty host repeats the counter digits.
std::string MessageIdFrom(const std::string& date_text, std::uint32_t counter,
                          const std::string& host);

// The Message-ID field line: the identifier follows "Message-ID: " on the same line, or on a
// continuation line of its own when the field would run beyond column 78.
std::string MessageIdField(const std::string& message_id);

// "_____BodyPart_=_" followed twice by the same tick count reading.
std::string MakeBoundary();
std::string BoundaryFrom(std::uint32_t ticks);

// The current local time as a Date field body ("Tue, 1 Jul 2003 10:52:37 +0200"), or an
// empty text when it cannot be formatted.
std::string CurrentDateText();

} // namespace xamo
