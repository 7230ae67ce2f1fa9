#pragma once

// OpenGL for the render layer's own sources. The entry points beyond 1.1
// (glActiveTexture, glSampleCoverage, glGenerateMipmap...) are called
// directly: the GL dispatch library exports them and routes them to the
// current context.

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>

namespace tdImpl {

// Host blend factor code (0..9) to OpenGL; unknown codes give GL_ONE.
GLenum blendFactorToGL(int code);
// Host depth function code (0..7) to OpenGL; unknown codes give GL_LEQUAL.
GLenum depthFunctionToGL(int code);
// Host wrap code (1 repeat, 2 clamp, 3 clamp to edge); unknown gives GL_REPEAT.
GLint wrapToGL(int code);

// glEnable or glDisable.
inline void setEnabled(GLenum capability, bool on) {
    if (on)
        glEnable(capability);
    else
        glDisable(capability);
}

}  // namespace tdImpl
