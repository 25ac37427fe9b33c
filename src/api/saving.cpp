// Saving export: a composed message as a draft, or a parsed message as it was read.
#include "api/api_guard.h"
#include "compose/composed_message.h"
#include "core/message_handle.h"
#include "parse/parsed_message.h"

#include "xamoemail.h"

using namespace xamo;

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailSaveMessage(XamoMessageHandle* message,
                                                            const char* path, uint32_t flags) {
    return api::Guarded([&] {
        if (message == nullptr) {
            return api::Code(EmailResult::InvalidHandle);
        }
        if (path == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        bool overwrite = (flags & XAMO_SAVE_OVERWRITE) != 0;
        if (ComposedMessage* composed = ObjectOf<ComposedMessage>(message, MessageKind::Composed)) {
            return api::Outcome(composed->SaveDraft(path, overwrite), *composed);
        }
        if (ParsedMessage* parsed = ObjectOf<ParsedMessage>(message, MessageKind::Parsed)) {
            return api::Outcome(parsed->SaveAsFile(path, overwrite), *parsed);
        }
        return api::Code(EmailResult::InvalidHandle);
    });
}
