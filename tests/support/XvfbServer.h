#pragma once

// A virtual X server (Debian's xvfb) for the tests of X11 windows. Xvfb
// picks a free display number itself (-displayfd) and writes it once it
// accepts connections, so the tests neither guess numbers nor sleep. The
// server dies with the test process (PR_SET_PDEATHSIG) if the test cannot
// stop it.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

class XvfbServer {
public:
    XvfbServer() = default;
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;
    ~XvfbServer() { stop(); }

    // Starts Xvfb with one screen of width x height at 24 bits and waits for
    // it, at most timeoutSeconds. False with the reason in error.
    bool start(std::string& error, int width = 1024, int height = 768, int timeoutSeconds = 120) {
        int fds[2];
        if (::pipe(fds) != 0) {
            error = "pipe failed";
            return false;
        }
        const std::string fd = std::to_string(fds[1]);
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        const pid_t parent = ::getpid();
        m_pid = ::fork();
        if (m_pid < 0) {
            ::close(fds[0]);
            ::close(fds[1]);
            error = "fork failed";
            return false;
        }
        if (m_pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent) ::_exit(127);
            ::close(fds[0]);
            const int null = ::open("/dev/null", O_RDWR);
            if (null >= 0) {
                ::dup2(null, 0);
                ::dup2(null, 1);
                ::dup2(null, 2);
            }
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                     "-noreset", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        bool done = false;
        const int deadline = timeoutSeconds * 1000;
        int waited = 0;
        while (!done && waited < deadline) {
            pollfd p{fds[0], POLLIN, 0};
            const int ready = ::poll(&p, 1, 250);
            if (ready < 0 && errno == EINTR) continue;
            waited += 250;
            if (ready <= 0) {
                int status = 0;
                if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                    m_pid = -1;
                    break;
                }
                continue;
            }
            char c = 0;
            const ssize_t n = ::read(fds[0], &c, 1);
            if (n <= 0) break;
            if (c == '\n')
                done = !number.empty();
            else
                number += c;
        }
        ::close(fds[0]);
        if (!done) {
            error =
                m_pid < 0 ? "Xvfb did not start (is Debian's xvfb installed?)" : "Xvfb gave no display number in time";
            stop();
            return false;
        }
        m_display = ":" + number;
        return true;
    }

    // The display name, ":N" (empty before start).
    const std::string& display() const { return m_display; }

    void stop() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    std::string m_display;
};
