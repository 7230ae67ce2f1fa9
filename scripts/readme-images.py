#!/usr/bin/env python3
"""Renders the README's pictures and its animation with lobeview from the
examples and writes them into docs/.

    scripts/readme-images.py [BUILD_DIR]       (default: build)

docs/night_off_on.png     the default scene at night, without lobe light (left,
                          --lobes off) and with its two headlight lobes (right)
docs/beam_settings.png    the same beams four ways: as shipped; a shorter fade
                          range; a higher brightness; a short eyepoint fade range
docs/gallery_TIME.png     the default scene through a day, lobes off (left) and
                          on (right): noon, dusk (sunset), civil twilight (the
                          sun 4.7 degrees down), under the moon (21 h, the full
                          moon 52 degrees high) and midnight (the moon low)
docs/gallery_searchlight.png  examples/searchlight_dusk.xml
docs/gallery_street.png       examples/lamp_street.xml
docs/night_drive.webp     six seconds of the night drive, animated WebP

Every picture is drawn with four samples per pixel. The variants are copies of
examples/parts/night_world.xml with one value changed, rendered from a
temporary folder. Only the standard library is used (PNG files are read and
written here).
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, ".."))
EXAMPLES = os.path.join(SOURCE, "examples")
DOCS = os.path.join(SOURCE, "docs")
SEPARATOR = (90, 90, 90)


def read_png(path):
    """(width, height, rows of RGB bytes) of an 8-bit RGB or RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(path + " is not a PNG file")
    pos, idat = 8, b""
    width = height = channels = 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        chunk = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunk)
            if depth != 8 or colour not in (2, 6) or interlace:
                raise ValueError(path + ": only 8-bit RGB(A) without interlacing")
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += chunk
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous, p = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[p], bytearray(raw[p + 1:p + 1 + stride])
        p += 1 + stride
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + ((a + b) >> 1)) & 255
            elif kind == 4:
                guess = a + b - c
                pa, pb, pc = abs(guess - a), abs(guess - b), abs(guess - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        previous = line
        if channels == 4:
            line = bytearray(v for i, v in enumerate(line) if i % 4 != 3)
        rows.append(bytes(line))
    return width, height, rows


def write_png(path, width, height, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + row for row in rows)
    data = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
    temporary = path + ".tmp"
    with open(temporary, "wb") as f:
        f.write(data)
    os.replace(temporary, path)


def side_by_side(paths, out):
    """Joins images of one height left to right, with a thin separator."""
    images = [read_png(p) for p in paths]
    height = images[0][1]
    if any(h != height for _, h, _ in images):
        raise ValueError("images of different heights")
    gap = bytes(SEPARATOR) * 2
    rows = [gap.join(image[2][r] for image in images) for r in range(height)]
    width = sum(w for w, _, _ in images) + 2 * (len(images) - 1)
    write_png(out, width, height, rows)
    print("wrote", out, "(%dx%d)" % (width, height))


def render(lobeview, scene, out, size, extra=(), frames=60):
    command = [lobeview, scene, "--frames", str(frames), "--size", size, "--samples", "4", "--output", out,
               "--progress", "none"] + list(extra)
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    if out.startswith(DOCS):
        print("wrote", out)


# The default scene through a day: (name, hours). The sun rises at 6 h and
# sets at 18 h; the full moon stands highest, 60 degrees, at 19 h.
TIMES = [("noon", "12"), ("dusk", "18"), ("twilight", "18.3"), ("moon", "21"), ("midnight", "0")]


def variant(folder, name, old, new):
    """A copy of the night drive in folder/name whose world has old replaced by new."""
    target = os.path.join(folder, name)
    os.makedirs(os.path.join(target, "parts"))
    with open(os.path.join(EXAMPLES, "parts", "night_world.xml")) as f:
        world = f.read()
    if old not in world:
        raise ValueError("night_world.xml has no " + old)
    with open(os.path.join(target, "parts", "night_world.xml"), "w") as f:
        f.write(world.replace(old, new))
    shutil.copy(os.path.join(EXAMPLES, "night_drive.xml"), target)
    # The world names its lamps' photometric files beside it.
    shutil.copytree(os.path.join(EXAMPLES, "ies"), os.path.join(target, "ies"))
    return os.path.join(target, "night_drive.xml")


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(SOURCE, "build")
    lobeview = os.path.join(build, "bin", "lobeview")
    if not os.access(lobeview, os.X_OK):
        sys.exit("readme-images: no lobeview in %s/bin (build first)" % build)
    scene = os.path.join(EXAMPLES, "night_drive.xml")
    with tempfile.TemporaryDirectory() as folder:
        off, on = os.path.join(folder, "off.png"), os.path.join(folder, "on.png")
        render(lobeview, scene, off, "480x270", ["--lobes", "off"])
        render(lobeview, scene, on, "480x270", ["--lobes", "on"])
        side_by_side([off, on], os.path.join(DOCS, "night_off_on.png"))

        scenes = [
            scene,
            variant(folder, "fade", "<setFadeRange>80</setFadeRange>", "<setFadeRange>25</setFadeRange>"),
            variant(folder, "bright", "<setBrightness>0.4</setBrightness>", "<setBrightness>1.0</setBrightness>"),
            variant(folder, "eyepoint", "<setEyepointFadeRange>250</setEyepointFadeRange>",
                    "<setEyepointFadeRange>60</setEyepointFadeRange>"),
        ]
        panels = []
        for i, s in enumerate(scenes):
            panels.append(os.path.join(folder, "panel%d.png" % i))
            render(lobeview, s, panels[-1], "320x180")
        side_by_side(panels, os.path.join(DOCS, "beam_settings.png"))

        for name, hours in TIMES:
            off, on = os.path.join(folder, name + "_off.png"), os.path.join(folder, name + "_on.png")
            render(lobeview, scene, off, "400x225", ["--time", hours, "--lobes", "off"])
            render(lobeview, scene, on, "400x225", ["--time", hours, "--lobes", "on"])
            side_by_side([off, on], os.path.join(DOCS, "gallery_%s.png" % name))

        render(lobeview, os.path.join(EXAMPLES, "searchlight_dusk.xml"), os.path.join(DOCS, "gallery_searchlight.png"),
               "800x450", frames=120)
        render(lobeview, os.path.join(EXAMPLES, "lamp_street.xml"), os.path.join(DOCS, "gallery_street.png"),
               "800x450")
        # Six seconds at 30 frames a second.
        render(lobeview, scene, os.path.join(DOCS, "night_drive.webp"), "480x270", ["--frame-time", "0.0333333"],
               frames=180)


if __name__ == "__main__":
    main()
