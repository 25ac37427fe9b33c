// A file in the temporary directory that is removed when the object goes away; used where
// the library reads a message only from a file.
#ifndef XAMOMAIL_TEMP_FILE_H
#define XAMOMAIL_TEMP_FILE_H

#include <string>

namespace xamomail {

class TempFile {
public:
    TempFile();
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    // A fresh name that does not exist yet; empty when none could be made.
    const std::string& path() const { return path_; }
    bool Write(const std::string& data);

private:
    std::string path_;
};

} // namespace xamomail

#endif
