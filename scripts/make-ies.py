#!/usr/bin/env python3
"""Writes the example photometric files under examples/ies/: IESNA LM-63
files of lamps made up for the examples, from formulas (no measured data).

    scripts/make-ies.py [FOLDER]      (default: examples/ies)

street_lamp.ies  A street lamp (type C, LM-63-2002, symmetric in each
                 quadrant): a mild batwing whose light grows from the nadir
                 to its strongest 30 to 42 degrees off it and throws further
                 in the 90-270 plane (along the street when that plane runs
                 along it) than across; nothing above 63 degrees (a full
                 cut-off luminaire).
low_beam.ies     A vehicle's low beam (type B, LM-63-2002) for traffic on the
                 right: its light lies below the horizon, brightest a little
                 right of the axis and 1.5 degrees down, the right side
                 brighter than the left, with a sharp cut-off 0.57 degrees
                 below the horizon on the left that rises at 15 degrees to 1
                 degree above it on the right; above the line only a faint
                 stray light.
searchlight.ies  A narrow searchlight (type C, LM-63-1995, rotationally
                 symmetric about its axis, which is the nadir): half its peak
                 3.5 degrees off the axis, a faint spill to about 12 degrees.

Change this script, not the files it writes.
"""

import math
import os
import sys


def numbers(values, per_line=10, digits=1):
    """The values as LM-63 lines of at most per_line numbers."""
    text = []
    for i in range(0, len(values), per_line):
        text.append(" ".join(("%.*f" % (digits, v)).rstrip("0").rstrip(".") if digits else "%d" % v
                             for v in values[i:i + per_line]))
    return "\n".join(text)


def write(path, header, keywords, lamps, lumens, vertical, horizontal, kind, candela, watts):
    """candela[h][v]: one list of len(vertical) values per horizontal angle."""
    lines = [header]
    lines += ["[%s] %s" % (k, v) for k, v in keywords]
    lines.append("TILT=NONE")
    # lamps, lumens per lamp, multiplier, vertical and horizontal counts,
    # photometric type, units (2: metres), width, length, height
    lines.append("%d %s 1 %d %d %d 2 0 0 0" % (lamps, lumens, len(vertical), len(horizontal), kind))
    lines.append("1 1 %s" % watts)  # ballast factor, ballast-lamp factor / future use, input watts
    lines.append(numbers(vertical, digits=2))
    lines.append(numbers(horizontal, digits=2))
    for plane in candela:
        lines.append(numbers(plane, digits=1))
    with open(path, "w", newline="\r\n") as out:
        out.write("\n".join(lines) + "\n")


def street_lamp(folder):
    vertical = [float(v) for v in range(0, 91, 2)]
    horizontal = [float(h) for h in range(0, 91, 10)]
    peak = 6000.0

    def intensity(gamma, c):
        # Across the street (plane 0) the light is strongest 30 degrees off
        # the nadir and gone by 55; along it (plane 90) strongest at 42 and
        # gone by 63, so that the pool is longer than it is wide.
        along = math.sin(math.radians(c)) ** 2
        top = 30.0 + 12.0 * along
        end = 55.0 + 8.0 * along
        if gamma >= end:
            return 0.0
        if gamma <= top:
            return peak * (0.7 + 0.3 * math.sin(math.radians(90.0 * gamma / top)) ** 2)
        return peak * math.cos(math.radians(90.0 * (gamma - top) / (end - top))) ** 2

    candela = [[intensity(g, c) for g in vertical] for c in horizontal]
    write(os.path.join(folder, "street_lamp.ies"), "IESNA:LM-63-2002",
          [("TEST", "EX-STREET-1 (made up by scripts/make-ies.py)"), ("TESTLAB", "talightlobe examples"),
           ("ISSUEDATE", "2026-12-22"), ("MANUFAC", "talightlobe examples"),
           ("LUMCAT", "STREET-QUAD"), ("LUMINAIRE", "Street lamp, full cut-off, quadrant symmetric"),
           ("LAMP", "Sodium, 100 W")],
          1, "9500", vertical, horizontal, 1, candela, "118")


def low_beam(folder):
    horizontal = [-90.0, -60.0, -45.0, -35.0, -30.0] + [h * 2.5 for h in range(-10, 11)] + [30.0, 35.0, 45.0,
                                                                                              60.0, 90.0]
    horizontal = sorted(set(horizontal))
    vertical = sorted(set([-90.0, -40.0, -30.0, -20.0, -15.0, -12.0, -10.0, -8.0, -6.0, -5.0, -4.0, -3.5, -3.0,
                           -2.5, -2.0, -1.5] + [v * 0.25 for v in range(-5, 9)] + [2.5, 3.0, 4.0, 5.0, 10.0, 20.0,
                                                                                  90.0]))
    peak = 20000.0
    stray = 150.0

    def cut(h):
        # The cut-off line: 0.57 degrees down on the left, rising at 15
        # degrees from the elbow at the axis to 1 degree up on the right.
        if h <= 0.0:
            return -0.57
        return min(-0.57 + h * math.tan(math.radians(15.0)), 1.0)

    def intensity(h, v):
        if abs(h) >= 45.0 or abs(v) >= 30.0:
            return 0.0
        # The beam itself: a hot spot right of the axis, wide sideways,
        # shallow vertically; the right side carries about twice the light
        # of the left at the same angle off the axis.
        side = 1.0 if h >= 0.0 else 0.5
        spot = math.exp(-((h - 2.0) / 9.0) ** 2 - ((v + 1.5) / 1.6) ** 2)
        spread = 0.35 * math.exp(-(h / 18.0) ** 2 - ((v + 3.0) / 4.0) ** 2)
        beam = peak * side * (spot + spread)
        # Below the line the beam; above it, within a quarter degree, the
        # light drops to the stray level.
        above = v - cut(h)
        if above <= -0.25:
            return beam
        if above >= 0.0:
            return min(beam, stray * math.exp(-max(0.0, v) / 6.0))
        fraction = -above / 0.25
        return max(beam * fraction, stray)

    candela = [[intensity(h, v) for v in vertical] for h in horizontal]
    write(os.path.join(folder, "low_beam.ies"), "IESNA:LM-63-2002",
          [("TEST", "EX-LOWBEAM-1 (made up by scripts/make-ies.py)"), ("TESTLAB", "talightlobe examples"),
           ("ISSUEDATE", "2026-12-22"), ("MANUFAC", "talightlobe examples"),
           ("LUMCAT", "LB-RHT"), ("LUMINAIRE", "Low beam headlamp, right-hand traffic"),
           ("MORE", "Cut-off 0.57 degrees down on the left, 15 degree rise to the right"),
           ("LAMP", "Halogen H7, 55 W")],
          1, "-1", vertical, horizontal, 2, candela, "55")


def searchlight(folder):
    vertical = [v * 0.5 for v in range(0, 61)] + [35.0, 40.0, 60.0, 90.0]
    horizontal = [0.0]
    peak = 400000.0

    def intensity(gamma):
        core = math.exp(-math.log(2.0) * (gamma / 3.5) ** 2)
        spill = 0.04 * math.exp(-(gamma / 7.0) ** 2)
        return peak * (core + spill) / 1.04

    candela = [[intensity(g) for g in vertical]]
    write(os.path.join(folder, "searchlight.ies"), "IESNA:LM-63-1995",
          [("TEST", "EX-SEARCH-1 (made up by scripts/make-ies.py)"), ("MANUFAC", "talightlobe examples"),
           ("LUMCAT", "SL-7"), ("LUMINAIRE", "Searchlight, 7 degree beam"), ("LAMP", "Xenon, 1000 W")],
          1, "-1", vertical, horizontal, 1, candela, "1000")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "examples", "ies")
    os.makedirs(folder, exist_ok=True)
    street_lamp(folder)
    low_beam(folder)
    searchlight(folder)


if __name__ == "__main__":
    main()
