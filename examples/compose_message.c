/* compose_message: builds a message with a text body and an attachment, saves it as a draft,
   loads the file back with the parser and prints what the parser sees. Public API only.
   Usage: compose_message OUTPUT.eml ATTACHMENT-FILE */
#include "xamoemail.h"

#include <stdio.h>
#include <stdlib.h>

static int check(const char* what, int32_t rc) {
    if (rc != XAMO_SUCCESS) {
        fprintf(stderr, "%s failed: %d\n", what, (int)rc);
        exit(1);
    }
    return rc;
}

/* Fetches a text with the reading functions' protocol: ask for the size, then copy. */
static char* get_text(int32_t(XAMO_CALL* getter)(XamoMessageHandle*, char*, int32_t*),
                      XamoMessageHandle* handle) {
    int32_t size = 0;
    check("size query", getter(handle, NULL, &size));
    char* text = malloc((size_t)size + 1);
    if (text == NULL) {
        exit(1);
    }
    check("text query", getter(handle, text, &size));
    return text;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: compose_message OUTPUT.eml ATTACHMENT-FILE\n");
        return 2;
    }
    const char* output = argv[1];
    const char* attachment_path = argv[2];

    XamoMessageHandle* message = NULL;
    check("allocate", Xamo_EmailAllocateMessage(&message));
    XamoMailbox author = {"ann@example.com", "Ann Author"};
    XamoMailbox to = {"bob@example.org", "Bob Reader"};
    check("author", Xamo_EmailAddAuthor(message, &author));
    check("recipient", Xamo_EmailAddRecipient(message, &to, XAMO_RECIPIENT_TO));
    check("subject", Xamo_EmailSetSubject(message, "The file you asked for"));
    check("body", Xamo_EmailSetBody(message, "Hi Bob,\r\n\r\nhere it is.\r\n\r\nAnn\r\n",
                                    XAMO_FORMAT_PLAIN, NULL, "us-ascii", XAMO_ENCODING_AUTO));
    check("attachment",
          Xamo_EmailAddAttachment(message, attachment_path, XAMO_ENCODING_BASE64, NULL, NULL));
    check("save", Xamo_EmailSaveMessage(message, output, XAMO_SAVE_OVERWRITE));
    Xamo_EmailFreeMessage(&message);
    printf("wrote %s\n", output);

    XamoMessageHandle* parsed = NULL;
    check("load", Xamo_EmailLoadMessage(&parsed, output));
    char* subject = get_text(Xamo_EmailGetSubject, parsed);
    printf("Subject: %s\n", subject);
    free(subject);

    int32_t count = 0;
    check("attachments", Xamo_EmailGetAttachmentsCount(parsed, &count));
    for (int32_t i = 0; i < count; ++i) {
        XamoMessageHandle* part = NULL;
        check("attachment", Xamo_EmailGetAttachment(parsed, &part, i));
        char* name = get_text(Xamo_EmailGetAttachmentFilename, part);
        int32_t octets = 0;
        check("decoded size", Xamo_EmailGetDecodedMimeEntityBody(part, NULL, &octets));
        printf("Attachment %d: %s, %d octets\n", (int)i + 1, name, (int)octets);
        free(name);
        Xamo_EmailFreeMessage(&part);
    }
    Xamo_EmailFreeMessage(&parsed);
    return 0;
}
