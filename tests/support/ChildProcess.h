#pragma once

// Runs a piece of a test in a forked child process, to see what the rest of
// the test process must not: how much memory the piece needs at its peak,
// whether it ends at all (a child that has not ended in time is killed) and
// whether it crashes. The child hands a text back to the test.
//
// Only for test programs that run no other thread at the time of the call
// (the child has just the calling thread).

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace childprocess {

struct Result {
    bool finished = false;  // the child returned from the work and exited normally
    int signal = 0;         // the signal that ended it, 0 when none
    long peakGrowthKB = 0;  // how far the child's peak resident memory rose during the work
    std::string text;       // what the work returned
};

// Runs work in a child and waits for it, at most timeoutSeconds.
inline Result run(const std::function<std::string()>& work, unsigned int timeoutSeconds = 30) {
    Result result;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return result;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return result;
    }
    if (pid == 0) {
        ::close(pipeFds[0]);
        // SIGALRM ends a child that hangs; the parent sees the signal.
        ::alarm(timeoutSeconds);
        rusage before{};
        ::getrusage(RUSAGE_SELF, &before);
        const std::string text = work();
        rusage after{};
        ::getrusage(RUSAGE_SELF, &after);
        const std::string message = std::to_string(after.ru_maxrss - before.ru_maxrss) + "\n" + text;
        std::size_t written = 0;
        while (written < message.size()) {
            const ssize_t n = ::write(pipeFds[1], message.data() + written, message.size() - written);
            if (n <= 0) break;
            written += std::size_t(n);
        }
        ::close(pipeFds[1]);
        // No exit handlers: they belong to the test process.
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string message;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        message.append(buffer, std::size_t(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return result;
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    const std::size_t newline = message.find('\n');
    result.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0 && newline != std::string::npos;
    if (result.finished) {
        result.peakGrowthKB = std::stol(message.substr(0, newline));
        result.text = message.substr(newline + 1);
    }
    return result;
}

}  // namespace childprocess
