// Opening a web page in the user's browser, for the OAuth 2.0 sign-in: ShellExecuteW on Windows,
// xdg-open elsewhere.
#pragma once

#include <string>

namespace xamo::platform {

// Asks the system to show `url` (an https URL) in the default browser. False when the system
// could not even start trying; that the page really appeared cannot be known.
bool OpenInBrowser(const std::string& url);

} // namespace xamo::platform
