#include "compose/composed_message.h"

#include <algorithm>
#include <new>
#include <utility>

namespace xamo {

namespace {

// Releases every element and the array itself.
template <class T> void ReleaseList(std::vector<T>& list) noexcept {
    std::vector<T>().swap(list);
}

// A deep copy of a list; a list that cannot be copied is left empty.
template <class T> void CopyList(std::vector<T>& target, const std::vector<T>& source) noexcept {
    try {
        target = source;
    } catch (const std::bad_alloc&) {
        ReleaseList(target);
    }
}

} // namespace

ComposedMessage::ComposedMessage() noexcept = default;

ComposedMessage::~ComposedMessage() = default;

ComposedMessage::ComposedMessage(const ComposedMessage& other) : ComposedMessage() {
    *this = other;
}

ComposedMessage& ComposedMessage::operator=(const ComposedMessage& other) {
    if (this == &other) {
        return *this;
    }
    CopyList(authors_, other.authors_);
    sender_ = other.sender_;
    CopyList(reply_to_, other.reply_to_);
    CopyList(reply_to_groups_, other.reply_to_groups_);
    CopyList(to_, other.to_);
    CopyList(cc_, other.cc_);
    CopyList(bcc_, other.bcc_);
    CopyList(to_groups_, other.to_groups_);
    CopyList(cc_groups_, other.cc_groups_);
    CopyList(bcc_groups_, other.bcc_groups_);
    subject_ = other.subject_;
    CopyList(header_fields_, other.header_fields_);
    body_ = other.body_;
    CopyList(attachments_, other.attachments_);
    CopyList(encapsulated_, other.encapsulated_);
    CopyList(entities_, other.entities_);
    try {
        report_type_ = other.report_type_;
    } catch (const std::bad_alloc&) {
        report_type_.clear();
    }
    try {
        rich_ = other.rich_;
    } catch (const std::bad_alloc&) {
        rich_.Clear();
    }
    utf8_header_text_ = other.utf8_header_text_;
    // A text without its deferred files points into the other message's parts: not copied.
    if (other.deferred_.empty()) {
        serialized_ = other.serialized_;
    } else {
        serialized_.Release();
    }
    std::vector<DeferredFile>().swap(deferred_);
    try {
        last_sending_ = other.last_sending_;
        sent_ = other.sent_;
    } catch (const std::bad_alloc&) {
        last_sending_ = SentForm();
        sent_ = SentForm();
    }
    last_error_ = other.last_error_;
    GroupsChanged();
    return *this;
}

void ComposedMessage::ClearContents(std::uint32_t flags) {
    flags &= 0xFFu;
    if (flags & kClearAuthors) {
        ReleaseList(authors_);
    }
    if (flags & kClearReplyTo) {
        ReleaseList(reply_to_);
        ReleaseList(reply_to_groups_);
    }
    if (flags & kClearRecipients) {
        ReleaseList(to_);
        ReleaseList(cc_);
        ReleaseList(bcc_);
        ReleaseList(to_groups_);
        ReleaseList(cc_groups_);
        ReleaseList(bcc_groups_);
        GroupsChanged();
    }
    if (flags & kClearHeaders) {
        ReleaseList(header_fields_);
    }
    if (flags & kClearAttachments) {
        ReleaseList(attachments_);
        std::vector<RichPart>().swap(rich_.attachments);
        std::vector<RichPart>().swap(rich_.related);
    }
    if (flags & kClearEncapsulated) {
        ReleaseList(encapsulated_);
    }
    if (flags & kClearEntities) {
        ReleaseList(entities_);
        report_type_.clear();
    }
}

void ComposedMessage::RemoveEntities() noexcept {
    ReleaseList(entities_);
    report_type_.clear();
    rich_.Clear();
}

void ComposedMessage::RemoveMixedContent() noexcept {
    body_.text.Release();
    ReleaseList(attachments_);
    ReleaseList(encapsulated_);
    rich_.Clear();
}

void ComposedMessage::RemoveOlderStyles() noexcept {
    ReleaseList(entities_);
    report_type_.clear();
    body_.text.Release();
    ReleaseList(attachments_);
    ReleaseList(encapsulated_);
}

std::vector<Mailbox>* ComposedMessage::SingleList(std::int32_t kind) noexcept {
    switch (static_cast<RecipientKind>(kind)) {
    case RecipientKind::To:
        return &to_;
    case RecipientKind::Cc:
        return &cc_;
    case RecipientKind::Bcc:
        return &bcc_;
    default:
        return nullptr;
    }
}

const std::vector<Mailbox>* ComposedMessage::SingleList(std::int32_t kind) const noexcept {
    return const_cast<ComposedMessage*>(this)->SingleList(kind);
}

std::vector<ComposedGroup>* ComposedMessage::GroupList(std::int32_t kind) noexcept {
    switch (static_cast<RecipientKind>(kind)) {
    case RecipientKind::To:
        return &to_groups_;
    case RecipientKind::Cc:
        return &cc_groups_;
    case RecipientKind::Bcc:
        return &bcc_groups_;
    default:
        return nullptr;
    }
}

const std::vector<ComposedGroup>* ComposedMessage::GroupList(std::int32_t kind) const noexcept {
    return const_cast<ComposedMessage*>(this)->GroupList(kind);
}

std::int32_t ComposedMessage::RecipientCount(std::int32_t kind) const noexcept {
    const std::vector<Mailbox>* list = SingleList(kind);
    return list != nullptr ? Count(*list) : -1;
}

const Mailbox* ComposedMessage::RecipientAt(std::int32_t index, std::int32_t kind) const noexcept {
    const std::vector<Mailbox>* list = SingleList(kind);
    return list != nullptr ? At(*list, index) : nullptr;
}

std::int32_t ComposedMessage::GroupCount(std::int32_t kind) const noexcept {
    const std::vector<ComposedGroup>* list = GroupList(kind);
    return list != nullptr ? Count(*list) : -1;
}

const ComposedGroup* ComposedMessage::GroupAt(std::int32_t index,
                                              std::int32_t kind) const noexcept {
    const std::vector<ComposedGroup>* list = GroupList(kind);
    return list != nullptr ? At(*list, index) : nullptr;
}

std::int32_t ComposedMessage::EnvelopeRecipientCount() const noexcept {
    std::int64_t count = static_cast<std::int64_t>(to_.size()) + cc_.size() + bcc_.size();
    for (const auto* groups : {&to_groups_, &cc_groups_, &bcc_groups_}) {
        for (const ComposedGroup& group : *groups) {
            count += static_cast<std::int64_t>(group.members.size());
        }
    }
    return count > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(count);
}

const Mailbox* ComposedMessage::EnvelopeRecipientAt(std::int32_t index) const noexcept {
    if (index < 0) {
        return nullptr;
    }
    std::size_t rest = static_cast<std::size_t>(index);
    for (const auto* list : {&to_, &cc_, &bcc_}) {
        if (rest < list->size()) {
            return &(*list)[rest];
        }
        rest -= list->size();
    }
    if (!envelope_index_valid_) {
        try {
            envelope_group_starts_.clear();
            std::int32_t start = 0;
            for (const auto* groups : {&to_groups_, &cc_groups_, &bcc_groups_}) {
                for (const ComposedGroup& group : *groups) {
                    envelope_group_starts_.push_back(start);
                    start += static_cast<std::int32_t>(group.members.size());
                }
            }
            envelope_group_starts_.push_back(start); // the end of the last group
        } catch (const std::bad_alloc&) {
            envelope_group_starts_.clear();
            return nullptr;
        }
        envelope_index_valid_ = true;
    }
    const std::vector<std::int32_t>& starts = envelope_group_starts_;
    if (rest >= static_cast<std::size_t>(starts.back())) {
        return nullptr;
    }
    // The group whose members hold `rest`: the last start at or before it.
    auto it = std::upper_bound(starts.begin(), starts.end() - 1, static_cast<std::int32_t>(rest));
    std::size_t group_index = static_cast<std::size_t>(it - starts.begin()) - 1;
    std::size_t member = rest - static_cast<std::size_t>(starts[group_index]);
    for (const auto* groups : {&to_groups_, &cc_groups_, &bcc_groups_}) {
        if (group_index < groups->size()) {
            return &(*groups)[group_index].members[member];
        }
        group_index -= groups->size();
    }
    return nullptr;
}

const ParsedMessage* ComposedMessage::EncapsulatedAt(std::int32_t index) const noexcept {
    const EncapsulatedMessage* copy = At(encapsulated_, index);
    return copy != nullptr ? &copy->Message() : nullptr;
}

} // namespace xamo
