#pragma once

class tcConfigParser;

// Configuration bindings of the host's own classes, so that a whole scene
// (windows, channels, observers, scenes, transforms, terrain, boxes,
// environments with their sun, moon and cloud layers, motion strategies, the
// DIS exercise) can be declared in a file. Element names are the class names
// without their prefix: Window, Channel, Observer, Scene, Transform, Terrain,
// Box, Environment, Sun, Moon, CloudLayer, PathStrategy, TetherStrategy,
// DisExercise.
//
// Nothing here opens a window or touches OpenGL: the application opens the
// windows a file declared.
class tcHostBindings {
public:
    // Registers every binding with the configuration parser. The parser does
    // this itself on first use; calling it again registers the same bindings
    // again (replacing any a caller changed). Returns 1, or -32767 when a
    // registration was refused.
    static int registerAll();
    // The same for a given parser (the parser's own first use).
    static int registerWith(tcConfigParser* parser);
};
