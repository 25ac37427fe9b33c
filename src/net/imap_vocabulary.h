// The IMAP values the session shares with the exports: flag, folder-attribute, search and status
// bits, namespace kinds, IDLE events and the size of an internal date. The exports tie each to the header's value.
#pragma once

#include <cstddef>
#include <cstdint>

namespace xamo::imap {

// System flags of a message (FLAGS, STORE, APPEND).
constexpr std::uint32_t kFlagSeen = 1;
constexpr std::uint32_t kFlagAnswered = 2;
constexpr std::uint32_t kFlagFlagged = 4;
constexpr std::uint32_t kFlagDeleted = 8;
constexpr std::uint32_t kFlagDraft = 16;
constexpr std::uint32_t kFlagRecent = 32; // reported only, never stored or appended
constexpr std::uint32_t kFlagsStorable = 31;

// Folder attributes of LIST, with the SPECIAL-USE roles.
constexpr std::uint32_t kFolderNoselect = 1;
constexpr std::uint32_t kFolderNoinferiors = 2;
constexpr std::uint32_t kFolderHasChildren = 4;
constexpr std::uint32_t kFolderHasNoChildren = 8;
constexpr std::uint32_t kFolderMarked = 16;
constexpr std::uint32_t kFolderUnmarked = 32;
constexpr std::uint32_t kFolderNonexistent = 64;
constexpr std::uint32_t kFolderSubscribed = 128;
constexpr std::uint32_t kFolderAll = 256;
constexpr std::uint32_t kFolderArchive = 512;
constexpr std::uint32_t kFolderDrafts = 1024;
constexpr std::uint32_t kFolderFlagged = 2048;
constexpr std::uint32_t kFolderJunk = 4096;
constexpr std::uint32_t kFolderSent = 8192;
constexpr std::uint32_t kFolderTrash = 16384;

// Search conditions.
constexpr std::uint32_t kSearchSeen = 1;
constexpr std::uint32_t kSearchUnseen = 2;
constexpr std::uint32_t kSearchFlagged = 4;
constexpr std::uint32_t kSearchUnflagged = 8;
constexpr std::uint32_t kSearchAnswered = 16;
constexpr std::uint32_t kSearchUnanswered = 32;
constexpr std::uint32_t kSearchDeleted = 64;
constexpr std::uint32_t kSearchUndeleted = 128;
constexpr std::uint32_t kSearchAllFlags = 255;

// What an IDLE callback is told about.
constexpr std::int32_t kEventExists = 1;
constexpr std::int32_t kEventExpunge = 2;
constexpr std::int32_t kEventFetch = 3;

// Values a STATUS reported (XamoImapStatus.items).
constexpr std::uint32_t kStatusMessages = 1;
constexpr std::uint32_t kStatusUnseen = 2;
constexpr std::uint32_t kStatusUidNext = 4;
constexpr std::uint32_t kStatusUidValidity = 8;
constexpr std::uint32_t kStatusHighestModseq = 16;
constexpr std::uint32_t kStatusSize = 32;

// Resources a quota reported (XamoImapQuota.items).
constexpr std::uint32_t kQuotaStorage = 1;
constexpr std::uint32_t kQuotaMessages = 2;

// The kinds of namespace (NAMESPACE), in the order the server lists them.
constexpr std::int32_t kNamespacePersonal = 0;
constexpr std::int32_t kNamespaceOtherUsers = 1;
constexpr std::int32_t kNamespaceShared = 2;

// Capacity of an internal date ("17-Jul-1996 02:44:25 -0700") with its NUL.
constexpr std::size_t kDateSize = 32;

} // namespace xamo::imap
