// The two dialog operations behind the dialog exports, declared without any window-system type
// so that the export layer can name them on every platform. Only the Windows build has them.
#pragma once

#include "core/c_interface.h"

#include <cstdint>

namespace xamo {
class ComposedMessage;
class MimeEntity;
class ParsedMessage;
class SmtpSession;
} // namespace xamo

namespace xamo::ui {

// Shows a parsed message (not taken over). Returns 5 to 8 or a failure code.
std::int32_t ShowViewDialog(ParsedMessage& message, void* owner, const char* title,
                            std::uint32_t flags) noexcept;
// Shows an entity, parsed as a message of its own for the dialog's life.
std::int32_t ShowViewDialog(const MimeEntity& entity, void* owner, const char* title,
                            std::uint32_t flags) noexcept;

// Edits and sends the caller's message through the session. The help fields of the caller's
// record `help` are read live while the dialog runs. Returns 2 to 4 or a failure code.
std::int32_t ShowSendDialog(SmtpSession& session, ComposedMessage& message,
                            const XamoMessageHandle& help, void* owner, const char* title,
                            std::uint32_t flags, XamoSendProgressCallback progress,
                            std::uintptr_t user_data) noexcept;

} // namespace xamo::ui
