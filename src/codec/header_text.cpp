#include "codec/header_text.h"

#include "codec/base64.h"
#include "codec/charset_text.h"
#include "codec/quoted_printable.h"
#include "core/header_field.h"

#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>

namespace xamo {

namespace {

constexpr std::string_view kDefaultCharset = "ISO-8859-1";
constexpr long long kWordRoom = 68;           // 75 characters less "=?", "?B?" and "?="
constexpr long long kDefaultCharsetRoom = 58; // the room left by the default charset name
constexpr long long kDelimiters = 7;
constexpr std::string_view kFold = "\r\n ";

// An octet that may stand in a charset name, a space included (spaces are trimmed off the ends
// and accepted inside).
bool IsCharsetOctet(unsigned char c) {
    if (c < 32 || c > 126) {
        return false;
    }
    return std::strchr("()<>@,;:/[]?.=\"", c) == nullptr;
}

std::string_view TrimSpaces(std::string_view text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    return text;
}

bool IsCharsetName(std::string_view name) {
    if (name.empty()) {
        return false;
    }
    for (char c : name) {
        if (c == ' ' || !IsCharsetOctet(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

// Calls `piece(offset, length)` for each piece the encoded text is cut into.
template <class Visit>
void CutPieces(std::string_view encoded, bool base64, std::size_t first_room, std::size_t room,
               Visit&& piece) {
    std::size_t limit = first_room;
    std::size_t offset = 0;
    while (offset < encoded.size()) {
        std::size_t take = encoded.size() - offset < limit ? encoded.size() - offset : limit;
        if (!base64) {
            // Never split a three-character escape between two words.
            if (encoded[offset + take - 1] == '=') {
                take -= 1;
            } else if (take >= 3 && encoded[offset + take - 2] == '=') {
                take -= 2;
            }
            if (take == 0) {
                take = encoded.size() - offset < 3 ? encoded.size() - offset : 3;
            }
        }
        piece(offset, take);
        offset += take;
        limit = room;
    }
}

// Finds the encoded words of one text. Searches for the closing "?=" remember their last answer,
// so that many openings in a row without a close do not rescan the rest of the text each time.
class EncodedWordReader {
public:
    struct Word {
        bool base64;
        std::size_t charset_begin;
        std::size_t charset_end;
        std::size_t text_begin;
        std::size_t text_end;
        std::size_t end; // just past the closing "?="
    };

    EncodedWordReader(const char* text, std::size_t length) : text_(text), length_(length) {}

    // Reads an encoded word at `position`, which holds "=?".
    bool Read(std::size_t position, Word& word) {
        std::size_t i = position + 2;
        bool charset_seen = false;
        for (; i < length_ && text_[i] != '?'; ++i) {
            unsigned char c = static_cast<unsigned char>(text_[i]);
            if (!IsCharsetOctet(c)) {
                return false;
            }
            charset_seen = charset_seen || c != ' ';
        }
        if (i >= length_ || !charset_seen) {
            return false;
        }
        const std::size_t charset_end = i;

        char letter = '\0';
        for (++i; i < length_ && text_[i] != '?'; ++i) {
            if (text_[i] == ' ') {
                continue;
            }
            if (letter != '\0') {
                return false; // more than one character
            }
            letter = text_[i];
            if (letter != 'B' && letter != 'b' && letter != 'Q' && letter != 'q') {
                return false;
            }
        }
        if (i >= length_ || letter == '\0') {
            return false;
        }

        std::size_t begin = i + 1;
        std::size_t close = FindClose(begin);
        if (close >= length_) {
            return false;
        }
        word.base64 = letter == 'B' || letter == 'b';
        word.charset_begin = position + 2;
        word.charset_end = charset_end;
        word.text_begin = begin;
        word.text_end = close;
        word.end = close + 2;
        return true;
    }

private:
    // The position of the first "?=" at or after `from`, or length_ if there is none.
    std::size_t FindClose(std::size_t from) {
        if (cached_ && from >= cached_from_ && from <= cached_close_) {
            return cached_close_;
        }
        std::size_t at = from;
        while (at + 1 < length_ && !(text_[at] == '?' && text_[at + 1] == '=')) {
            ++at;
        }
        if (at + 1 >= length_) {
            at = length_;
        }
        cached_ = true;
        cached_from_ = from;
        cached_close_ = at;
        return at;
    }

    const char* text_;
    std::size_t length_;
    bool cached_ = false;
    std::size_t cached_from_ = 0;
    std::size_t cached_close_ = 0;
};

} // namespace

bool EncodeHeaderText(FieldText& out, const char* text, const char* charset, char encoding,
                      int first_word_limit) noexcept {
    out.Release();
    if (text == nullptr || *text == '\0') {
        return true;
    }
    const bool base64 = encoding == 'B' || encoding == 'b';
    const long long smallest_room = base64 ? 4 : 3;

    std::string_view name = TrimSpaces(charset != nullptr ? charset : "");
    if (!IsCharsetName(name)) {
        name = kDefaultCharset;
    }
    long long room = kWordRoom - static_cast<long long>(name.size());
    if (room < smallest_room) {
        name = kDefaultCharset;
        room = kDefaultCharsetRoom;
    }
    long long first_room = first_word_limit - kDelimiters - static_cast<long long>(name.size());
    if (first_room < smallest_room || first_room > room) {
        first_room = room;
    }

    FieldText encoded;
    const std::size_t length = std::strlen(text);
    if (base64) {
        room -= room % 4;
        first_room -= first_room % 4;
        if (!EncodeBase64(encoded, text, length, true)) {
            return false;
        }
    } else if (!EncodeQuotedPrintable(encoded, text, length, false, true)) {
        return false;
    }
    const std::string_view pieces = encoded.View();
    const auto first = static_cast<std::size_t>(first_room);
    const auto later = static_cast<std::size_t>(room);
    const std::string_view open = base64 ? "?B?" : "?Q?";

    constexpr std::size_t kLargest = static_cast<std::size_t>(-1) / 2;
    std::size_t total = 0;
    bool too_long = false;
    CutPieces(pieces, base64, first, later, [&](std::size_t, std::size_t take) {
        total += (total == 0 ? 0 : kFold.size()) + 2 + name.size() + open.size() + take + 2;
        too_long = too_long || total > kLargest;
    });
    if (too_long) {
        return false; // the words could not be addressed
    }

    char* block = out.Allocate(total);
    if (block == nullptr) {
        return false;
    }
    char* cursor = block;
    auto put = [&cursor](std::string_view part) {
        std::memcpy(cursor, part.data(), part.size());
        cursor += part.size();
    };
    bool later_word = false;
    CutPieces(pieces, base64, first, later, [&](std::size_t offset, std::size_t take) {
        if (later_word) {
            put(kFold);
        }
        later_word = true;
        put("=?");
        put(name);
        put(open);
        put(pieces.substr(offset, take));
        put("?=");
    });
    *cursor = '\0';
    return true;
}

namespace {

// Scans `text` once, handing each stretch of text that stays to `plain(start, length)` and each
// valid encoded word to `word(charset, octets)`, the octets decoded up to their first zero.
// Blanks and folding between two words, and after the last word when nothing else follows, are
// dropped (RFC 2047, section 6.2).
// False when the decoder cannot allocate (or a visitor returns false).
template <class Plain, class DecodedWord>
bool ScanHeaderText(const char* text, std::size_t length, Plain&& plain, DecodedWord&& word_out) {
    EncodedWordReader reader(text, length);
    std::size_t pending = 0; // start of the text not yet handed on
    bool after_word = false;
    std::size_t i = 0;
    while (i < length) {
        EncodedWordReader::Word word{};
        if (text[i] == '=' && i + 1 < length && text[i + 1] == '?' && reader.Read(i, word)) {
            if (!after_word && !plain(pending, i - pending)) {
                return false;
            }
            TextBuffer decoded;
            const char* encoded = text + word.text_begin;
            const std::size_t size = word.text_end - word.text_begin;
            bool ok = word.base64 ? DecodeBase64(decoded, encoded, size)
                                  : DecodeQuotedPrintable(decoded, encoded, size, true);
            if (!ok) {
                return false;
            }
            std::size_t keep = decoded.Length();
            if (keep > 0) {
                const void* zero = std::memchr(decoded.Chars(), '\0', keep);
                if (zero != nullptr) {
                    keep =
                        static_cast<std::size_t>(static_cast<const char*>(zero) - decoded.Chars());
                }
            }
            const std::string_view charset(text + word.charset_begin,
                                           word.charset_end - word.charset_begin);
            if (!word_out(charset, std::string_view(keep > 0 ? decoded.Chars() : "", keep))) {
                return false;
            }
            pending = word.end;
            i = word.end;
            after_word = true;
            continue;
        }
        // Blanks and folding line breaks between two words are not part of the text.
        if (text[i] != ' ' && text[i] != '\t' && text[i] != '\r' && text[i] != '\n') {
            after_word = false;
        }
        ++i;
    }
    return after_word || plain(pending, length - pending);
}

} // namespace

bool DecodeHeaderText(TextBuffer& out, const char* text) noexcept {
    out.Release();
    if (text == nullptr) {
        return true;
    }
    const std::size_t length = std::strlen(text);
    TextBuffer result;
    const bool done = ScanHeaderText(
        text, length,
        [&](std::size_t start, std::size_t size) { return result.Append(text + start, size); },
        [&](std::string_view, std::string_view octets) {
            return result.Append(octets.data(), octets.size());
        });
    if (!done) {
        return false;
    }
    out = std::move(result);
    return true;
}

bool DecodeHeaderTextToUtf8(std::string& out, const char* text, bool& charset_unknown) {
    out.clear();
    charset_unknown = false;
    if (text == nullptr) {
        return true;
    }
    std::string result;
    // Adjacent words of one charset are converted together, so that a character whose octets
    // were cut between two words still reads as one.
    std::string run_charset;
    std::string run;
    auto flush = [&] {
        if (!run.empty() && !AppendAsUtf8(run_charset, run, result)) {
            charset_unknown = true;
        }
        run.clear();
    };
    const bool done = ScanHeaderText(
        text, std::strlen(text),
        [&](std::size_t start, std::size_t size) {
            flush();
            AppendUndeclaredAsUtf8(std::string_view(text + start, size), result);
            return true;
        },
        [&](std::string_view charset, std::string_view octets) {
            const std::string_view name = CharsetWithoutLanguage(charset);
            if (!NamesEqual(name, run_charset)) {
                flush();
                run_charset.assign(name);
            }
            run += octets;
            return true;
        });
    if (!done) {
        return false;
    }
    flush();
    out = std::move(result);
    return true;
}

namespace {

bool StandsForItselfInQ(unsigned char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '!' ||
           c == '*' || c == '+' || c == '-' || c == '/';
}

// The octets of the UTF-8 character that starts at `at` (1 for an octet that starts none).
std::size_t CharacterLength(std::string_view text, std::size_t at) noexcept {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return at + length <= text.size() ? length : text.size() - at;
}

} // namespace

std::string EncodeUtf8Words(std::string_view text, std::size_t first_word_limit,
                            std::string_view separator) {
    constexpr std::string_view kOpenQ = "=?utf-8?Q?";
    constexpr std::string_view kOpenB = "=?utf-8?B?";
    constexpr std::size_t kWordLimit = 75;
    std::size_t escapes = 0;
    for (char c : text) {
        escapes += StandsForItselfInQ(static_cast<unsigned char>(c)) || c == ' ' ? 0 : 1;
    }
    const bool q = escapes * 3 < text.size();
    auto cost = [q](std::string_view character, std::size_t octets_in_word) {
        if (!q) {
            // Base64 characters for the word's octets with this character added.
            return (octets_in_word + character.size() + 2) / 3 * 4;
        }
        std::size_t n = 0;
        for (char c : character) {
            n += StandsForItselfInQ(static_cast<unsigned char>(c)) || c == ' ' ? 1 : 3;
        }
        return n;
    };
    std::string out;
    std::size_t limit = first_word_limit >= kOpenQ.size() + 2 + 12 && first_word_limit < kWordLimit
                            ? first_word_limit
                            : kWordLimit;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t room = limit - kOpenQ.size() - 2;
        std::size_t end = at;
        std::size_t used = 0;
        while (end < text.size()) {
            const std::size_t length = CharacterLength(text, end);
            const std::string_view character = text.substr(end, length);
            const std::size_t next = q ? used + cost(character, 0) : cost(character, end - at);
            if (next > room && end > at) {
                break;
            }
            used = next;
            end += length;
        }
        if (!out.empty()) {
            out += separator;
        }
        const std::string_view piece = text.substr(at, end - at);
        if (q) {
            static const char kHex[] = "0123456789ABCDEF";
            out += kOpenQ;
            for (char c : piece) {
                const auto u = static_cast<unsigned char>(c);
                if (c == ' ') {
                    out += '_';
                } else if (StandsForItselfInQ(u)) {
                    out += c;
                } else {
                    out += '=';
                    out += kHex[u >> 4];
                    out += kHex[u & 15];
                }
            }
        } else {
            FieldText encoded;
            if (!EncodeBase64(encoded, piece.data(), piece.size(), true)) {
                throw std::bad_alloc();
            }
            out += kOpenB;
            out += encoded.View();
        }
        out += "?=";
        at = end;
        limit = kWordLimit;
    }
    return out;
}

} // namespace xamo
