// The two dialog operations behind the dialog exports, declared without any window-system type
// so that the export layer can name them on every platform. Only the Windows build has them.
#pragma once

#include "core/message_handle.h"

#include <cstdint>

namespace xamo {
class SmtpSession;
} // namespace xamo

namespace xamo::ui {

// `message` is a checked handle of kind 2 or 3. Returns 5 to 8 or a failure code.
std::int32_t ShowViewDialog(MessageHandle* message, void* owner, const char* title,
                            std::uint32_t flags) noexcept;

// `session` and `message` (kind 1) are checked. Returns 2 to 4 or a failure code.
std::int32_t ShowSendDialog(SmtpSession* session, MessageHandle* message, void* owner,
                            const char* title, std::uint32_t flags,
                            XamoSendProgressCallback progress, std::uintptr_t user_data) noexcept;

} // namespace xamo::ui
