// DkimBodyCanonicalizer: the canonical form of a message body (RFC 6376, section 3.4) made piece
// by piece, for bodies too long to hold at once. Whatever the cuts, the pieces' canonical texts
// joined are CanonicalDkimBody of the whole body. Only CR LF ends a line; a CR at the end of a
// piece waits for the next one. Empty lines are counted, not kept, until a line with content
// follows, so the memory it takes does not grow with the body.
#pragma once

#include "codec/dkim_canonical.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace xamo {

class DkimBodyCanonicalizer {
public:
    explicit DkimBodyCanonicalizer(DkimCanonicalization form) noexcept : form_(form) {}

    // Appends to `out` the canonical text of `piece` that is already certain. Throws
    // std::bad_alloc.
    void Add(std::string_view piece, std::string& out);
    // Appends the rest: the last line ended, and for simple an empty body made one CR LF. No
    // piece may follow. Throws std::bad_alloc.
    void Finish(std::string& out);

    // Octets of canonical text appended so far (the body length l= counts).
    std::uint64_t Length() const noexcept { return length_; }

private:
    // Octets of a line that hold no CR.
    void AddContent(const char* data, std::size_t size, std::string& out);
    // Whether a non-empty run of a line (no CR) is already in relaxed form.
    bool IsCanonicalRun(const char* data, std::size_t size) const noexcept;
    void AddRelaxedSlowly(const char* data, std::size_t size, std::string& out);
    void StartLine(std::string& out);
    void EndLine(std::string& out);
    void Emit(const char* data, std::size_t size, std::string& out);

    DkimCanonicalization form_;
    std::uint64_t held_empty_ = 0; // empty lines not yet written
    bool line_started_ = false;    // the line has content (and the held lines went out)
    bool pending_space_ = false;   // relaxed: blanks seen since the last content octet
    bool pending_cr_ = false;      // the last piece ended in a CR
    bool blanks_ = true;           // relaxed: the piece being added holds a blank or a tab
    std::uint64_t length_ = 0;
};

} // namespace xamo
