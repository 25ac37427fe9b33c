// File names made from outside text: the characters a Windows file name may not hold, the name a
// received attachment is stored under, the name a save dialog proposes, and the numbered names
// tried in turn when a name is taken. Pure functions over strings; the callers do the file work.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace xamo {

// The characters no file name may hold (control characters aside).
inline constexpr std::string_view kForbiddenFileNameCharacters = "\\/:*?\"<>|";

// True for the characters of kForbiddenFileNameCharacters, and for no other.
bool IsForbiddenFileNameCharacter(char c) noexcept;

// The base name and extension (with its dot) of a path's last component, which starts after the
// last "\", "/" or ":". The extension starts at that component's last dot, and is empty when the
// component has no dot.
void SplitFileName(std::string_view path, std::string& base, std::string& ext);

// A name from outside made safe as the last component of a file in a folder: forbidden and
// control characters (below 32, and 127) become underscores, trailing dots and spaces go, a
// device name (CON, PRN, AUX, NUL, CONIN$, CONOUT$, CLOCK$, COM0 to COM9, LPT0 to LPT9, in any
// case, with or without an extension) gets an underscore in front, and a name longer than `room`
// is cut to `room`: the extension stays when it takes at most half the room, the base loses its
// end. Empty when nothing usable is left (or memory runs out).
std::string SafeFileName(std::string_view name, std::size_t room) noexcept;

// The initial file name of a save dialog: cut to 259 characters, with the forbidden characters
// replaced by underscores. Empty when memory runs out.
std::string ProposedFileName(std::string_view text) noexcept;

// The names a new file is given in turn while the earlier ones are taken: `first`, then
// base + N + ext for N = first_number, first_number + 1, ... up to kLastNumber, so that the
// search comes to an end.
class NumberedFileNames {
public:
    static constexpr int kLastNumber = 9999;

    NumberedFileNames(std::string first, std::string base, std::string ext, int first_number);

    // Sets `name` to the next name to try; false (and `name` untouched) once all were given.
    bool Next(std::string& name);

private:
    std::string first_;
    std::string base_;
    std::string ext_;
    int next_number_;
    bool first_given_ = false;
};

} // namespace xamo
