// Runs a shell command and returns what it wrote to standard output: for tests
// that read a real display through its command-line tools.
#pragma once

#include <cstdio>
#include <string>

namespace velmar::testing {

inline std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe) != nullptr) {
            out += buffer;
        }
        pclose(pipe);
    }
    return out;
}

}  // namespace velmar::testing
