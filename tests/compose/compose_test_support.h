// Helpers of the composing tests: temporary files, whole-file reads, and the reading of written
// messages by Python's standard email package.
#pragma once

#include "platform/platform.h"

#include "xamoemail.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace xamo::testing {

// A path in the temporary folder, unique to this process; the file is removed first.
inline std::string TempPath(const std::string& name) {
    std::string directory;
    platform::TemporaryDirectory(directory);
    static const std::string tag =
        std::to_string(static_cast<unsigned long>(platform::PerformanceCounter() % 1000000007u));
    std::string path = directory + "xamo_compose_" + tag + "_" + name;
    platform::RemoveFile(path.c_str());
    return path;
}

inline std::string ReadFile(const std::string& path) {
    std::string contents;
    platform::ReadWholeFile(path.c_str(), contents);
    return contents;
}

inline bool WriteFile(const std::string& path, const std::string& contents) {
    platform::File file;
    return file.Open(path.c_str(), platform::File::Mode::CreateAlways) &&
           file.Write(contents.data(), contents.size());
}

// The boundary a written multipart message declares, or empty.
inline std::string BoundaryOf(const std::string& text) {
    const std::string marker = "boundary=\"";
    std::size_t start = text.find(marker);
    if (start == std::string::npos) {
        return std::string();
    }
    start += marker.size();
    return text.substr(start, text.find('"', start) - start);
}

// Replaces every "{B}" of an expected text by the boundary.
inline std::string WithBoundary(std::string expected, const std::string& boundary) {
    for (std::size_t at = expected.find("{B}"); at != std::string::npos;
         at = expected.find("{B}", at + boundary.size())) {
        expected.replace(at, 3, boundary);
    }
    return expected;
}

// What Python's email package found in a message file.
struct PythonReport {
    bool ran = false;
    int defects = -1;
    std::string defect_names;
    std::string type;
    struct Part {
        std::string type;
        std::string filename; // "-" when none; spaces become underscores
        std::string data;     // decoded octets
    };
    std::vector<Part> parts;
};

#if defined(_WIN32)
inline bool PythonAvailable() {
    return false;
}
#else
inline bool PythonAvailable() {
    return std::system("python3 -c '' >/dev/null 2>&1") == 0;
}
#endif

inline PythonReport ReadWithPython(const std::string& message_path) {
    PythonReport report;
#if !defined(_WIN32)
    if (!PythonAvailable()) {
        return report;
    }
    std::string outdir = message_path + ".parts";
    std::string report_path = message_path + ".report";
    std::string script = std::string(XAMO_TEST_DATA_DIR) + "/../compose/check_message.py";
    std::string command = "mkdir -p '" + outdir + "' && python3 '" + script + "' '" + message_path +
                          "' '" + outdir + "' > '" + report_path + "' 2>&1";
    if (std::system(command.c_str()) != 0) {
        ADD_FAILURE() << "python failed: " << ReadFile(report_path);
        return report;
    }
    report.ran = true;
    std::istringstream lines(ReadFile(report_path));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "defects") {
            words >> report.defects >> report.defect_names;
        } else if (key == "type") {
            words >> report.type;
        } else if (key == "part") {
            int index = 0;
            PythonReport::Part part;
            words >> index >> part.type >> part.filename;
            part.data = ReadFile(outdir + "/part" + std::to_string(index) + ".bin");
            std::remove((outdir + "/part" + std::to_string(index) + ".bin").c_str());
            report.parts.push_back(part);
        }
    }
    std::remove(report_path.c_str());
    if (std::system(("rmdir '" + outdir + "' 2>/dev/null").c_str()) != 0) {
        // the folder may hold files of another run
    }
#else
    (void)message_path;
#endif
    return report;
}

// A fixture that owns a new composed message and the temporary files a test makes.
class ComposedMessageTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(Xamo_EmailAllocateMessage(&message_), XAMO_SUCCESS); }
    void TearDown() override {
        Xamo_EmailFreeMessage(&message_);
        for (const std::string& path : files_) {
            platform::RemoveFile(path.c_str());
        }
        if (python_missing_) {
            GTEST_SKIP() << "python3 is not available here: the messages were not read by "
                            "Python's email package";
        }
    }
    // Reads a message file with Python's email package. When Python cannot run here, the report
    // says it did not, and the test is reported as skipped once its own checks have run.
    PythonReport ReadWithPython(const std::string& message_path) {
        PythonReport report = testing::ReadWithPython(message_path);
        python_missing_ = python_missing_ || !report.ran;
        return report;
    }
    // Writes a temporary file that is removed after the test.
    std::string File(const std::string& name, const std::string& contents) {
        std::string path = TempPath(name);
        EXPECT_TRUE(WriteFile(path, contents));
        files_.push_back(path);
        return path;
    }
    // A temporary path, removed after the test, for a file the test has written for it.
    std::string Scratch(const std::string& name) {
        files_.push_back(TempPath(name));
        return files_.back();
    }

    XamoMessageHandle* message_ = nullptr;
    std::vector<std::string> files_;
    bool python_missing_ = false;
};

} // namespace xamo::testing
