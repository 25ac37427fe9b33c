/*
 * Deep-copies library mailboxes into a plain C record array, so the result no longer depends on
 * the Mailbox objects. Building works by undoing: a record that fails releases its own texts, and
 * the array builder then passes the finished records to the release function, so both sides must
 * agree on which fields are malloc'ed.
 */
#include "api/mailbox_records.h"

#include <cstdlib>
#include <cstring>

namespace xamo::api {
namespace {

char* CopyText(const char* text) {
    // A null text counts as length 0 and yields an allocated empty string, so a null result means
    // only that malloc failed. For "abc", 4 bytes are allocated and the terminator goes to index
    // 3.
    std::size_t length = text ? std::strlen(text) : 0;
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy != nullptr) {
        if (length > 0) {
            std::memcpy(copy, text, length);
        }
        copy[length] = '\0';
    }
    return copy;
}

// Fills a zeroed record with copies of the mailbox's texts. False, with the record's texts
// released, if an allocation fails.
bool FillRecord(XamoMailbox& record, const Mailbox& mailbox) {
    record.address = CopyText(mailbox.Address());
    record.display_name = nullptr;
    if (record.address == nullptr) {
        return false;
    }
    if (mailbox.DisplayName() != nullptr) {
        record.display_name = CopyText(mailbox.DisplayName());
        if (record.display_name == nullptr) {
            std::free(record.address);
            record.address = nullptr;
            return false;
        }
    }
    return true;
}

} // namespace

XamoMailbox* NewMailboxRecords(const Mailbox* mailboxes, std::uint32_t count) noexcept {
    auto* records = static_cast<XamoMailbox*>(std::calloc(count, sizeof(XamoMailbox)));
    if (records == nullptr) {
        return nullptr;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!FillRecord(records[i], mailboxes[i])) {
            // Passing i instead of count releases just the completed records: if record 2 fails, 0
            // and 1 are freed here.
            FreeMailboxRecords(records, i);
            return nullptr;
        }
    }
    return records;
}

void FreeMailboxRecords(XamoMailbox* records, std::uint32_t count) noexcept {
    if (records == nullptr) {
        return;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        std::free(records[i].address);
        std::free(records[i].display_name);
    }
    std::free(records);
}

} // namespace xamo::api
