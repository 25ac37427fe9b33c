// The texts of a parsed message and of an attachment as the message query exports return them,
// by the text-return protocol (the date by the date formatter's own buffer protocol).
#pragma once

#include "parse/mime_entity.h"
#include "parse/parsed_message.h"

#include <cstdint>

namespace xamo::api {

// XAMO_DATE_* flags. Success, OperationFailed when the field cannot be read or formatted, or
// NoMemory.
std::int32_t ReturnDate(ParsedMessage& message, std::uint32_t flags, char* buffer,
                        std::int32_t* size);
// Success or NoMemory.
std::int32_t ReturnSubject(ParsedMessage& message, char* buffer, std::int32_t* size);

// The chosen body part's decoded text, its subtype and its charset; the absent text when there
// is no body part or a failure. An unknown transfer encoding makes the body's size -1.
void ReturnBody(const ParsedMessage& message, std::uint32_t format, const char* subtype,
                char* buffer, std::int32_t* size) noexcept;
void ReturnBodyFormat(const ParsedMessage& message, std::uint32_t format, const char* subtype,
                      char* buffer, std::int32_t* size) noexcept;
void ReturnBodyCharSet(const ParsedMessage& message, std::uint32_t format, const char* subtype,
                       char* buffer, std::int32_t* size) noexcept;

// The sanitised file name; the absent text when there is none or on a failure.
void ReturnAttachmentFilename(const MimeEntity& entity, char* buffer, std::int32_t* size) noexcept;
// The file name in UTF-8; the absent text when there is none. Success, CharsetUnknown when a
// declared charset kept its octets, or NoMemory.
std::int32_t ReturnAttachmentFilenameUtf8(const MimeEntity& entity, char* buffer,
                                          std::int32_t* size);

} // namespace xamo::api
