// Lexical checks on texts that will be written into a header block: pure predicates over
// NUL-terminated 8-bit texts, used by the building functions before they accept a value.
#pragma once

#include <string_view>

namespace xamo {

// Every octet is below 128. A null or empty text passes.
bool IsSevenBit(const char* text) noexcept;
// Every CR is followed by LF and every LF is preceded by CR. A null or empty text passes.
bool HasOnlyCrLfBreaks(const char* text) noexcept;
// Every CR LF is followed by a space or tab, and no CR LF ends the text. Null or empty passes.
bool IsFoldingValid(const char* text) noexcept;
// Seven-bit, CR LF breaks only, and valid folding. A null or empty text passes.
bool IsHeaderText(const char* text) noexcept;
// A MIME token: octets 33 to 126 except the double quote and ( ) < > @ , ; : \ / [ ] ? =.
bool IsToken(const char* text) noexcept;
// An RFC 5322 msg-id without its angle brackets: a dot-atom-text, "@", then a dot-atom-text or
// a domain literal ("[" printable octets but "[", "]" and "\\" "]").
bool IsMessageIdWithoutBrackets(std::string_view text) noexcept;
// A field name: octets 33 to 126 except ":".
bool IsFieldName(const char* text) noexcept;
// One quoted string, with only blanks, line-break octets and comments around it.
bool IsQuotedString(const char* text) noexcept;
// Header text that is a token or a quoted string.
bool IsParameterValue(const char* text) noexcept;
// A mailbox address: header text of at least one character holding exactly one "@" that is
// neither its first nor its last character.
bool IsMailboxAddress(const char* text) noexcept;
// A mailbox address as RFC 6531 and 6532 allow it: the same shape, its octets valid UTF-8 with
// at least one beyond ASCII (in the local part, the domain or both), and no control octet, so
// no line break. Only a UTF-8 session (SMTPUTF8) can carry one.
bool IsUtf8MailboxAddress(const char* text) noexcept;
// A display name: header text; no name at all (null) passes too.
inline bool IsDisplayName(const char* text) noexcept {
    return IsHeaderText(text);
}

// True when the character at `position` is preceded by an odd number of consecutive
// backslashes. False for a null text and for a position outside the text.
bool IsEscaped(const char* text, int position) noexcept;

// Overwrites every comment of a writable text with spaces. Returns false when the comments are
// badly formed (an unterminated comment, or a stray closing parenthesis, in which case everything
// from the start of the text through that parenthesis is blanked too).
bool StripComments(char* text) noexcept;

} // namespace xamo
