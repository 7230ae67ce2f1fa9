#include "host/render/tdPhotometricData.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

namespace {

// The first lines this reader takes, and the year each stands for.
const char* const kFormats[] = {"IESNA:LM-63-1995", "IESNA:LM-63-2002"};
// First lines of other LM-63 forms: photometric files, but not read here.
const char* const kOtherForms[] = {"IESNA:LM-63", "IESNA91", "IESNA:", "IES:LM-63"};

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

std::string_view trimmed(std::string_view text) {
    std::size_t first = 0, last = text.size();
    while (first < last && (text[first] == ' ' || text[first] == '\t')) ++first;
    while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t')) --last;
    return text.substr(first, last - first);
}

// A piece of the file as it may appear in a message: at most 40 characters,
// anything that is not printable ASCII shown as '?'.
std::string shown(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size() && i < 40; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        out += c >= 0x20 && c < 0x7F ? char(c) : '?';
    }
    if (text.size() > 40) out += "...";
    return out;
}

// Numbers in the C locale's syntax, whatever the process locale: an optional
// sign, digits with an optional point, an optional exponent. No infinities,
// no NaN, nothing the type cannot hold.
bool parseNumber(std::string_view token, double* value) {
    const char* first = token.data();
    const char* last = first + token.size();
    if (first != last && *first == '+') ++first;
    if (first == last) return false;
    for (const char* c = first; c != last; ++c)
        if (!((*c >= '0' && *c <= '9') || *c == '.' || *c == 'e' || *c == 'E' || *c == '+' || *c == '-')) return false;
    double parsed = 0.0;
    const auto result = std::from_chars(first, last, parsed, std::chars_format::general);
    if (result.ec != std::errc() || result.ptr != last || !std::isfinite(parsed)) return false;
    *value = parsed;
    return true;
}

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '\f' || c == '\v'; }

}  // namespace

// Reads the text of one file into a tdPhotometricData, line by line up to
// TILT=, then number by number. Every fault is one message with the line.
class tdPhotometricData::Parser {
public:
    Parser(const char* text, std::size_t size, const char* name, tdPhotometricData& data, std::string& error)
        : m_text(text, size), m_name(name ? name : ""), m_data(data), m_error(error) {}

    ReadResult run();

private:
    ReadResult fail(ReadResult result, int line, const char* format, ...) __attribute__((format(printf, 4, 5)));
    // The next line (without its end), false at the end of the text.
    bool nextLine(std::string_view* line);
    // The next number-area token and its line, false at the end of the text.
    bool nextToken(std::string_view* token, int* line);
    // Reads the next token as a number; on failure m_result says why.
    bool readNumber(const char* what, double* value, int* line);
    bool readWholeNumber(const char* what, int low, int high, int* value);
    ReadResult readHeader();
    ReadResult readAngles(std::vector<double>& angles, int count, const char* what, double low, double high);
    ReadResult checkSymmetry();

    std::string_view m_text;
    std::string m_name;
    tdPhotometricData& m_data;
    std::string& m_error;
    std::size_t m_position = 0;
    int m_line = 0;      // line of the last line or token read
    int m_nextLine = 1;  // line the cursor is on
    ReadResult m_result = READ_OK;
};

tdPhotometricData::ReadResult tdPhotometricData::Parser::fail(ReadResult result, int line, const char* format, ...) {
    char message[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    m_error = m_name + ":" + std::to_string(line) + ": " + message;
    m_result = result;
    return result;
}

bool tdPhotometricData::Parser::nextLine(std::string_view* line) {
    if (m_position >= m_text.size()) return false;
    const std::size_t start = m_position;
    std::size_t end = start;
    while (end < m_text.size() && m_text[end] != '\n' && m_text[end] != '\r') ++end;
    *line = m_text.substr(start, end - start);
    m_line = m_nextLine++;
    // A line ends at \n, \r\n or a lone \r.
    if (end < m_text.size() && m_text[end] == '\r') {
        ++end;
        if (end < m_text.size() && m_text[end] == '\n') ++end;
    } else if (end < m_text.size()) {
        ++end;
    }
    m_position = end;
    return true;
}

bool tdPhotometricData::Parser::nextToken(std::string_view* token, int* line) {
    while (m_position < m_text.size()) {
        const char c = m_text[m_position];
        if (c == '\r') {
            ++m_nextLine;
            ++m_position;
            if (m_position < m_text.size() && m_text[m_position] == '\n') ++m_position;
        } else if (c == '\n') {
            ++m_nextLine;
            ++m_position;
        } else if (isSeparator(c)) {
            ++m_position;
        } else {
            break;
        }
    }
    if (m_position >= m_text.size()) return false;
    const std::size_t start = m_position;
    while (m_position < m_text.size() && !isSeparator(m_text[m_position]) && m_text[m_position] != '\n' &&
           m_text[m_position] != '\r')
        ++m_position;
    *token = m_text.substr(start, m_position - start);
    *line = m_line = m_nextLine;
    return true;
}

bool tdPhotometricData::Parser::readNumber(const char* what, double* value, int* line) {
    std::string_view token;
    int at = 0;
    if (!nextToken(&token, &at)) {
        fail(READ_BROKEN, m_line, "the file ends before %s", what);
        return false;
    }
    if (!parseNumber(token, value)) {
        fail(READ_BROKEN, at, "'%s' is not a number (%s)", shown(token).c_str(), what);
        return false;
    }
    if (line) *line = at;
    return true;
}

bool tdPhotometricData::Parser::readWholeNumber(const char* what, int low, int high, int* value) {
    double number = 0.0;
    int line = 0;
    if (!readNumber(what, &number, &line)) return false;
    if (number != std::floor(number) || number < low || number > high) {
        fail(READ_BROKEN, line, "%s is %.10g, not a whole number from %d to %d", what, number, low, high);
        return false;
    }
    *value = int(number);
    return true;
}

tdPhotometricData::ReadResult tdPhotometricData::Parser::readHeader() {
    std::string_view line;
    if (!nextLine(&line)) return fail(READ_NOT_PHOTOMETRIC, 1, "not a photometric file (it is empty)");
    // A byte-order mark some editors write is not part of the first line.
    if (startsWith(line, "\xEF\xBB\xBF")) line.remove_prefix(3);
    const std::string_view first = trimmed(line);
    for (const char* format : kFormats)
        if (first == format) m_data.m_format = format;
    if (m_data.m_format.empty()) {
        for (const char* other : kOtherForms)
            if (startsWith(first, other))
                return fail(READ_UNSUPPORTED, m_line,
                            "the photometric form '%s' is not supported (only IESNA:LM-63-1995 and IESNA:LM-63-2002)",
                            shown(first).c_str());
        return fail(READ_NOT_PHOTOMETRIC, m_line, "not a photometric file (no IESNA:LM-63 header)");
    }
    // Keyword lines up to TILT=: "[KEYWORD] text", [MORE] continuing the
    // previous one. Other text before TILT= is passed over.
    while (nextLine(&line)) {
        const std::string_view text = trimmed(line);
        if (startsWith(text, "TILT=") || startsWith(text, "TILT =")) {
            std::string_view tilt = trimmed(text.substr(text.find('=') + 1));
            if (tilt == "NONE") return READ_OK;
            return fail(READ_UNSUPPORTED, m_line, "TILT=%s is not supported (only TILT=NONE)", shown(tilt).c_str());
        }
        if (!startsWith(text, "[")) continue;
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos)
            return fail(READ_BROKEN, m_line, "the keyword line '%s' has no closing ']'", shown(text).c_str());
        const std::string keyword(text.substr(1, close - 1));
        const std::string value(trimmed(text.substr(close + 1)));
        if (keyword == "MORE" && !m_data.m_keywords.empty())
            m_data.m_keywords.back().second += "\n" + value;
        else
            m_data.m_keywords.emplace_back(keyword, value);
    }
    return fail(READ_BROKEN, m_line, "the file ends before its TILT= line");
}

tdPhotometricData::ReadResult tdPhotometricData::Parser::readAngles(std::vector<double>& angles, int count,
                                                                    const char* what, double low, double high) {
    angles.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        double angle = 0.0;
        int line = 0;
        if (!readNumber(what, &angle, &line)) return m_result;
        if (angle < low || angle > high)
            return fail(READ_BROKEN, line, "the %s %.10g is outside %g to %g", what, angle, low, high);
        if (!angles.empty() && angle <= angles.back())
            return fail(READ_BROKEN, line, "the %s %.10g does not follow %.10g in ascending order", what, angle,
                        angles.back());
        angles.push_back(angle);
    }
    return READ_OK;
}

// Which directions the horizontal angles cover, from where they begin and end.
tdPhotometricData::ReadResult tdPhotometricData::Parser::checkSymmetry() {
    const std::vector<double>& h = m_data.m_horizontalAngles;
    const std::vector<double>& v = m_data.m_verticalAngles;
    const double first = h.front(), last = h.back();
    if (m_data.m_type == PHOTOMETRIC_TYPE_B) {
        if (first > 0.0)
            return fail(READ_BROKEN, m_line, "the horizontal angles of type B begin at %.10g, not at 0 or below",
                        first);
        if (v.front() > 0.0)
            return fail(READ_BROKEN, m_line, "the vertical angles of type B begin at %.10g, not at 0 or below",
                        v.front());
        m_data.m_symmetry = first == 0.0 ? SYMMETRY_LATERAL : SYMMETRY_NONE;
        m_data.m_verticalMirrored = v.front() == 0.0;
        return READ_OK;
    }
    if (h.size() == 1) {
        if (first != 0.0) return fail(READ_BROKEN, m_line, "the one horizontal angle of type C is %.10g, not 0", first);
        m_data.m_symmetry = SYMMETRY_ROTATIONAL;
    } else if (first == 0.0 && last == 90.0) {
        m_data.m_symmetry = SYMMETRY_QUADRANT;
    } else if (first == 0.0 && last == 180.0) {
        m_data.m_symmetry = SYMMETRY_BILATERAL_0_180;
    } else if (first == 0.0 && last > 180.0) {
        m_data.m_symmetry = SYMMETRY_NONE;
    } else if (first == 90.0 && last == 270.0) {
        m_data.m_symmetry = SYMMETRY_BILATERAL_90_270;
    } else {
        return fail(READ_BROKEN, m_line,
                    "the horizontal angles of type C run from %.10g to %.10g; they must run from 0 to 0, 90, 180 "
                    "or more than 180, or from 90 to 270",
                    first, last);
    }
    return READ_OK;
}

tdPhotometricData::ReadResult tdPhotometricData::Parser::run() {
    if (m_text.size() > MAX_FILE_BYTES) return fail(READ_CANNOT_OPEN, 1, "larger than %zu bytes", MAX_FILE_BYTES);
    if (readHeader() != READ_OK) return m_result;
    tdPhotometricData& d = m_data;

    int type = 0, units = 0, numVertical = 0, numHorizontal = 0;
    int line = 0;
    if (!readWholeNumber("the number of lamps", 1, 1000000, &d.m_numLamps)) return m_result;
    if (!readNumber("the lumens per lamp", &d.m_lumensPerLamp, &line)) return m_result;
    if (d.m_lumensPerLamp <= 0.0 && d.m_lumensPerLamp != -1.0)
        return fail(READ_BROKEN, line, "the lumens per lamp are %.10g, neither more than 0 nor -1 (absolute)",
                    d.m_lumensPerLamp);
    if (!readNumber("the candela multiplier", &d.m_candelaMultiplier, &line)) return m_result;
    if (d.m_candelaMultiplier <= 0.0)
        return fail(READ_BROKEN, line, "the candela multiplier is %.10g, not more than 0", d.m_candelaMultiplier);
    if (!readWholeNumber("the number of vertical angles", 1, MAX_ANGLES, &numVertical)) return m_result;
    if (!readWholeNumber("the number of horizontal angles", 1, MAX_ANGLES, &numHorizontal)) return m_result;
    if (std::size_t(numVertical) * std::size_t(numHorizontal) > MAX_VALUES)
        return fail(READ_BROKEN, m_line, "%d x %d candela values are more than the %zu allowed", numVertical,
                    numHorizontal, MAX_VALUES);
    if (!readWholeNumber("the photometric type", 1, 3, &type)) return m_result;
    if (type == PHOTOMETRIC_TYPE_A)
        return fail(READ_UNSUPPORTED, m_line, "photometric type A (3) is not supported (only C (1) and B (2))");
    d.m_type = static_cast<PhotometricType>(type);
    if (!readWholeNumber("the units type", 1, 2, &units)) return m_result;
    d.m_units = static_cast<Units>(units);
    if (!readNumber("the width", &d.m_width, nullptr) || !readNumber("the length", &d.m_length, nullptr) ||
        !readNumber("the height", &d.m_height, nullptr))
        return m_result;
    if (!readNumber("the ballast factor", &d.m_ballastFactor, &line)) return m_result;
    if (d.m_ballastFactor < 0.0)
        return fail(READ_BROKEN, line, "the ballast factor is %.10g, less than 0", d.m_ballastFactor);
    if (!readNumber("the ballast-lamp factor", &d.m_ballastLampFactor, &line)) return m_result;
    if (d.m_ballastLampFactor < 0.0)
        return fail(READ_BROKEN, line, "the ballast-lamp factor is %.10g, less than 0", d.m_ballastLampFactor);
    if (!readNumber("the input watts", &d.m_inputWatts, &line)) return m_result;
    if (d.m_inputWatts < 0.0) return fail(READ_BROKEN, line, "the input watts are %.10g, less than 0", d.m_inputWatts);

    const bool typeB = d.m_type == PHOTOMETRIC_TYPE_B;
    if (readAngles(d.m_verticalAngles, numVertical, "vertical angle", typeB ? -90.0 : 0.0, typeB ? 90.0 : 180.0) !=
        READ_OK)
        return m_result;
    if (readAngles(d.m_horizontalAngles, numHorizontal, "horizontal angle", typeB ? -90.0 : 0.0,
                   typeB ? 90.0 : 360.0) != READ_OK)
        return m_result;
    if (checkSymmetry() != READ_OK) return m_result;

    const std::size_t count = std::size_t(numVertical) * std::size_t(numHorizontal);
    d.m_candela.reserve(count);
    double peak = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        double value = 0.0;
        if (!readNumber("a candela value", &value, &line)) return m_result;
        if (value < 0.0) return fail(READ_BROKEN, line, "the candela value %.10g is less than 0", value);
        d.m_candela.push_back(value);
        peak = std::max(peak, value);
    }
    d.m_peakCandela = peak * d.m_candelaMultiplier;
    if (!std::isfinite(d.m_peakCandela))
        return fail(READ_BROKEN, line, "the candela values times the multiplier are not finite");
    std::string_view extra;
    if (nextToken(&extra, &line))
        return fail(READ_BROKEN, line, "'%s' follows the last candela value", shown(extra).c_str());
    return READ_OK;
}

// ---------------------------------------------------------------------------

tdPhotometricData::tdPhotometricData() = default;
tdPhotometricData::~tdPhotometricData() = default;

tdPhotometricData* tdPhotometricData::parse(const char* text, std::size_t size, const char* name, std::string& error,
                                            ReadResult* result) {
    ReadResult outcome = READ_NO_MEMORY;
    error = std::string(name ? name : "") + ": out of memory";
    tdPhotometricData* data = tbMakeNew(new tdPhotometricData, [&](tdPhotometricData* fresh) {
        try {
            Parser parser(text ? text : "", text ? size : 0, name, *fresh, error);
            outcome = parser.run();
        } catch (const std::bad_alloc&) {
            outcome = READ_NO_MEMORY;
            error = std::string(name ? name : "") + ": out of memory";
        }
        return outcome == READ_OK ? TB_SUCCESS : TB_FAILURE;
    });
    if (data) error.clear();
    if (result) *result = outcome;
    return data;
}

tdPhotometricData* tdPhotometricData::read(const char* fileName, std::string& error, ReadResult* result) {
    const std::string name = fileName ? fileName : "";
    auto refuse = [&](const std::string& why) -> tdPhotometricData* {
        error = name + ": " + why;
        if (result) *result = READ_CANNOT_OPEN;
        return nullptr;
    };
    if (name.empty()) return refuse("no file name");
    // Opened without blocking and checked before anything is read: a FIFO
    // would wait for a writer for ever, a device may never end.
    const int descriptor = ::open(fileName, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) return refuse(std::string("cannot open: ") + std::strerror(errno));
    struct stat st {};
    if (::fstat(descriptor, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(descriptor);
        return refuse("not a regular file");
    }
    if (std::size_t(st.st_size) > MAX_FILE_BYTES) {
        ::close(descriptor);
        return refuse("larger than " + std::to_string(MAX_FILE_BYTES) + " bytes");
    }
    std::string text;
    try {
        text.resize(std::size_t(st.st_size));
    } catch (const std::bad_alloc&) {
        ::close(descriptor);
        error = name + ": out of memory";
        if (result) *result = READ_NO_MEMORY;
        return nullptr;
    }
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t got = ::read(descriptor, &text[done], text.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int fault = errno;
            ::close(descriptor);
            return refuse(std::string("cannot read: ") + std::strerror(fault));
        }
        if (got == 0) break;  // the file shrank while it was read
        done += std::size_t(got);
    }
    ::close(descriptor);
    text.resize(done);
    return parse(text.data(), text.size(), fileName, error, result);
}

const char* tdPhotometricData::getKeyword(const char* keyword) const {
    if (!keyword) return nullptr;
    for (const auto& entry : m_keywords)
        if (entry.first == keyword) return entry.second.c_str();
    return nullptr;
}

double tdPhotometricData::getCandelaValue(int horizontalIndex, int verticalIndex) const {
    const int numVertical = getNumVerticalAngles();
    if (horizontalIndex < 0 || horizontalIndex >= getNumHorizontalAngles() || verticalIndex < 0 ||
        verticalIndex >= numVertical)
        return 0.0;
    return m_candela[std::size_t(horizontalIndex) * std::size_t(numVertical) + std::size_t(verticalIndex)];
}

bool tdPhotometricData::locate(const std::vector<double>& angles, double a, int* index, double* weight) {
    if (angles.size() == 1) {
        *index = 0;
        *weight = 0.0;
        return true;
    }
    if (!(a >= angles.front() && a <= angles.back())) return false;  // also NaN
    // The first angle above a; the interval is the one below it.
    const auto above = std::upper_bound(angles.begin(), angles.end(), a);
    const int upper = above == angles.end() ? int(angles.size()) - 1 : int(above - angles.begin());
    const int lower = upper - 1;
    *index = lower;
    *weight = (a - angles[std::size_t(lower)]) / (angles[std::size_t(upper)] - angles[std::size_t(lower)]);
    return true;
}

double tdPhotometricData::getCandela(double horizontal, double vertical) const {
    if (m_candela.empty() || !std::isfinite(horizontal) || !std::isfinite(vertical)) return 0.0;
    const int numVertical = getNumVerticalAngles();
    const int numHorizontal = getNumHorizontalAngles();

    // Fold the direction into the angles the file covers.
    double h = horizontal, v = vertical;
    if (m_type == PHOTOMETRIC_TYPE_C) {
        h = std::fmod(h, 360.0);
        if (h < 0.0) h += 360.0;
        switch (m_symmetry) {
            case SYMMETRY_ROTATIONAL:
                h = 0.0;
                break;
            case SYMMETRY_QUADRANT:
                if (h > 180.0) h = 360.0 - h;
                if (h > 90.0) h = 180.0 - h;
                break;
            case SYMMETRY_BILATERAL_0_180:
                if (h > 180.0) h = 360.0 - h;
                break;
            case SYMMETRY_BILATERAL_90_270:
                if (h < 90.0) h = 180.0 - h;
                if (h > 270.0) h = 540.0 - h;
                break;
            default:
                break;
        }
    } else {
        if (m_symmetry == SYMMETRY_LATERAL) h = std::fabs(h);
        if (m_verticalMirrored) v = std::fabs(v);
    }

    int vi = 0;
    double vw = 0.0;
    if (!locate(m_verticalAngles, v, &vi, &vw)) return 0.0;
    auto atPlane = [&](int hi) {
        const double* plane = &m_candela[std::size_t(hi) * std::size_t(numVertical)];
        if (vw == 0.0) return plane[vi];
        return plane[vi] + (plane[vi + 1] - plane[vi]) * vw;
    };

    int hi = 0;
    double hw = 0.0;
    double value = 0.0;
    if (locate(m_horizontalAngles, h, &hi, &hw)) {
        value = hw == 0.0 ? atPlane(hi) : atPlane(hi) + (atPlane(hi + 1) - atPlane(hi)) * hw;
    } else if (m_type == PHOTOMETRIC_TYPE_C && m_symmetry == SYMMETRY_NONE) {
        // Between the last plane and 360, which is the first plane again.
        const double last = m_horizontalAngles.back();
        const double span = 360.0 + m_horizontalAngles.front() - last;
        const double w = span > 0.0 ? (h - last) / span : 0.0;
        value = atPlane(numHorizontal - 1) + (atPlane(0) - atPlane(numHorizontal - 1)) * w;
    } else {
        return 0.0;
    }
    return value * m_candelaMultiplier;
}

void tdPhotometricData::getAnglesOfDirection(double x, double y, double z, double* horizontal, double* vertical) const {
    constexpr double toDegrees = 180.0 / 3.14159265358979323846;
    double h = 0.0, v = 0.0;
    if (m_type == PHOTOMETRIC_TYPE_B) {
        // The plane through the x axis that holds the direction, and the
        // angle within it from its centre line.
        h = std::atan2(x, std::sqrt(y * y + z * z)) * toDegrees;
        v = std::atan2(z, y) * toDegrees;
    } else {
        v = std::atan2(std::sqrt(x * x + z * z), y) * toDegrees;
        h = std::atan2(z, x) * toDegrees;
        if (h < 0.0) h += 360.0;
    }
    if (horizontal) *horizontal = h;
    if (vertical) *vertical = v;
}

double tdPhotometricData::getCandelaInDirection(double x, double y, double z) const {
    double horizontal = 0.0, vertical = 0.0;
    getAnglesOfDirection(x, y, z, &horizontal, &vertical);
    return getCandela(horizontal, vertical);
}
