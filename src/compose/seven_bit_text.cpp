#include "compose/seven_bit_text.h"

namespace xamo {

bool IsSevenBitText(const char* text) noexcept {
    if (text == nullptr) {
        return true;
    }
    int column = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        if (*p >= 128) {
            return false;
        }
        if (*p == '\r') {
            if (p[1] != '\n') {
                return false;
            }
            ++p; // the pair ends the line
            column = 0;
            continue;
        }
        if (*p == '\n') {
            return false; // an LF without its CR
        }
        if (++column > 78) {
            return false;
        }
    }
    return true;
}

} // namespace xamo
