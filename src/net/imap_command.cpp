#include "net/imap_command.h"

#include "codec/modified_utf7.h"
#include "net/credential.h"
#include "net/imap_response.h"

#include <cstring>

namespace xamo {

ImapCommand::ImapCommand(std::string_view tag, std::string_view verb, LiteralForm form)
    : tag_(tag), verb_(verb), form_(form) {
    pieces_.emplace_back();
    std::string& text = pieces_.back().text;
    text.reserve(64);
    text.append(tag);
    text += ' ';
    text.append(verb);
}

ImapCommand::~ImapCommand() {
    if (secret_) {
        for (Piece& piece : pieces_) {
            if (!piece.text.empty()) {
                WipeMemory(&piece.text[0], piece.text.size());
            }
        }
    }
}

void ImapCommand::Separate() {
    if (!joined_) {
        pieces_.back().text += ' ';
    }
    joined_ = false;
}

ImapCommand& ImapCommand::OpenList() {
    Separate();
    pieces_.back().text += '(';
    joined_ = true;
    return *this;
}

ImapCommand& ImapCommand::CloseList() {
    joined_ = false;
    pieces_.back().text += ')';
    return *this;
}

ImapCommand& ImapCommand::Word(std::string_view text) {
    Separate();
    pieces_.back().text.append(text);
    return *this;
}

ImapCommand& ImapCommand::Number(std::uint64_t number) {
    char digits[24];
    std::size_t length = 0;
    do {
        digits[length++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    Separate();
    std::string& text = pieces_.back().text;
    while (length > 0) {
        text += digits[--length];
    }
    return *this;
}

bool ImapCommand::CanQuote(std::string_view value, bool utf8) noexcept {
    if (value.size() > kMaxQuoted) {
        return false;
    }
    for (char c : value) {
        const unsigned char octet = static_cast<unsigned char>(c);
        if (octet == 0 || (octet > 0x7F && !utf8) || c == '\r' || c == '\n') {
            return false;
        }
    }
    return true;
}

bool ImapCommand::Synchronizes(std::uint64_t size) const noexcept {
    switch (form_) {
    case LiteralForm::NonSynchronizing:
        return false;
    case LiteralForm::SmallOnly:
        // 4096 octets go without a wait, 4097 need one.
        return size > 4096;
    case LiteralForm::Synchronizing:
        break;
    }
    return true;
}

void ImapCommand::AddLiteral(std::string_view octets) {
    Announce(octets.size());
    // Whatever follows the literal, such as the closing CR LF, joins this same piece and goes out
    // with it.
    pieces_.emplace_back();
    pieces_.back().text.append(octets);
}

bool ImapCommand::String(std::string_view value) {
    if (std::memchr(value.data(), '\0', value.size()) != nullptr) {
        return false;
    }
    if (!CanQuote(value, utf8_)) {
        AddLiteral(value);
        return true;
    }
    std::string& text = pieces_.back().text;
    text.reserve(text.size() + value.size() + 3);
    Separate();
    text += '"';
    for (char c : value) {
        if (c == '"' || c == '\\') {
            text += '\\';
        }
        text += c;
    }
    text += '"';
    return true;
}

bool ImapCommand::Folder(std::string_view utf8_name) {
    if (utf8_name.empty()) {
        return false;
    }
    if (EqualsNoCase(utf8_name, "INBOX")) {
        Word("INBOX");
        return true;
    }
    // The encoding checks the name is UTF-8 also when the name goes as it is.
    std::string encoded;
    if (!EncodeModifiedUtf7(utf8_name, encoded)) {
        return false;
    }
    return String(utf8_ ? utf8_name : std::string_view(encoded));
}

ImapCommand& ImapCommand::AnnounceLiteral(std::uint64_t size) {
    Announce(size);
    literal_open_ = true;
    return *this;
}

void ImapCommand::Announce(std::uint64_t size) {
    const bool synchronizing = Synchronizes(size);
    const std::size_t digits = pieces_.back().text.size() + (joined_ ? 0 : 1);
    Number(size);
    std::string& text = pieces_.back().text;
    // Number wrote "[ ]<size>": put the braces around the digits.
    text.insert(digits, 1, '{');
    text += synchronizing ? "}\r\n" : "+}\r\n";
    pieces_.back().await_continuation = synchronizing;
    announced_synchronizing_ = synchronizing;
}

void ImapCommand::Finish() {
    // An open announcement already ends in CR LF; a second one here would be taken as the
    // literal's first octets.
    if (!literal_open_) {
        pieces_.back().text += "\r\n";
    }
}

} // namespace xamo
