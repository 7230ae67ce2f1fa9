#!/usr/bin/env python3
"""Writes examples/lamp_street.xml: a straight street at night lit by 220
sodium street lamps, each a light lobe pointing straight down from the end of
an arm over the road.

    scripts/make-lamp-street.py [OUTPUT]      (default: examples/lamp_street.xml)

The lamps stand on both sides, 25 m apart on each side and staggered by half
of that, so that the pools of light alternate along the road. Each lamp's
light follows the street lamp's photometric file, examples/ies/street_lamp.ies
(written by scripts/make-ies.py), named relative to the scene.
"""

import os
import sys

LAMPS_PER_SIDE = 110
SPACING = 25.0
FIRST_WEST = -20.0
FIRST_EAST = FIRST_WEST + SPACING / 2
POST_X = 7.5      # the posts stand just off the 12 m street
LAMP_X = 4.5      # the lamp heads hang over the road, 3 m in from the posts
HEIGHT = 8.0

HEADER = """<!-- Written by scripts/make-lamp-street.py; change the script, not this file.

     A straight street 2.8 km long at night with 220 sodium street lamps on
     both sides, staggered. Each lamp is a light lobe pointing straight down
     from the end of an arm that reaches over the road, carrying its self-lit
     lamp head. Its orange light follows a street lamp's photometric file
     (ies/street_lamp.ies): strongest 30 to 42 degrees off the nadir and
     reaching further along the street than across it, so the staggered pools
     run into one another and light the street evenly; it falls off with
     distance and is gone 25 m from the lamp. The lobe points down with its x
     across the street and its z along it, so the file's 90-270 plane runs
     along the street. Seen from a driver's eye in the right-hand lane. Posts,
     arms and lamp heads are left out of intersection, so the lobes find the
     street. -->
<config>
  <Module name="talightlobe"/>

  <Window name="main">
    <setSize x="1280" y="720"/>
    <addChannel>view</addChannel>
  </Window>
  <Channel name="view">
    <setFieldOfView h="60" v="0"/>
    <setNearFar near="0.5" far="4000"/>
    <setScene>world</setScene>
  </Channel>

  <Observer name="eye">
    <addChannel>view</addChannel>
    <addAttachment>night</addAttachment>
    <setPosition x="2" y="-18" z="1.5"/>
    <setOrientation h="0" p="-5" r="0"/>
  </Observer>

  <Environment name="night">
    <setTimeOfDay>22</setTimeOfDay>
    <setVisibility>2500</setVisibility>
    <addEffect>sun</addEffect>
    <addEffect>moon</addEffect>
  </Environment>
  <Sun name="sun"/>
  <!-- A half moon: a tenth of the full moon's light, so that the grass
       between the pools is dim but there. -->
  <Moon name="moon">
    <setPhase>0.5</setPhase>
  </Moon>

  <Terrain name="ground">
    <setSize x="4000" y="4000"/>
    <setResolution>160</setResolution>
    <setFlat>true</setFlat>
    <setLighting>true</setLighting>
    <setTexture name="grass" repeat="9"/>
  </Terrain>
  <!-- Asphalt with lane markings across the 12 m, a dash every 12 m. -->
  <Box name="street">
    <setCenter x="0" y="1380" z="0.02"/>
    <setSize x="12" y="2900" z="0.04"/>
    <setColor r="1" g="1" b="1" a="1"/>
    <setLighting>true</setLighting>
    <setTexture name="road" repeat="12" across="true"/>
  </Box>

  <!-- What every lobe carries (one node under many parents), in the lobe's
       own frame: pointing down, its x is the world's x and its z the
       world's y. The lamp head glows (self-lit); the arm reaches back to
       the post, west or east. -->
  <Box name="lamp_head">
    <setCenter x="0" y="0" z="0"/>
    <setSize x="0.8" y="0.12" z="0.35"/>
    <setColor r="1" g="0.72" b="0.35" a="1"/>
    <setSelfLit>true</setSelfLit>
    <setLighting>false</setLighting>
    <setIsectMask>0</setIsectMask>
  </Box>
  <Box name="arm_west">
    <setCenter x="-1.5" y="-0.1" z="0"/>
    <setSize x="3" y="0.08" z="0.08"/>
    <setColor r="0.3" g="0.3" b="0.32" a="1"/>
    <setIsectMask>0</setIsectMask>
  </Box>
  <Box name="arm_east">
    <setCenter x="1.5" y="-0.1" z="0"/>
    <setSize x="3" y="0.08" z="0.08"/>
    <setColor r="0.3" g="0.3" b="0.32" a="1"/>
    <setIsectMask>0</setIsectMask>
  </Box>
"""

LAMP = """  <LightLobe name="{name}">
    <setTranslate x="{x:.1f}" y="{y:.1f}" z="{z:.0f}"/>
    <setRotate h="0" p="-90" r="0"/>
    <setSpreadAngle>120</setSpreadAngle>
    <setFadeRange>25</setFadeRange>
    <setBrightness>0.6</setBrightness>
    <setColor r="1" g="0.6" b="0.22"/>
    <setIesFile>ies/street_lamp.ies</setIesFile>
    <addChild>lamp_head</addChild>
    <addChild>{arm}</addChild>
  </LightLobe>
"""

POST = """  <Box name="{name}">
    <setCenter x="{x:.1f}" y="{y:.1f}" z="{z:.0f}"/>
    <setSize x="0.15" y="0.15" z="{h:.0f}"/>
    <setColor r="0.3" g="0.3" b="0.32" a="1"/>
    <setIsectMask>0</setIsectMask>
  </Box>
"""

FOOTER = """
  <LightLobeControl name="control">
    <setRenderQuality>RENDER_QUALITY_BEST</setRenderQuality>
  </LightLobeControl>
</config>
"""


def lamps():
    for side, first, sign, arm in (("w", FIRST_WEST, -1.0, "arm_west"), ("e", FIRST_EAST, 1.0, "arm_east")):
        for i in range(LAMPS_PER_SIDE):
            yield "%s%03d" % (side, i), first + SPACING * i, sign, arm


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    output = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "examples", "lamp_street.xml")
    parts = [HEADER, "\n  <Scene name=\"world\">\n    <addChild>ground</addChild>\n    <addChild>street</addChild>\n"]
    for suffix, _, _, _ in lamps():
        parts.append("    <addChild>lamp_%s</addChild>\n    <addChild>post_%s</addChild>\n" % (suffix, suffix))
    parts.append("  </Scene>\n\n")
    for suffix, y, sign, arm in lamps():
        parts.append(LAMP.format(name="lamp_" + suffix, x=sign * LAMP_X, y=y, z=HEIGHT, arm=arm))
    parts.append("\n")
    for suffix, y, sign, _ in lamps():
        parts.append(POST.format(name="post_" + suffix, x=sign * POST_X, y=y, z=HEIGHT / 2, h=HEIGHT))
    parts.append(FOOTER)
    with open(output, "w") as out:
        out.write("".join(parts))


if __name__ == "__main__":
    main()
