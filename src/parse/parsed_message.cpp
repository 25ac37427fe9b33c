#include "parse/parsed_message.h"

#include "platform/platform.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <typeinfo>
#include <utility>

namespace xamo {
namespace {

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
    no_memory = false;
    if (index < 0 || index >= parts.ChildCount()) {
        return false;
    }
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
    return typeid(entity) == typeid(MultipartEntity) ? static_cast<MultipartEntity*>(&entity)
                                                     : nullptr;
}

} // namespace

bool ParsedMessage::AppendIndex(std::vector<std::int32_t>& list, std::int32_t index) noexcept {
    try {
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
    return IsSingleMailboxField(field) ? nullptr : Addresses(field);
}

void ParsedMessage::FileChild(std::int32_t index, ContentClass message_class,
                              bool& body_taken) noexcept {
    const MimeEntity& child = Children()[static_cast<std::size_t>(index)];
    std::vector<std::int32_t>* list = &attachments_;
    try {
        if (!child.IsUnknownEncoding()) {
            ContentClass t = child.ClassifyContent();
            DispositionClass d = child.ClassifyDisposition();
            // The first text part that is not marked as an attachment is the readable
            // body.
            auto first_text = [&] {
                if (!body_taken && !IsAttachmentLike(d)) {
                    body_taken = true;
                    return &body_parts_;
                }
                return &attachments_;
            };
            switch (message_class) {
            case ContentClass::Alternative:
                if (IsTextLike(t)) {
                    list = &body_parts_;
                } else if (t == ContentClass::Message) {
                    list = &encapsulated_;
                }
                break;
            case ContentClass::Digest:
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
    // The file is read in one call into one block, which becomes the message text as it is:
    // no zero-filled staging, no second copy. (A mapping would save the read's copy too, but a
    // file that another process truncates while it is mapped faults the reading process on
    // POSIX systems.)
    std::shared_ptr<platform::FileBlock> block;
    std::size_t filled = 0;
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
        if (size >= SIZE_MAX || size >= UINT32_MAX) {
            return last_error_.Fail(EmailResult::NoMemory);
        }
        const auto length = static_cast<std::size_t>(size);
        try {
            block = std::make_shared<platform::FileBlock>();
        } catch (...) {
            return last_error_.Fail(EmailResult::NoMemory);
        }
        if (!block->Allocate(length)) {
            return last_error_.Fail(EmailResult::NoMemory);
        }
        while (filled < length) {
            std::size_t got = 0;
            if (!file.Read(block->Data() + filled, length - filled, got)) {
                return last_error_.Fail(EmailResult::OperationFailed);
            }
            if (got == 0) {
                break; // the file shrank while being read
            }
            filled += got;
        }
    }
    // The text ends at its first zero octet.
    const char* data = block->Data();
    const void* nul = std::memchr(data, '\0', filled);
    if (nul != nullptr) {
        filled = static_cast<std::size_t>(static_cast<const char*>(nul) - data);
    }
    // The text alone holds the block from here on, so that parsing may let it go.
    const std::size_t block_size = block->Size();
    std::shared_ptr<const char> text(block, data);
    block.reset();
    ShareRawTextWithoutNul(SharedText::Adopt(std::move(text), filled, block_size));
    Parse(true);
    return true;
}

bool ParsedMessage::CopyEntity(std::int32_t index, std::unique_ptr<MimeEntity>& out) noexcept {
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
    MultipartEntity parts(entity);
    if (!parts.SplitMultipart(false)) {
        return 0;
    }
    return parts.ChildCount();
}

bool CopyEntityPart(const MimeEntity& entity, std::int32_t index, std::unique_ptr<MimeEntity>& out,
                    bool& no_memory) noexcept {
    no_memory = false;
    MultipartEntity parts(entity);
    return parts.SplitMultipart(false) && CopyPart(parts, index, out, no_memory);
}

std::int32_t CountEntityParts(MimeEntity& entity) noexcept {
    MultipartEntity* parts = KeepsParts(entity);
    if (parts == nullptr) {
        return CountEntityParts(static_cast<const MimeEntity&>(entity));
    }
    return parts->SplitOnce() ? parts->ChildCount() : 0;
}

bool CopyEntityPart(MimeEntity& entity, std::int32_t index, std::unique_ptr<MimeEntity>& out,
                    bool& no_memory) noexcept {
    MultipartEntity* parts = KeepsParts(entity);
    if (parts == nullptr) {
        return CopyEntityPart(static_cast<const MimeEntity&>(entity), index, out, no_memory);
    }
    no_memory = false;
    return parts->SplitOnce() && CopyPart(*parts, index, out, no_memory);
}

} // namespace xamo
