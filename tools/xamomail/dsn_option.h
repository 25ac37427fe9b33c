// The delivery status notification options of `send`: --dsn, --ret and --envid, read from the
// command line and handed to the SMTP session.
#ifndef XAMOMAIL_DSN_OPTION_H
#define XAMOMAIL_DSN_OPTION_H

#include "common.h"

#include <string>

namespace xamomail {

extern const char kDsnOptionsHelp[];

struct DsnOptions {
    uint32_t notify = 0; // XAMO_DSN_NOTIFY_* bits from --dsn
    int32_t ret = 0;     // XAMO_DSN_RET_* from --ret
    std::string envid;   // --envid
    bool Asked() const { return notify != 0 || ret != 0 || !envid.empty(); }
};

// Consumes --dsn, --ret or --envid when it is the next argument; `error` receives a usage
// problem with it. False when the next argument is none of them.
bool ReadDsnOption(Arguments& args, DsnOptions& options, std::string& error);

// Asks the session for what the options ask; kExitOk, or the exit status after printing why.
int ApplyDsn(XamoSession* smtp, const DsnOptions& options);

// After a send: a note on standard error when notifications were asked of a server that does
// not offer them, so that none will come.
void NoteDsnNotUsed(XamoSession* smtp, const DsnOptions& options);

} // namespace xamomail

#endif
