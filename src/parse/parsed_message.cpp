#include "parse/parsed_message.h"

#include "parse/line_end_normalizer.h"
#include "platform/platform.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <typeinfo>
#include <utility>

namespace xamo {
namespace {

// A part without a Content-Type is plain text by MIME default, and one whose type cannot be read
// is handled the same way.
bool IsTextLike(ContentClass c) {
    return c == ContentClass::NoContentType || c == ContentClass::UnreadableType ||
           c == ContentClass::Text;
}

bool IsAttachmentLike(DispositionClass d) {
    return d == DispositionClass::Attachment || d == DispositionClass::Other;
}

// A copy of part `index` of a split entity; false when out of range.
bool CopyPart(const MultipartEntity& parts, std::int32_t index, std::unique_ptr<MimeEntity>& out,
              bool& no_memory) noexcept {
    // Lets the caller tell the two false results apart: false here means a bad index, true a
    // failed allocation.
    no_memory = false;
    if (index < 0 || index >= parts.ChildCount()) {
        return false;
    }
    // The copy is made as a MultipartEntity so that KeepsParts recognises it and a nested
    // multipart can be split in turn.
    out.reset(new (std::nothrow)
                  MultipartEntity(parts.Children()[static_cast<std::size_t>(index)]));
    if (!out) {
        no_memory = true;
        return false;
    }
    return true;
}

// The object behind a kind 3 handle as made by this library, which keeps its
// split parts; null for any other type (a parsed message included).
MultipartEntity* KeepsParts(MimeEntity& entity) noexcept {
    // The exact type is compared because a ParsedMessage is a MultipartEntity too. SplitOnce on
    // one would clear its children, and the index lists would then point at nothing.
    return typeid(entity) == typeid(MultipartEntity) ? static_cast<MultipartEntity*>(&entity)
                                                     : nullptr;
}

} // namespace

bool ParsedMessage::AppendIndex(std::vector<std::int32_t>& list, std::int32_t index) noexcept {
    try {
        // push_back can throw, and this runs inside noexcept methods.
        list.push_back(index);
        return true;
    } catch (...) {
        return false;
    }
}

const AddressList* ParsedMessage::Addresses(std::int32_t field) const noexcept {
    switch (field) {
    case kFieldFrom:
        return &from_;
    case kFieldSender:
        return &sender_;
    case kFieldReplyTo:
        return &reply_to_;
    case kFieldTo:
        return &to_;
    case kFieldCc:
        return &cc_;
    case kFieldBcc:
        return &bcc_;
    default:
        return nullptr;
    }
}

AddressList ParsedMessage::AddressesUtf8(std::int32_t field) const noexcept {
    static const char* const kNames[] = {"From", "Sender", "Reply-To", "To", "Cc", "Bcc"};
    AddressList list;
    if (field < kFieldFrom || field > kFieldBcc) {
        return list;
    }
    list.WorkingText() = FieldText(FindHeaderValue(kNames[field - kFieldFrom], 0));
    ParseAddressList(list, true);
    return list;
}

const AddressList* ParsedMessage::GroupBearingAddresses(std::int32_t field) const noexcept {
    // Null therefore means either a single-mailbox field or an unknown field number.
    return IsSingleMailboxField(field) ? nullptr : Addresses(field);
}

void ParsedMessage::FileChild(std::int32_t index, ContentClass message_class,
                              bool& body_taken) noexcept {
    const MimeEntity& child = Children()[static_cast<std::size_t>(index)];
    // The default for whatever no case below claims, including a part with an unknown encoding,
    // whose text could not be decoded for reading.
    std::vector<std::int32_t>* list = &attachments_;
    try {
        if (!child.IsUnknownEncoding()) {
            ContentClass t = child.ClassifyContent();
            DispositionClass d = child.ClassifyDisposition();
            // The first text part that is not marked as an attachment is the readable
            // body.
            auto first_text = [&] {
                if (!body_taken && !IsAttachmentLike(d)) {
                    // The flag belongs to the loop in Parse and is shared by all parts of the
                    // message, so later text parts become attachments.
                    body_taken = true;
                    return &body_parts_;
                }
                return &attachments_;
            };
            switch (message_class) {
            case ContentClass::Alternative:
                // The parts of an alternative are versions of one text, so all text parts are kept
                // as body, whatever their disposition. A plain and an HTML part give body parts 0
                // and 1 here; under a general multipart the same pair gives body part 0 and
                // attachment 1.
                if (IsTextLike(t)) {
                    list = &body_parts_;
                } else if (t == ContentClass::Message) {
                    list = &encapsulated_;
                }
                break;
            case ContentClass::Digest:
                // Inside a digest a part without a type is a message by MIME default, not text.
                if (t == ContentClass::NoContentType || t == ContentClass::UnreadableType ||
                    t == ContentClass::Message) {
                    list = &encapsulated_;
                } else if (t == ContentClass::Text) {
                    list = first_text();
                }
                break;
            default: // ContentClass::Multipart
                if (IsTextLike(t)) {
                    list = first_text();
                } else if (t == ContentClass::Message) {
                    list = &encapsulated_;
                }
                break;
            }
        }
    } catch (...) {
        // Classification could not allocate: the part is offered as an attachment.
    }
    AppendIndex(*list, index);
}

void ParsedMessage::Parse(bool split_first) noexcept {
    if (split_first) {
        try {
            SetRawText(NormalizeLineEnds(RawText()));
        } catch (...) {
            // Without the memory for the rewritten text the lines are read as they stand.
        }
    }
    ParseLines(split_first);
}

void ParsedMessage::ParseLines(bool split_first) noexcept {
    ClearChildren();
    body_parts_.clear();
    attachments_.clear();
    encapsulated_.clear();
    AddressList* lists[] = {&from_, &sender_, &reply_to_, &to_, &cc_, &bcc_};
    static const char* const kNames[] = {"From", "Sender", "Reply-To", "To", "Cc", "Bcc"};
    for (AddressList* list : lists) {
        list->WorkingText().Release();
        ParseAddressList(*list);
    }
    if (split_first) {
        SplitHeaderBlock(false);
    }
    for (int i = 0; i < 6; ++i) {
        const char* value = FindHeaderValue(kNames[i], 0);
        if (value != nullptr && IsCleanFieldBody(value)) {
            ParseCleanAddressList(*lists[i], value); // nothing to clean: no copy
            continue;
        }
        lists[i]->WorkingText() = FieldText(value);
        ParseAddressList(*lists[i]);
        lists[i]->WorkingText().Release(); // read: the field itself stays in the header
    }
    received_body_ = Body(); // shares the text the parts are cut from
    if (!HasBody()) {
        return;
    }
    const MimeEntity& self = *this;
    try {
        if (IsUnknownEncoding()) {
            if (AppendChild(self)) {
                AppendIndex(attachments_, 0);
            }
        } else {
            ContentClass content = ClassifyContent();
            switch (content) {
            case ContentClass::NoContentType:
            case ContentClass::UnreadableType:
            case ContentClass::Text:
                if (AppendChild(self)) {
                    AppendIndex(
                        IsAttachmentLike(ClassifyDisposition()) ? attachments_ : body_parts_, 0);
                }
                break;
            case ContentClass::Message:
                if (AppendChild(self)) {
                    AppendIndex(encapsulated_, 0);
                }
                break;
            case ContentClass::Multipart:
            case ContentClass::Alternative:
            case ContentClass::Digest: {
                MultipartEntity parts(self);
                if (!parts.SplitMultipart(false)) {
                    if (AppendChild(self)) {
                        AppendIndex(attachments_, 0);
                    }
                    break;
                }
                TakeChildrenOf(parts);
                bool body_taken = false;
                for (std::int32_t i = 0; i < ChildCount(); ++i) {
                    FileChild(i, content, body_taken);
                }
                break;
            }
            default: // Discrete, Other
                if (AppendChild(self)) {
                    AppendIndex(attachments_, 0);
                }
                break;
            }
        }
    } catch (...) {
        // Allocation failures inside the driver are not reported; the lists stay
        // consistent.
    }
    ReleaseBody();
}

bool ParsedMessage::LoadFromFile(const char* path) noexcept {
    SetRawText(SharedText());
    Parse(true);
    if (path == nullptr) {
        return last_error_.Fail(EmailResult::InvalidParameter);
    }
    // The file is read into one block, which becomes the message text as it is: no zero-filled
    // staging, no second copy. (A mapping would save the read's copy too, but a file that another
    // process truncates while it is mapped faults the reading process on POSIX systems.) Bare LFs
    // are counted slice by slice as the file is read, while each slice is still in the cache, so
    // a file with CR LF lines costs no second pass over its text. A file with bare LFs is read in
    // at an offset that leaves room for the CRs to add (judged from its first slice) and
    // rewritten in place, from the block's start.
    constexpr std::size_t kSlice = 256 * 1024;
    std::shared_ptr<platform::FileBlock> block;
    std::size_t room = 0;
    std::size_t filled = 0;
    std::size_t bare = 0;
    {
        platform::File file;
        if (!file.Open(path, platform::File::Mode::Read)) {
            return last_error_.Fail(EmailResult::OperationFailed);
        }
        std::uint64_t size = 0;
        if (!file.Size(size)) {
            return last_error_.Fail(EmailResult::OperationFailed);
        }
        if (size == 0) {
            return true;
        }
        if (size >= SIZE_MAX / 2 || size >= UINT32_MAX) {
            return last_error_.Fail(EmailResult::NoMemory);
        }
        const auto length = static_cast<std::size_t>(size);
        std::unique_ptr<char[]> first(new (std::nothrow) char[std::min(kSlice, length)]);
        if (first == nullptr) {
            return last_error_.Fail(EmailResult::NoMemory);
        }
        std::size_t got = 0;
        if (!file.Read(first.get(), std::min(kSlice, length), got)) {
            return last_error_.Fail(EmailResult::OperationFailed);
        }
        bare = CountBareLineFeeds(std::string_view(first.get(), got));
        if (bare > 0 && got < length) {
            // As many bare LFs in the rest as in the first slice, and a quarter more.
            const std::uint64_t slices = (length + got - 1) / got;
            room = static_cast<std::size_t>(
                std::min<std::uint64_t>(length, bare * slices + bare * slices / 4));
        }
        if (bare > 0) {
            room += kInPlaceMargin;
        }
        try {
            block = std::make_shared<platform::FileBlock>();
        } catch (...) {
            return last_error_.Fail(EmailResult::NoMemory);
        }
        if (!block->Allocate(room + length)) {
            room = 0; // without the room the text is rewritten into a block of its own
            if (!block->Allocate(length)) {
                return last_error_.Fail(EmailResult::NoMemory);
            }
        }
        char* data = block->Data() + room;
        if (got > 0) {
            std::memcpy(data, first.get(), got);
        }
        filled = got;
        first.reset();
        while (got > 0 && filled < length) {
            if (!file.Read(data + filled, std::min(kSlice, length - filled), got)) {
                return last_error_.Fail(EmailResult::OperationFailed);
            }
            // (a file that shrank while being read gives 0 and ends the loop)
            bare += CountBareLineFeeds(std::string_view(data + filled, got), data[filled - 1]);
            filled += got;
        }
    }
    if (bare > 0 && room >= bare + kInPlaceMargin) {
        try {
            filled = NormalizeLineEndsInPlace(block->Data(), room, filled);
        } catch (...) {
            return last_error_.Fail(EmailResult::NoMemory);
        }
        room = 0;
        bare = 0; // rewritten
    }
    // The text alone holds the block from here on, so that parsing may let it go.
    const std::size_t block_size = block->Size() - room;
    std::shared_ptr<const char> text(block, block->Data() + room);
    block.reset();
    SetRawText(SharedText::Adopt(std::move(text), filled, block_size));
    if (bare > 0) {
        try {
            SetRawText(NormalizeLineEnds(RawText(), bare));
        } catch (...) {
            return last_error_.Fail(EmailResult::NoMemory);
        }
    }
    ParseLines(true);
    return true;
}

bool ParsedMessage::CopyEntity(std::int32_t index, std::unique_ptr<MimeEntity>& out) noexcept {
    // The index counts all children in message order, and ChildAt records the error for a bad one.
    const MimeEntity* entity = ChildAt(index);
    if (entity == nullptr) {
        return false;
    }
    out.reset(new (std::nothrow) MultipartEntity(*entity));
    if (!out) {
        return last_error_.Fail(EmailResult::NoMemory);
    }
    return true;
}

bool ParsedMessage::CopyAttachment(std::int32_t index, std::unique_ptr<MimeEntity>& out) noexcept {
    if (index < 0 || index >= AttachmentCount()) {
        return last_error_.Fail(EmailResult::InvalidParameter);
    }
    // Two steps: index selects an entry of the attachment list, and that entry is the child's
    // position. With attachments_ holding 1 and 3, index 1 gives child 3.
    const MimeEntity& entity = Children()[static_cast<std::size_t>(attachments_[index])];
    out.reset(new (std::nothrow) MultipartEntity(entity));
    if (!out) {
        return last_error_.Fail(EmailResult::NoMemory);
    }
    return true;
}

bool ParsedMessage::OpenEncapsulated(std::int32_t index,
                                     std::unique_ptr<ParsedMessage>& out) noexcept {
    if (index < 0 || index >= EncapsulatedCount()) {
        return last_error_.Fail(EmailResult::InvalidParameter);
    }
    const MimeEntity& entity = Children()[static_cast<std::size_t>(encapsulated_[index])];
    out.reset(new (std::nothrow) ParsedMessage());
    if (!out) {
        return last_error_.Fail(EmailResult::NoMemory);
    }
    // The inner message shares the outer text; it is parsed afresh at every
    // request.
    out->SetRawText(entity.Body());
    out->Parse(true);
    return true;
}

std::int32_t CountEntityParts(const MimeEntity& entity) noexcept {
    // Splitting a copy leaves the caller's entity untouched, at the price of a new split per call.
    // The result 0 stands for a multipart without parts as well as for an entity that is not one.
    MultipartEntity parts(entity);
    if (!parts.SplitMultipart(false)) {
        return 0;
    }
    return parts.ChildCount();
}

bool CopyEntityPart(const MimeEntity& entity, std::int32_t index, std::unique_ptr<MimeEntity>& out,
                    bool& no_memory) noexcept {
    // Set here because CopyPart is not reached when the split fails.
    no_memory = false;
    MultipartEntity parts(entity);
    // The part shares the message text, so it outlives the temporary it is copied from.
    return parts.SplitMultipart(false) && CopyPart(parts, index, out, no_memory);
}

std::int32_t CountEntityParts(MimeEntity& entity) noexcept {
    MultipartEntity* parts = KeepsParts(entity);
    if (parts == nullptr) {
        // The cast selects the const overload; without it this function would call itself without
        // end.
        return CountEntityParts(static_cast<const MimeEntity&>(entity));
    }
    // The split is kept in the object, so counting three parts and copying each takes one split
    // instead of four.
    return parts->SplitOnce() ? parts->ChildCount() : 0;
}

bool CopyEntityPart(MimeEntity& entity, std::int32_t index, std::unique_ptr<MimeEntity>& out,
                    bool& no_memory) noexcept {
    MultipartEntity* parts = KeepsParts(entity);
    if (parts == nullptr) {
        return CopyEntityPart(static_cast<const MimeEntity&>(entity), index, out, no_memory);
    }
    // Needed before the &&, which skips CopyPart when SplitOnce fails and would leave the caller's
    // flag unset.
    no_memory = false;
    return parts->SplitOnce() && CopyPart(*parts, index, out, no_memory);
}

} // namespace xamo
