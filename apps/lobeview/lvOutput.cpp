#include "apps/lobeview/lvOutput.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace lobeview {
namespace {

bool endsWith(const std::string& text, const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// Walks the folder's path: each existing part must be a folder. With make,
// missing parts are made (like mkdir -p); without, the walk stops at the
// first missing part and deepest receives the last existing folder.
bool walkFolders(const std::string& folder, bool make, std::string* deepest, std::string& error) {
    if (deepest) *deepest = folder.size() && folder[0] == '/' ? "/" : ".";
    std::string path;
    std::size_t start = 0;
    while (start <= folder.size()) {
        std::size_t slash = folder.find('/', start);
        if (slash == std::string::npos) slash = folder.size();
        path = folder.substr(0, slash);
        start = slash + 1;
        if (path.empty() || path == "." || path == "..") continue;
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                error = "'" + path + "' is not a folder";
                return false;
            }
            if (deepest) *deepest = path;
            continue;
        }
        if (!make) return true;
        if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
            error = "cannot make folder '" + path + "': " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

// Writes and removes a probe file: the one check that also holds for root,
// read-only mounts and full quotas.
bool probeFolder(const std::string& folder, std::string& error) {
    std::string probe = (folder.empty() ? std::string(".") : folder) + "/.lobeview-probe-XXXXXX";
    int fd = ::mkstemp(&probe[0]);
    if (fd < 0) {
        error =
            "cannot write into folder '" + (folder.empty() ? std::string(".") : folder) + "': " + std::strerror(errno);
        return false;
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

// A --output that names one file rather than a folder.
bool namesFile(const std::string& output) { return endsWith(output, ".png") || endsWith(output, ".webp"); }

}  // namespace

bool OutputPlan::namesAnimation(const std::string& output) { return endsWith(output, ".webp"); }

std::string safeFileName(const std::string& name) {
    std::string out;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_' || c == '.';
        out += ok ? c : '_';
    }
    // No hidden files and no "." or "..".
    while (!out.empty() && out[0] == '.') out[0] = '_';
    return out.empty() ? std::string("unnamed") : out;
}

std::string stemOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

bool OutputPlan::check(const std::string& output, std::string& error) {
    std::string folder = output;
    if (namesFile(output)) {
        const std::size_t slash = output.rfind('/');
        folder = slash == std::string::npos ? std::string() : output.substr(0, slash == 0 ? 1 : slash);
        struct stat st {};
        if (!folder.empty() && (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
            error = "output folder '" + folder + "' does not exist";
            return false;
        }
        return probeFolder(folder, error);
    }
    std::string deepest;
    if (!walkFolders(folder, false, &deepest, error)) {
        error = "output folder: " + error;
        return false;
    }
    return probeFolder(deepest, error);
}

bool OutputPlan::prepare(const std::string& output, const std::string& stem, bool sequence, std::string& error) {
    m_sequence = sequence;
    m_animation = namesAnimation(output);
    if (namesFile(output)) {
        // One file: its folder must exist already (a typo should not grow a tree).
        std::size_t slash = output.rfind('/');
        m_folder = slash == std::string::npos ? std::string() : output.substr(0, slash == 0 ? 1 : slash);
        m_stem = output.substr(slash == std::string::npos ? 0 : slash + 1);
        m_stem.resize(m_stem.size() - (m_animation ? 5 : 4));
        if (m_stem.empty()) {
            error = "output file '" + output + "' has no name";
            return false;
        }
        struct stat st {};
        if (!m_folder.empty() && (::stat(m_folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
            error = "output folder '" + m_folder + "' does not exist";
            return false;
        }
    } else {
        m_folder = output;
        while (m_folder.size() > 1 && m_folder.back() == '/') m_folder.pop_back();
        m_stem = safeFileName(stem);
        if (!walkFolders(m_folder, true, nullptr, error)) {
            error = "output folder: " + error;
            return false;
        }
    }
    return probeFolder(m_folder, error);
}

std::string OutputPlan::fileFor(const std::string& windowName, bool severalWindows, int frame) const {
    std::string name = m_stem;
    if (severalWindows) name += "-" + safeFileName(windowName);
    if (m_sequence && frame > 0) {
        char number[16];
        std::snprintf(number, sizeof number, "_%04d", frame);
        name += number;
    }
    name += m_animation ? ".webp" : ".png";
    if (m_folder.empty()) return name;
    return m_folder == "/" ? "/" + name : m_folder + "/" + name;
}

bool OutputPlan::write(const std::string& file, const tdImage& image, std::string& error) {
    return tdu::writePNG(file.c_str(), image, error);
}

}  // namespace lobeview
