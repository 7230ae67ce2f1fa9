#pragma once

// Runs the freshly built lobeview as its own process, capturing its status,
// standard output and standard error, for the viewer's tests.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testPaths.h"

namespace lobeviewtest {

struct Result {
    int status = -1;    // exit status; -1 when the program did not exit normally
    int signal = 0;     // the signal that ended it, 0 when none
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

// lobeview running beside the test: its standard output is read as it
// comes, so that the test can wait for the lines that say a run is ready;
// standard error goes to stderr.txt in the folder. A run still going when
// the object goes is killed.
class Process {
public:
    Process() = default;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0) ::close(m_out);
    }

    // Starts lobeview with the arguments in the folder. environment: entries
    // "NAME=value" are set for it, a bare "NAME" is unset.
    bool start(const std::vector<std::string>& args, const std::string& folder,
               const std::vector<std::string>& environment) {
        m_folder = folder;
        int fds[2];
        if (::pipe(fds) != 0) return false;
        std::vector<std::string> copies(args);
        std::string program = TALIGHTLOBE_TEST_LOBEVIEW;
        std::vector<char*> argv{&program[0]};
        for (std::string& a : copies) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        const std::string errFile = folder + "/stderr.txt";
        m_pid = ::fork();
        if (m_pid < 0) return false;
        if (m_pid == 0) {
            const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (err < 0 || ::chdir(folder.c_str()) != 0) _exit(127);
            ::dup2(fds[1], 1);
            ::dup2(err, 2);
            ::close(fds[0]);
            for (const std::string& e : environment) {
                const std::size_t equals = e.find('=');
                if (equals == std::string::npos)
                    ::unsetenv(e.c_str());
                else
                    ::setenv(e.substr(0, equals).c_str(), e.substr(equals + 1).c_str(), 1);
            }
            ::execv(argv[0], argv.data());
            _exit(127);
        }
        ::close(fds[1]);
        m_out = fds[0];
        return true;
    }

    // Waits for a line of standard output that holds text and returns it;
    // "" when the run ends or the time runs out first.
    std::string waitForLine(const std::string& text, double timeoutSeconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
        for (;;) {
            while (m_scanned < m_text.size()) {
                const std::size_t newline = m_text.find('\n', m_scanned);
                if (newline == std::string::npos) break;
                const std::string line = m_text.substr(m_scanned, newline - m_scanned);
                m_scanned = newline + 1;
                if (line.find(text) != std::string::npos) return line;
            }
            if (m_out < 0) return std::string();
            const long long left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            if (left <= 0) return std::string();
            readSome(int(std::min<long long>(left, 250)));
        }
    }

    // Waits for the run to end, at most timeoutSeconds (then kills it);
    // the whole of its output.
    Result wait(double timeoutSeconds) {
        Result result;
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
        while (m_out >= 0 && std::chrono::steady_clock::now() < end) readSome(250);
        int status = 0;
        if (m_pid > 0) {
            for (;;) {
                const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
                if (done == m_pid) break;
                if (std::chrono::steady_clock::now() >= end) {
                    ::kill(m_pid, SIGKILL);
                    ::waitpid(m_pid, &status, 0);
                    break;
                }
                ::usleep(20000);
            }
            m_pid = -1;
            result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        }
        result.out = m_text;
        result.err = readText(m_folder + "/stderr.txt");
        return result;
    }

    const std::string& out() const { return m_text; }
    std::string err() const { return readText(m_folder + "/stderr.txt"); }

private:
    // Reads what standard output has within the time; false when nothing came.
    bool readSome(int milliseconds) {
        if (m_out < 0) return false;
        pollfd p{m_out, POLLIN, 0};
        const int ready = ::poll(&p, 1, milliseconds);
        if (ready <= 0) return false;
        char buffer[4096];
        const ssize_t n = ::read(m_out, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) return false;
        if (n <= 0) {
            ::close(m_out);
            m_out = -1;
            return false;
        }
        m_text.append(buffer, std::size_t(n));
        return true;
    }

    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_folder;
    std::string m_text;
    std::size_t m_scanned = 0;
};

// An example scene of the source tree.
inline std::string example(const std::string& name) {
    return std::string(TALIGHTLOBE_TEST_SOURCE_DIR) + "/examples/" + name;
}

inline void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace lobeviewtest
