// libFuzzer target for the host's photometric-file reader (tdPhotometricData).
// Built and run by scripts/fuzz.sh ies.
//
// Every input is the text of a file, parsed from memory. A refusal must say
// why, naming the file; a file that is read must hold what its counts say,
// with ascending angles, and give a candela value that is a number from 0 to
// its peak in every direction a lobe's texture may ask for (grids across
// narrow and wide cones, the file's own angles and the points between them,
// directions outside what it covers, and angles that are not numbers). The
// run stops at the first broken promise.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "host/base/tbMemBase.h"
#include "host/base/tbNotify.h"
#include "host/render/tdPhotometricData.h"

namespace {

void require(bool condition) {
    if (!condition) __builtin_trap();
}

// A candela value as the reader promises it: a number from 0 to the peak
// (bilinear interpolation never leaves the range of the values it joins).
void checkCandela(const tdPhotometricData& data, double candela) {
    const double peak = data.getPeakCandela();
    require(std::isfinite(candela));
    require(candela >= 0.0);
    require(candela <= peak + peak * 1e-9);
}

void checkAngles(const std::vector<double>& angles, int count) {
    require(int(angles.size()) == count && count >= 1 && count <= tdPhotometricData::MAX_ANGLES);
    for (std::size_t i = 1; i < angles.size(); ++i) require(angles[i] > angles[i - 1]);
}

// The file's angles, the points halfway between them, and a little outside.
std::vector<double> probesOf(const std::vector<double>& angles) {
    std::vector<double> probes;
    for (std::size_t i = 0; i < angles.size() && i < 64; ++i) {
        probes.push_back(angles[i]);
        if (i + 1 < angles.size()) probes.push_back(0.5 * (angles[i] + angles[i + 1]));
    }
    probes.push_back(angles.front() - 0.5);
    probes.push_back(angles.back() + 0.5);
    return probes;
}

void checkData(const tdPhotometricData& data) {
    const int numVertical = data.getNumVerticalAngles();
    const int numHorizontal = data.getNumHorizontalAngles();
    checkAngles(data.getVerticalAngles(), numVertical);
    checkAngles(data.getHorizontalAngles(), numHorizontal);
    require(std::size_t(numVertical) * std::size_t(numHorizontal) <= tdPhotometricData::MAX_VALUES);
    const double peak = data.getPeakCandela();
    require(std::isfinite(peak) && peak >= 0.0);
    require(data.getCandelaMultiplier() > 0.0);
    require(data.getPhotometricType() == tdPhotometricData::PHOTOMETRIC_TYPE_B ||
            data.getPhotometricType() == tdPhotometricData::PHOTOMETRIC_TYPE_C);

    // Every value written, and the largest of them times the multiplier is the peak.
    double largest = 0.0;
    for (int h = 0; h < numHorizontal; ++h)
        for (int v = 0; v < numVertical; ++v) {
            const double value = data.getCandelaValue(h, v);
            require(std::isfinite(value) && value >= 0.0);
            if (value > largest) largest = value;
        }
    require(largest * data.getCandelaMultiplier() == peak);
    require(data.getCandelaValue(-1, 0) == 0.0 && data.getCandelaValue(numHorizontal, 0) == 0.0);

    // At and between the file's angles, and just outside them.
    const std::vector<double> vertical = probesOf(data.getVerticalAngles());
    const std::vector<double> horizontal = probesOf(data.getHorizontalAngles());
    for (double h : horizontal)
        for (double v : vertical) checkCandela(data, data.getCandela(h, v));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    require(data.getCandela(nan, 0.0) == 0.0 && data.getCandela(0.0, nan) == 0.0);
    require(data.getCandela(inf, 0.0) == 0.0 && data.getCandela(0.0, -inf) == 0.0);
    checkCandela(data, data.getCandela(-1e300, 1e300));

    // Directions through a lobe's cone, as its texture samples them: narrow,
    // wide and nearly flat, and the axes themselves.
    for (double tangent : {0.05, 1.0, 40.0}) {
        for (int i = 0; i < 9; ++i) {
            const double z = tangent * (i - 4) / 4.0;
            for (int j = 0; j < 9; ++j) {
                const double x = tangent * (j - 4) / 4.0;
                double h = 0.0, v = 0.0;
                data.getAnglesOfDirection(x, 1.0, z, &h, &v);
                require(std::isfinite(h) && std::isfinite(v));
                checkCandela(data, data.getCandelaInDirection(x, 1.0, z));
                checkCandela(data, data.getCandelaInDirection(x, -1.0, z));
            }
        }
    }
    checkCandela(data, data.getCandelaInDirection(0.0, 0.0, 0.0));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tbNotify::setThreshold(7);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    std::string error;
    tdPhotometricData::ReadResult result = tdPhotometricData::READ_OK;
    tbRefPtr<tdPhotometricData> data =
        tdPhotometricData::parse(reinterpret_cast<const char*>(bytes), size, "fuzz.ies", error, &result);
    if (!data) {
        // A refusal says why and names the file, and is never "read".
        require(result != tdPhotometricData::READ_OK);
        require(error.compare(0, 9, "fuzz.ies:") == 0 && error.size() > 10);
        return 0;
    }
    require(result == tdPhotometricData::READ_OK && error.empty());
    checkData(*data);
    return 0;
}
