#include "codec/dkim_body_canonicalizer.h"

#include "core/byte_search.h"

#include <cstring>

namespace xamo {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

} // namespace

void DkimBodyCanonicalizer::Emit(const char* data, std::size_t size, std::string& out) {
    out.append(data, size);
    length_ += size;
}

void DkimBodyCanonicalizer::StartLine(std::string& out) {
    for (; held_empty_ > 0; --held_empty_) {
        Emit("\r\n", 2, out);
    }
    line_started_ = true;
}

void DkimBodyCanonicalizer::EndLine(std::string& out) {
    if (line_started_) {
        Emit("\r\n", 2, out);
    } else {
        ++held_empty_;
    }
    line_started_ = false;
    pending_space_ = false;
}

void DkimBodyCanonicalizer::AddRelaxedSlowly(const char* data, std::size_t size, std::string& out) {
    for (std::size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (IsBlank(c)) {
            pending_space_ = true;
            continue;
        }
        if (!line_started_) {
            StartLine(out);
        }
        if (pending_space_) {
            Emit(" ", 1, out);
            pending_space_ = false;
        }
        Emit(&c, 1, out);
    }
}

void DkimBodyCanonicalizer::AddContent(const char* data, std::size_t size, std::string& out) {
    if (size == 0) {
        return;
    }
    if (form_ == DkimCanonicalization::Simple) {
        if (!line_started_) {
            StartLine(out);
        }
        Emit(data, size, out);
        return;
    }
    if (!pending_space_ && IsCanonicalRun(data, size)) {
        if (!line_started_) {
            StartLine(out);
        }
        Emit(data, size, out);
        return;
    }
    AddRelaxedSlowly(data, size, out);
}

bool DkimBodyCanonicalizer::IsCanonicalRun(const char* data, std::size_t size) const noexcept {
    // The usual run (no tab, no two blanks together, no blank at its end) is already in relaxed
    // form; in a piece without blanks (base64 text) every run is.
    if (!blanks_) {
        return true;
    }
    const std::string_view run(data, size);
    return data[size - 1] != ' ' && FindByte(data, size, '\t') == nullptr &&
           run.find("  ") == std::string_view::npos;
}

void DkimBodyCanonicalizer::Add(std::string_view piece, std::string& out) {
    if (piece.empty()) {
        return; // its data may be null
    }
    const char* p = piece.data();
    const char* const end = p + piece.size();
    blanks_ =
        form_ == DkimCanonicalization::Relaxed &&
        (FindByte(p, piece.size(), ' ') != nullptr || FindByte(p, piece.size(), '\t') != nullptr);
    if (pending_cr_ && p != end) {
        pending_cr_ = false;
        if (*p == '\n') {
            EndLine(out);
            ++p;
        } else {
            AddContent("\r", 1, out);
        }
    }
    while (p != end) {
        const char* found = FindByte(p, static_cast<std::size_t>(end - p), '\r');
        const char* cr = found != nullptr ? found : end;
        if (cr + 1 < end && cr[1] == '\n' && cr != p && !pending_space_ &&
            (form_ == DkimCanonicalization::Simple ||
             IsCanonicalRun(p, static_cast<std::size_t>(cr - p)))) {
            // A whole line in canonical form: taken with its CR LF at once.
            if (!line_started_) {
                StartLine(out);
            }
            Emit(p, static_cast<std::size_t>(cr + 2 - p), out);
            line_started_ = false;
            p = cr + 2;
            continue;
        }
        AddContent(p, static_cast<std::size_t>(cr - p), out);
        if (cr == end) {
            break;
        }
        if (cr + 1 == end) {
            pending_cr_ = true;
            break;
        }
        if (cr[1] == '\n') {
            EndLine(out);
            p = cr + 2;
        } else {
            // A bare CR is an octet of the line like any other.
            AddContent(cr, 1, out);
            p = cr + 1;
        }
    }
}

void DkimBodyCanonicalizer::Finish(std::string& out) {
    if (pending_cr_) {
        pending_cr_ = false;
        AddContent("\r", 1, out);
    }
    if (line_started_) {
        EndLine(out);
    }
    if (length_ == 0 && form_ == DkimCanonicalization::Simple) {
        Emit("\r\n", 2, out);
    }
}

} // namespace xamo
