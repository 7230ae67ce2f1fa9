#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "host/base/tbMemBase.h"

// A lamp's or luminaire's candela distribution, read from an IESNA LM-63
// photometric file: the 1995 and 2002 forms ("IESNA:LM-63-1995",
// "IESNA:LM-63-2002"), TILT=NONE, photometric types C (luminaires) and B
// (floodlights, vehicle lamps). Immutable once read and counted, so that
// every lobe that uses a file can share one.
//
// Angles are in degrees in the file's own coordinate system. Type C: the
// vertical angle is measured from the nadir (0 straight down, 90 horizontal,
// 180 straight up), the horizontal angle counterclockwise seen from above
// (0 to 360). Type B: the vertical angle is the tilt of the plane through the
// lamp's horizontal transverse axis (0 the lamp's axis, positive up), the
// horizontal angle is measured within that plane from the axis (positive to
// the lamp's right), both -90 to 90.
class tdPhotometricData : public tbMemBase {
public:
    enum PhotometricType { PHOTOMETRIC_TYPE_C = 1, PHOTOMETRIC_TYPE_B = 2, PHOTOMETRIC_TYPE_A = 3 };
    enum Units { UNITS_FEET = 1, UNITS_METERS = 2 };
    // How the horizontal angles of the file cover the directions around
    // the lamp; the first three are type C's.
    enum Symmetry {
        SYMMETRY_ROTATIONAL,        // type C, one horizontal angle (0): the same in every plane
        SYMMETRY_QUADRANT,          // type C, 0 to 90: each quadrant mirrors the first
        SYMMETRY_BILATERAL_0_180,   // type C, 0 to 180: mirrored about the 0-180 plane
        SYMMETRY_BILATERAL_90_270,  // type C, 90 to 270: mirrored about the 90-270 plane
        SYMMETRY_NONE,              // type C 0 to more than 180, or type B beginning below 0
        SYMMETRY_LATERAL            // type B beginning at 0: the left mirrors the right
    };
    // What a read came to. A file that is not LM-63 at all is told apart
    // from an LM-63 file that is broken and from one this reader does not take.
    enum ReadResult {
        READ_OK = 0,
        READ_CANNOT_OPEN,      // missing, unreadable, not a regular file, too large
        READ_NOT_PHOTOMETRIC,  // no LM-63 header: not a photometric file
        READ_UNSUPPORTED,      // LM-63, but another form, TILT or photometric type A
        READ_BROKEN,           // LM-63 with a fault in it (the message gives the line)
        READ_NO_MEMORY
    };

    // Bounds checked before anything is allocated for the data.
    static constexpr int MAX_ANGLES = 4096;                          // of each kind
    static constexpr std::size_t MAX_VALUES = std::size_t(1) << 20;  // candela values in all
    static constexpr std::size_t MAX_FILE_BYTES = std::size_t(16) << 20;

    // Reads a file (only regular files are opened). Returns a new object
    // (count 0) or null with the reason in error: "file:line: what", or
    // "file: what" for faults that are not on a line.
    static tdPhotometricData* read(const char* fileName, std::string& error, ReadResult* result = nullptr);
    // Parses the text of a file; name is used in messages only.
    static tdPhotometricData* parse(const char* text, std::size_t size, const char* name, std::string& error,
                                    ReadResult* result = nullptr);

    // The file's first line: "IESNA:LM-63-1995" or "IESNA:LM-63-2002".
    const std::string& getFormat() const { return m_format; }
    // The text of a keyword line ("TEST" for "[TEST] ..."; [MORE] lines
    // joined with a newline), or null when the file has none.
    const char* getKeyword(const char* keyword) const;

    int getNumLamps() const { return m_numLamps; }
    // -1 for absolute photometry.
    double getLumensPerLamp() const { return m_lumensPerLamp; }
    double getCandelaMultiplier() const { return m_candelaMultiplier; }
    int getNumVerticalAngles() const { return int(m_verticalAngles.size()); }
    int getNumHorizontalAngles() const { return int(m_horizontalAngles.size()); }
    PhotometricType getPhotometricType() const { return m_type; }
    Units getUnits() const { return m_units; }
    // Size of the luminous opening, in the file's units.
    double getWidth() const { return m_width; }
    double getLength() const { return m_length; }
    double getHeight() const { return m_height; }
    double getBallastFactor() const { return m_ballastFactor; }
    // The second value of the ballast line: the ballast-lamp photometric
    // factor of the 1995 form, "future use" (1) in the 2002 form.
    double getBallastLampFactor() const { return m_ballastLampFactor; }
    double getInputWatts() const { return m_inputWatts; }
    Symmetry getSymmetry() const { return m_symmetry; }

    // Ascending, as in the file.
    const std::vector<double>& getVerticalAngles() const { return m_verticalAngles; }
    const std::vector<double>& getHorizontalAngles() const { return m_horizontalAngles; }
    // The value written for one pair of angle indices, without the multiplier.
    double getCandelaValue(int horizontalIndex, int verticalIndex) const;

    // Candela (multiplier applied) in the direction of a horizontal and a
    // vertical angle, interpolated bilinearly between the file's angles,
    // with its symmetry; 0 in directions the file does not cover. An axis
    // with a single angle has that angle's value in every direction.
    double getCandela(double horizontal, double vertical) const;
    // The file's angles of a direction given in the lamp's own frame: y along
    // its photometric axis (type C: the nadir, vertical angle 0; type B: the
    // beam's axis), x to its right (type C: horizontal angle 0), z its up
    // (type C: horizontal angle 90, turning from x towards z). Any length but 0.
    void getAnglesOfDirection(double x, double y, double z, double* horizontal, double* vertical) const;
    // Candela in a direction of the lamp's frame (see getAnglesOfDirection).
    double getCandelaInDirection(double x, double y, double z) const;
    // The largest candela value of the file, multiplier applied.
    double getPeakCandela() const { return m_peakCandela; }

protected:
    tdPhotometricData();
    ~tdPhotometricData() override;

private:
    class Parser;
    friend class Parser;

    // Index of the interval of angles holding a, and the weight of its upper
    // end; false when a lies outside the angles.
    static bool locate(const std::vector<double>& angles, double a, int* index, double* weight);

    std::string m_format;
    std::vector<std::pair<std::string, std::string>> m_keywords;
    int m_numLamps = 1;
    double m_lumensPerLamp = -1.0;
    double m_candelaMultiplier = 1.0;
    PhotometricType m_type = PHOTOMETRIC_TYPE_C;
    Units m_units = UNITS_METERS;
    double m_width = 0.0;
    double m_length = 0.0;
    double m_height = 0.0;
    double m_ballastFactor = 1.0;
    double m_ballastLampFactor = 1.0;
    double m_inputWatts = 0.0;
    Symmetry m_symmetry = SYMMETRY_ROTATIONAL;
    bool m_verticalMirrored = false;  // type B beginning at vertical 0: below mirrors above
    std::vector<double> m_verticalAngles;
    std::vector<double> m_horizontalAngles;
    std::vector<double> m_candela;  // horizontal-major: [h * numVertical + v]
    double m_peakCandela = 0.0;
};
