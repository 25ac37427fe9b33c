// The XamoMailbox records the address queries hand out: malloc'ed arrays whose texts are
// malloc'ed copies, released only by FreeMailboxRecords.
#pragma once

#include "core/mailbox.h"

#include "xamoemail.h"

#include <cstdint>

namespace xamo::api {

// A new record array holding copies of `count` mailboxes (the address never null, the display
// name null when the mailbox has none). Null when an allocation fails; nothing is left behind.
XamoMailbox* NewMailboxRecords(const Mailbox* mailboxes, std::uint32_t count) noexcept;

// Releases `count` records with their texts; null is ignored.
void FreeMailboxRecords(XamoMailbox* records, std::uint32_t count) noexcept;

} // namespace xamo::api
