// Building a message from command-line options, shared by `compose` and `send`.
#ifndef XAMOMAIL_COMPOSE_H
#define XAMOMAIL_COMPOSE_H

#include "common.h"

#include <string>
#include <vector>

namespace xamomail {

struct ComposeOptions {
    std::string from;
    std::vector<std::string> to, cc, bcc, reply_to;
    std::string subject;
    bool has_subject = false;
    std::string body_file; // "-" reads standard input
    std::string html_file;
    std::vector<std::string> related;     // "FILE" or "FILE=CID"
    std::vector<std::string> attachments; // "FILE", then ";type=T" and ";name=N" as given
    std::vector<std::string> headers;     // "Name: value"
    std::string charset;                  // of the texts given; default: UTF-8
    // Built in the older styles (one body, plain attachments), which the compose dialog edits.
    bool for_dialog = false;
};

extern const char kComposeOptionsHelp[];

// Consumes one compose option if the next argument is one. Sets *error for a bad value.
bool ReadComposeOption(Arguments& args, ComposeOptions& options, std::string* error);

// Builds the composed message; on failure prints the reason and returns false.
bool BuildMessage(const ComposeOptions& options, const std::string& command, MessageGuard& message);

} // namespace xamomail

#endif
