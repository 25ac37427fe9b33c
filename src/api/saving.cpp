// Saving export: a composed message as a draft, or a parsed message as it was read.
#include "api/api_guard.h"
#include "api/message_handle.h"
#include "api/reading_checks.h"
#include "compose/composed_message.h"
#include "parse/parsed_message.h"

#include "xamoemail.h"

using namespace xamo;

// Composed and parsed messages are accepted; an entity handle gives InvalidHandle.
extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailSaveMessage(XamoMessageHandle* message,
                                                            const char* path, uint32_t flags) {
    return api::WithHandle(
        message, path != nullptr, api::kComposedKind | api::kParsedKind,
        [&](XamoMessageHandle& handle) {
            // Only this bit is looked at; other bits in flags are ignored without an error.
            const bool overwrite = (flags & XAMO_SAVE_OVERWRITE) != 0;
            if (auto* composed = ObjectOf<ComposedMessage>(&handle, MessageKind::Composed)) {
                return api::Outcome(composed->SaveDraft(path, overwrite), *composed);
            }
            // Composed was ruled out above and WithHandle admits just one other kind, so the cast
            // needs no check of its own.
            auto* parsed = static_cast<ParsedMessage*>(handle.object);
            return api::Outcome(parsed->SaveAsFile(path, overwrite), *parsed);
        });
}
