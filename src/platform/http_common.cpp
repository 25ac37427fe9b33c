// What both HTTP backends share.
#include "platform/http_client.h"

namespace xamo::platform {

void WipeString(std::string& text) noexcept {
    if (text.capacity() == 0) {
        return;
    }
    // Through a volatile pointer, so that the compiler keeps the stores although the octets are
    // about to be dropped.
    const std::size_t length = text.capacity();
    text.resize(length);
    volatile char* octets = &text[0];
    for (std::size_t i = 0; i < length; ++i) {
        octets[i] = 0;
    }
    text.clear();
}

} // namespace xamo::platform
