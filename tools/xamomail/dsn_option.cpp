#include "dsn_option.h"

#include <cstdio>

namespace xamomail {

const char kDsnOptionsHelp[] =
    "  --dsn WHEN             ask for delivery status notifications (RFC 3461): a list of\n"
    "                         success, failure and delay, or never\n"
    "  --ret full|hdrs        a failure report returns the whole message or its header\n"
    "  --envid ID             an envelope ID the reports quote (up to 100 printable ASCII\n"
    "                         characters). A server that does not offer DSN gets none of\n"
    "                         these; the message is sent all the same, with a note\n";

namespace {

bool ParseNotify(const std::string& value, uint32_t& notify, std::string& error) {
    notify = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = value.find(',', start);
        const std::string word =
            value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (word == "success") {
            notify |= XAMO_DSN_NOTIFY_SUCCESS;
        } else if (word == "failure") {
            notify |= XAMO_DSN_NOTIFY_FAILURE;
        } else if (word == "delay") {
            notify |= XAMO_DSN_NOTIFY_DELAY;
        } else if (word == "never") {
            notify |= XAMO_DSN_NOTIFY_NEVER;
        } else {
            error = "unknown --dsn value '" + word + "' (success, failure, delay or never)";
            return false;
        }
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    if ((notify & XAMO_DSN_NOTIFY_NEVER) != 0 && notify != XAMO_DSN_NOTIFY_NEVER) {
        error = "--dsn never cannot be combined with other values";
        return false;
    }
    return true;
}

} // namespace

bool ReadDsnOption(Arguments& args, DsnOptions& options, std::string& error) {
    std::string value;
    if (args.Value("--dsn", value)) {
        error = args.error();
        if (error.empty()) {
            ParseNotify(value, options.notify, error);
        }
        return true;
    }
    if (args.Value("--ret", value)) {
        error = args.error();
        if (error.empty()) {
            if (value == "full") {
                options.ret = XAMO_DSN_RET_FULL;
            } else if (value == "hdrs") {
                options.ret = XAMO_DSN_RET_HDRS;
            } else {
                error = "--ret takes full or hdrs, not '" + value + "'";
            }
        }
        return true;
    }
    if (args.Value("--envid", options.envid)) {
        error = args.error();
        bool printable = options.envid.size() <= 100;
        for (const char c : options.envid) {
            printable = printable && c >= ' ' && c <= '~';
        }
        if (error.empty() && (options.envid.empty() || !printable)) {
            error = "--envid takes 1 to 100 printable US-ASCII characters";
        }
        return true;
    }
    return false;
}

int ApplyDsn(XamoSession* smtp, const DsnOptions& options) {
    if (!options.Asked()) {
        return kExitOk;
    }
    const int32_t rc = Xamo_EmailSmtpSetDsn(
        smtp, options.notify, options.ret, options.envid.empty() ? nullptr : options.envid.c_str());
    return rc == XAMO_SUCCESS ? kExitOk : FailCode("send: cannot ask for notifications", rc);
}

void NoteDsnNotUsed(XamoSession* smtp, const DsnOptions& options) {
    int32_t used = 0;
    if (options.Asked() && Xamo_EmailSmtpGetDsnUsed(smtp, &used) == XAMO_SUCCESS && used == 0) {
        std::fputs("xamomail: send: the server does not offer DSN: sent without asking for "
                   "delivery status notifications\n",
                   stderr);
    }
}

} // namespace xamomail
