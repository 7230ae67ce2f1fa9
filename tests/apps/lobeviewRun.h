#pragma once

// Runs the freshly built lobeview as its own process, capturing its status,
// standard output and standard error, for the viewer's tests.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testPaths.h"

namespace lobeviewtest {

struct Result {
    int status = -1;  // exit status; -1 when the program did not exit normally
    int signal = 0;   // the signal that ended it, 0 when none
    long maxRssKB = 0;  // the program's peak resident memory
    std::string out;
    std::string err;
};

inline std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// A folder of its own for the current test, under the test-output folder.
inline std::string testFolder() {
    const char* env = std::getenv("TALIGHTLOBE_TEST_OUTPUT");
    std::string folder = env && *env ? env : std::string(TALIGHTLOBE_TEST_BINARY_DIR) + "/test-output";
    ::mkdir(folder.c_str(), 0755);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name)
        if (c == '/') c = '_';
    folder += "/" + name;
    std::string command = "rm -rf '" + folder + "'";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "cannot empty " << folder;
    ::mkdir(folder.c_str(), 0755);
    return folder;
}

// Runs lobeview with the arguments, in the folder given (its output files
// land there). With a timeout, a run that has not ended by then is killed
// (SIGALRM).
inline Result run(const std::vector<std::string>& args, const std::string& folder, unsigned int timeoutSeconds = 0) {
    Result result;
    const std::string outFile = folder + "/stdout.txt";
    const std::string errFile = folder + "/stderr.txt";
    std::vector<char*> argv;
    std::string program = TALIGHTLOBE_TEST_LOBEVIEW;
    argv.push_back(&program[0]);
    std::vector<std::string> copies(args);
    for (std::string& a : copies) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || ::chdir(folder.c_str()) != 0) _exit(127);
        ::dup2(out, 1);
        ::dup2(err, 2);
        if (timeoutSeconds) ::alarm(timeoutSeconds);
        ::execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.maxRssKB = usage.ru_maxrss;
    result.out = readText(outFile);
    result.err = readText(errFile);
    return result;
}

// An example scene of the source tree.
inline std::string example(const std::string& name) {
    return std::string(TALIGHTLOBE_TEST_SOURCE_DIR) + "/examples/" + name;
}

inline void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace lobeviewtest
