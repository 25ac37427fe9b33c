// The commands of xamomail; each reads its own arguments and returns the exit status.
#ifndef XAMOMAIL_COMMANDS_H
#define XAMOMAIL_COMMANDS_H

#include "common.h"

namespace xamomail {

struct MessageView;

int RunShow(Arguments& args);
int RunView(Arguments& args);
int RunExtract(Arguments& args);
int RunCompose(Arguments& args);
int RunSend(Arguments& args);
int RunFetch(Arguments& args);
int RunImap(Arguments& args);
int RunEncodeHeader(Arguments& args);

// Prints a message as `show` does.
void PrintMessage(const MessageView& view, bool headers, bool as_json);

} // namespace xamomail

#endif
