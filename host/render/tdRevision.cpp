#include "host/render/Implementation/tdRevision.h"

#include <atomic>

#include "host/render/Implementation/tdGL.h"

namespace tdImpl {

std::uint32_t nextRevision() {
    // Starts at 1: 0 stands for "never applied" in the draw context.
    static std::atomic<std::uint32_t> s_next{1};
    return s_next.fetch_add(1, std::memory_order_relaxed);
}

GLenum blendFactorToGL(int code) {
    static const GLenum factors[10] = {GL_ZERO,      GL_ONE,
                                       GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR,
                                       GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
                                       GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR,
                                       GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA};
    return code >= 0 && code < 10 ? factors[code] : GL_ONE;
}

GLenum depthFunctionToGL(int code) {
    static const GLenum functions[8] = {GL_NEVER,   GL_LESS,     GL_EQUAL,  GL_LEQUAL,
                                        GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return code >= 0 && code < 8 ? functions[code] : GL_LEQUAL;
}

GLint wrapToGL(int code) {
    switch (code) {
        case 2:
            return GL_CLAMP;
        case 3:
            return GL_CLAMP_TO_EDGE;
        default:
            return GL_REPEAT;
    }
}

}  // namespace tdImpl
