// The types of the C interface that layers below the exports hand through unchanged: the caller's
// callback pointers they call (progress, trace, IDLE), the records they fill for the caller (the
// POP3 list entries) and the message handle record whose help fields the dialogs read. This is the
// one header below src/api that includes the public header, and only for those types: every named
// value (codes, kinds, flags, modes, directions) is the library's own constant or enumeration,
// tied to the header's value in src/api/vocabulary.cpp or src/api/result_codes.cpp.
#pragma once

#include "xamoemail.h"
