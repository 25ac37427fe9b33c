/*
 * show_message: loads a message file and prints its structure - header fields, addresses, date,
 * subject, body, attachments and nested messages - using only the public XamoEmail API.
 *
 *     show_message MESSAGE.eml [DIRECTORY]
 *
 * With a directory, every attachment is also saved there, decoded, under its file name.
 */
#include "xamoemail.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef int32_t(XAMO_CALL* TextGetter)(XamoMessageHandle*, char*, int32_t*);

/* Fetches a text through the library's buffer protocol: one call for the size, one for the text.
   The caller frees the result. */
static char* get_text(TextGetter get, XamoMessageHandle* handle) {
    int32_t size = 0;
    char* text;
    if (get(handle, NULL, &size) != XAMO_SUCCESS || size < 1) {
        size = 1;
    }
    text = malloc((size_t)size);
    if (text == NULL) {
        return NULL;
    }
    if (get(handle, text, &size) != XAMO_SUCCESS) {
        text[0] = '\0';
    }
    return text;
}

typedef int32_t(XAMO_CALL* BodyGetter)(XamoMessageHandle*, char*, int32_t*, uint32_t, const char*);

static char* get_body_text(BodyGetter get, XamoMessageHandle* message, uint32_t format) {
    int32_t size = 0;
    char* text;
    if (get(message, NULL, &size, format, NULL) != XAMO_SUCCESS || size < 1) {
        size = 1;
    }
    text = malloc((size_t)size);
    if (text != NULL && get(message, text, &size, format, NULL) != XAMO_SUCCESS) {
        text[0] = '\0';
    }
    return text;
}

static void indent(int depth) {
    int i;
    for (i = 0; i < depth; ++i) {
        fputs("    ", stdout);
    }
}

/* Prints a multi-line text with every line indented. */
static void print_block(const char* text, int depth) {
    const char* line = text;
    while (*line != '\0') {
        const char* end = strstr(line, "\r\n");
        size_t length = end ? (size_t)(end - line) : strlen(line);
        indent(depth);
        printf("| %.*s\n", (int)length, line);
        line += length + (end ? 2 : 0);
    }
}

static void print_headers(XamoMessageHandle* handle, int depth) {
    int32_t count = 0, index;
    Xamo_EmailGetHeadersCount(handle, &count);
    for (index = 0; index < count; ++index) {
        char name[256], value[1024];
        int32_t name_size = sizeof name, value_size = sizeof value, occurrence = 0;
        for (;; ++occurrence) {
            name_size = sizeof name;
            value_size = sizeof value;
            Xamo_EmailGetHeaderByIndex(handle, index, name, &name_size, value, &value_size,
                                       occurrence);
            if (occurrence > 0 && value_size == 0) {
                break; /* no further field of this name */
            }
            indent(depth);
            if (value_size >= (int32_t)sizeof value) {
                printf("%s: (%d characters)\n", name, (int)value_size - 1);
            } else {
                /* Folded values keep their line breaks; show them on one line. */
                char* fold;
                while ((fold = strstr(value, "\r\n")) != NULL) {
                    memmove(fold, fold + 2, strlen(fold + 2) + 1);
                }
                printf("%s: %s\n", name, value);
            }
            if (occurrence > 20) {
                break;
            }
        }
    }
}

static void print_mailbox(const XamoMailbox* mailbox) {
    if (mailbox->display_name != NULL) {
        printf("%s <%s>", mailbox->display_name, mailbox->address);
    } else {
        printf("<%s>", mailbox->address);
    }
}

static void print_addresses(XamoMessageHandle* message, int depth) {
    static const char* const names[] = {"From", "Sender", "Reply-To", "To", "Cc", "Bcc"};
    int32_t field;
    for (field = XAMO_FIELD_FROM; field <= XAMO_FIELD_BCC; ++field) {
        int32_t count = 0, groups = 0, i;
        Xamo_EmailGetMailboxesCount(message, field, 0, &count);
        if (field >= XAMO_FIELD_REPLY_TO) {
            Xamo_EmailGetMailboxesGroupsCount(message, field, &groups);
        }
        if (count == 0 && groups == 0) {
            continue;
        }
        indent(depth);
        printf("%s:", names[field - 1]);
        for (i = 0; i < count; ++i) {
            XamoMailbox* mailbox = NULL;
            if (Xamo_EmailGetMailbox(message, field, 0, i, &mailbox) == XAMO_SUCCESS) {
                printf(i ? ", " : " ");
                print_mailbox(mailbox);
                Xamo_EmailFreeMailboxes(&mailbox, 1);
            }
        }
        for (i = 0; i < groups; ++i) {
            XamoMailbox* members = NULL;
            int32_t member_count = 0, m;
            char name[256];
            int32_t size = sizeof name;
            Xamo_EmailGetMailboxesGroupName(message, field, i, name, &size);
            printf("%s group \"%s\":", (count || i) ? ";" : "", name);
            if (Xamo_EmailGetMailboxesGroup(message, field, i, &members, &member_count) ==
                    XAMO_SUCCESS &&
                member_count > 0) {
                for (m = 0; m < member_count; ++m) {
                    printf(m ? ", " : " ");
                    print_mailbox(&members[m]);
                }
                Xamo_EmailFreeMailboxes(&members, (uint32_t)member_count);
            }
        }
        printf("\n");
    }
}

static void print_entity_tree(XamoMessageHandle* handle, int depth, int level) {
    int32_t count = 0, i;
    Xamo_EmailGetMimeEntitiesCount(handle, &count);
    for (i = 0; i < count && level < 8; ++i) {
        XamoMessageHandle* entity = NULL;
        char *type, *subtype;
        int32_t size = 0;
        if (Xamo_EmailGetMimeEntity(handle, &entity, i) != XAMO_SUCCESS) {
            continue;
        }
        type = get_text(Xamo_EmailGetContentType, entity);
        subtype = get_text(Xamo_EmailGetContentSubtype, entity);
        Xamo_EmailGetDecodedMimeEntityBody(entity, NULL, &size);
        indent(depth + level);
        printf("- part %d: %s/%s, %d octets decoded\n", (int)i, (type && *type) ? type : "text",
               (subtype && *subtype) ? subtype : "plain", (int)size);
        free(type);
        free(subtype);
        print_entity_tree(entity, depth, level + 1);
        Xamo_EmailFreeMessage(&entity);
    }
}

/* The first text/plain entity anywhere below `handle` (a nested multipart/alternative is filed
   as an attachment, so a reader looks inside it for the text). Null when there is none. */
static XamoMessageHandle* find_plain_text(XamoMessageHandle* handle, int level) {
    int32_t count = 0, i;
    Xamo_EmailGetMimeEntitiesCount(handle, &count);
    for (i = 0; i < count && level < 8; ++i) {
        XamoMessageHandle* entity = NULL;
        XamoMessageHandle* found;
        char *type, *subtype;
        int plain;
        if (Xamo_EmailGetMimeEntity(handle, &entity, i) != XAMO_SUCCESS) {
            continue;
        }
        type = get_text(Xamo_EmailGetContentType, entity);
        subtype = get_text(Xamo_EmailGetContentSubtype, entity);
        plain = type && subtype && strcmp(type, "text") == 0 && strcmp(subtype, "plain") == 0;
        free(type);
        free(subtype);
        if (plain) {
            return entity;
        }
        found = find_plain_text(entity, level + 1);
        Xamo_EmailFreeMessage(&entity);
        if (found != NULL) {
            return found;
        }
    }
    return NULL;
}

/* The decoded body of an entity as a NUL-terminated text; the caller frees it. */
static char* decoded_text(XamoMessageHandle* entity) {
    int32_t size = 0;
    char* text;
    Xamo_EmailGetDecodedMimeEntityBody(entity, NULL, &size);
    text = malloc((size_t)size + 1);
    if (text != NULL) {
        if (Xamo_EmailGetDecodedMimeEntityBody(entity, text, &size) != XAMO_SUCCESS) {
            size = 0;
        }
        text[size] = '\0';
    }
    return text;
}

static void show(XamoMessageHandle* message, int depth, const char* save_dir) {
    char date[128];
    int32_t size = sizeof date, count = 0, i;
    char *subject, *body, *format, *charset;

    indent(depth);
    printf("Header fields:\n");
    print_headers(message, depth + 1);

    indent(depth);
    printf("Addresses:\n");
    print_addresses(message, depth + 1);

    if (Xamo_EmailGetDate(message, date, &size, XAMO_DATE_WITH_SECONDS | XAMO_DATE_WITH_ZONE) !=
        XAMO_SUCCESS) {
        strcpy(date, "(unreadable)");
    }
    subject = get_text(Xamo_EmailGetSubject, message);
    indent(depth);
    printf("Date: %s\n", date[0] ? date : "(none)");
    indent(depth);
    printf("Subject: %s\n", subject ? subject : "");
    free(subject);

    body = get_body_text(Xamo_EmailGetBody, message, XAMO_FORMAT_PLAIN);
    format = get_body_text(Xamo_EmailGetBodyFormat, message, XAMO_FORMAT_PLAIN);
    charset = get_body_text(Xamo_EmailGetBodyCharSet, message, XAMO_FORMAT_PLAIN);
    indent(depth);
    if (format != NULL && *format != '\0') {
        printf("Body (text/%s; charset=%s):\n", format, charset ? charset : "");
        if (body != NULL) {
            print_block(body, depth + 1);
        }
    } else {
        /* No part is offered as the body: look for plain text inside the parts. */
        XamoMessageHandle* plain = find_plain_text(message, 0);
        printf("Body: none offered%s\n", plain ? "; text/plain found inside a part:" : "");
        if (plain != NULL) {
            char* text = decoded_text(plain);
            if (text != NULL) {
                print_block(text, depth + 1);
            }
            free(text);
            Xamo_EmailFreeMessage(&plain);
        }
    }
    free(body);
    free(format);
    free(charset);

    Xamo_EmailGetAttachmentsCount(message, &count);
    for (i = 0; i < count; ++i) {
        XamoMessageHandle* attachment = NULL;
        char *name, *type, *subtype;
        int32_t octets = 0;
        if (Xamo_EmailGetAttachment(message, &attachment, i) != XAMO_SUCCESS) {
            continue;
        }
        name = get_text(Xamo_EmailGetAttachmentFilename, attachment);
        type = get_text(Xamo_EmailGetContentType, attachment);
        subtype = get_text(Xamo_EmailGetContentSubtype, attachment);
        Xamo_EmailGetDecodedMimeEntityBody(attachment, NULL, &octets);
        indent(depth);
        printf("Attachment %d: \"%s\" %s/%s, %d octets\n", (int)i + 1,
               (name && *name) ? name : "(no name)", type ? type : "", subtype ? subtype : "",
               (int)octets);
        if (save_dir != NULL && name != NULL && *name != '\0') {
            char path[1024];
            snprintf(path, sizeof path, "%s/%s", save_dir, name);
            int32_t rc = Xamo_EmailSaveAttachment(attachment, path, XAMO_SAVE_OVERWRITE);
            indent(depth + 1);
            printf(rc == XAMO_SUCCESS ? "saved as %s\n" : "could not save %s\n", path);
        }
        free(name);
        free(type);
        free(subtype);
        Xamo_EmailFreeMessage(&attachment);
    }

    indent(depth);
    printf("MIME structure:\n");
    print_entity_tree(message, depth + 1, 0);

    Xamo_EmailGetEncapsulatedMessagesCount(message, &count);
    for (i = 0; i < count && depth < 8; ++i) {
        XamoMessageHandle* inner = NULL;
        if (Xamo_EmailGetEncapsulatedMessage(message, &inner, i) != XAMO_SUCCESS) {
            continue;
        }
        indent(depth);
        printf("Encapsulated message %d:\n", (int)i + 1);
        show(inner, depth + 1, NULL);
        Xamo_EmailFreeMessage(&inner);
    }
}

int main(int argc, char** argv) {
    XamoMessageHandle* message = NULL;
    int32_t rc;
    if (argc < 2) {
        fprintf(stderr, "usage: %s MESSAGE-FILE [ATTACHMENT-DIRECTORY]\n", argv[0]);
        return 2;
    }
    rc = Xamo_EmailLoadMessage(&message, argv[1]);
    if (rc != XAMO_SUCCESS) {
        fprintf(stderr, "%s: cannot load (result %d)\n", argv[1], (int)rc);
        return 1;
    }
    printf("Message %s\n", argv[1]);
    show(message, 0, argc > 2 ? argv[2] : NULL);
    Xamo_EmailFreeMessage(&message);
    return 0;
}
