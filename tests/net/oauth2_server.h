// The local authorization server of the OAuth 2.0 tests (oauth2_test_server.py), started by the
// test on 127.0.0.1 with an ephemeral port and stopped by its PID. The Windows test programs run
// under wine, which cannot start the host's Python: there run_oauth2_endpoint_tests.sh starts the
// server around them and names its directory in XAMO_OAUTH2_TEST_DIR (without it the tests are
// skipped).
#pragma once

#include "platform/platform.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace xamo::testing {

class OAuth2TestServer {
public:
    // Starts the server with access tokens of `lifetime` seconds; Port() is 0 when it failed.
    explicit OAuth2TestServer(int lifetime = 3600) {
#ifdef _WIN32
        (void)lifetime;
        const char* dir = std::getenv("XAMO_OAUTH2_TEST_DIR");
        if (dir == nullptr) {
            return;
        }
        dir_ = std::string("Z:") + dir; // wine's drive for the Unix root
        std::ifstream in(dir_ + "/port");
        in >> port_;
#else
        std::string temp;
        platform::TemporaryDirectory(temp);
        dir_ = temp + "xamo-oauth2-" + std::to_string(platform::PerformanceCounter());
        const std::string script =
            std::string(XAMO_TEST_DATA_DIR) + "/../net/oauth2_test_server.py";
        const std::string command = "mkdir -p '" + dir_ + "' && /usr/bin/python3 '" + script +
                                    "' --dir '" + dir_ + "' --lifetime " +
                                    std::to_string(lifetime) + " >'" + dir_ + "/log' 2>&1 &";
        if (std::system(command.c_str()) != 0) {
            return;
        }
        for (int i = 0; i < 200 && port_ == 0; ++i) {
            std::ifstream in(dir_ + "/port");
            in >> port_;
            if (port_ == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        std::ifstream pid(dir_ + "/pid");
        pid >> pid_;
#endif
    }
    ~OAuth2TestServer() {
#ifndef _WIN32
        if (pid_ > 0) {
            std::system(("kill " + std::to_string(pid_)).c_str());
        }
        std::system(("rm -rf '" + dir_ + "'").c_str());
#endif
    }
    OAuth2TestServer(const OAuth2TestServer&) = delete;
    OAuth2TestServer& operator=(const OAuth2TestServer&) = delete;

    int Port() const {
        return port_;
    }
    std::string Url(const std::string& path, const char* host = "localhost") const {
        return "https://" + std::string(host) + ":" + std::to_string(port_) + path;
    }
    std::string CaFile() const {
        return dir_ + "/ca.crt";
    }
    std::string CaPem(const char* name = "ca.crt") const {
        std::ifstream in(dir_ + "/" + name);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::string dir_;
    int port_ = 0;
    long pid_ = 0;
};

} // namespace xamo::testing
