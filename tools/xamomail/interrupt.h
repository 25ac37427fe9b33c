// Ctrl-C while `send`, `fetch` or `imap` talk to a server: the session's call in progress is
// cancelled (it returns at once with XAMO_ABORTED, the connection closed without QUIT), and the
// program then ends saying it was interrupted.
#ifndef XAMOMAIL_INTERRUPT_H
#define XAMOMAIL_INTERRUPT_H

#include "common.h"

namespace xamomail {

// From now on Ctrl-C cancels the calls on `session` (one session at a time).
void CancelOnInterrupt(XamoSession* session);
// Before `session` is destroyed: Ctrl-C no longer reaches it.
void StopCancelling(XamoSession* session);
// Whether Ctrl-C was pressed.
bool Interrupted();

// The exit status of a program ended by Ctrl-C, as shells report it.
constexpr int kExitInterrupted = 130;

} // namespace xamomail

#endif
