#pragma once

#include <atomic>
#include <cstdint>

#include "host/base/tbLock.h"
#include "host/base/tbMemBase.h"
#include "host/render/tdElement.h"

class tdDrawContext;

// A 2D texture: one image level taken over from a reference-counted block
// (tbAllocRef), its dimensions, wrap, filter and format. The OpenGL texture is
// made, or its image uploaded again, the first time it is bound after a change.
// Host codes: wrap 1 repeat, 2 clamp, 3 clamp to edge; filter 1 nearest,
// 2 linear (second argument of setMinFilter: 0 no mipmaps); format 5 RGB,
// 6 RGBA, 1 luminance; type 2 unsigned byte.
class tdTexture : public tbMemBase {
public:
    enum Wrap { WRAP_NONE = 0, WRAP_REPEAT = 1, WRAP_CLAMP = 2, WRAP_CLAMP_TO_EDGE = 3 };
    enum Filter { FILTER_NONE = 0, FILTER_NEAREST = 1, FILTER_LINEAR = 2 };
    enum Format { FORMAT_LUMINANCE = 1, FORMAT_RGB = 5, FORMAT_RGBA = 6 };
    enum Type { TYPE_UNSIGNED_BYTE = 2 };

    tdTexture();
    // A new tdTexture, held by whoever keeps it (every class is made with create()).
    static tdTexture* create();

    // Wrap modes for s, t, r and q (0 leaves that coordinate's mode unchanged).
    void setWrap(int s, int t, int r, int q);
    void getWrap(int* s, int* t) const;
    // Minifying filter and mipmap mode (0: no mipmaps).
    void setMinFilter(int filter, int mipmap);
    void setMagFilter(int filter);
    int getMinFilter() const { return m_minFilter; }
    int getMinMipmap() const { return m_minMipmap; }
    int getMagFilter() const { return m_magFilter; }
    void setFormat(int format, int type);
    int getFormat() const { return m_format; }
    int getType() const { return m_type; }
    // Takes over a counted block as the image of a level (only level 0 is
    // kept): references the new block and releases the old one.
    void setImageLevel(int level, void* bits);
    // The image block of a level, or null.
    void* getImageLevel(int level) const;
    // Width, height, depth and border (depth and border are kept at 0).
    void setDimensions(int width, int height, int depth, int border);
    int getWidth() const { return m_width; }
    int getHeight() const { return m_height; }
    // Bytes per texel of the format.
    int getBytesPerTexel() const;

    // Copies a width x height block of the current frame buffer at (x, y)
    // into the level at (dstX, dstY), inside the graphics system. The texture
    // is made first if needed. The flag is kept for callers that pass it.
    // Draw thread only, with the window's context current.
    void subloadLevel(tdDrawContext* context, int level, int x, int y, int dstX, int dstY, int width, int height,
                      bool flag);

    // Binds the texture to the active texture unit, making or updating the
    // OpenGL texture when it changed. Draw thread only.
    void bind();
    // The OpenGL name (0 before the first bind on that pipe).
    // The OpenGL name on the pipe of the calling thread's context (pipe 0
    // without one): each pipe has a name of its own.
    unsigned int getGLName() const;
    // Changes with every change of settings or image (to a value no other
    // resource has had).
    std::uint32_t getRevision() const { return m_revision.load(std::memory_order_acquire); }

    // Binding of textures per unit (eight units): on/off and texture. The
    // element holds plain pointers: a state that holds the element keeps its
    // textures alive.
    class Element : public tdElement {
    public:
        static constexpr int Id = TD_ELEMENT_TEXTURE;
        static constexpr int NUM_UNITS = 8;
        int getId() const override { return Id; }
        bool operator==(const Element& o) const;
        // True when OpenGL holds these values (applied: what it was given last)
        // and every resource is at the revision it was applied with.
        bool isApplied(const Element& applied, const tdElementApply& gl) const {
            for (int unit = 0; unit < NUM_UNITS; ++unit)
                if (!isUnitApplied(unit, applied, gl)) return false;
            return true;
        }
        // The same for one unit (on with no texture draws untextured, like off).
        bool isUnitApplied(int unit, const Element& applied, const tdElementApply& gl) const {
            const tdTexture* bound = on[unit] ? texture[unit] : nullptr;
            return on[unit] == applied.on[unit] && texture[unit] == applied.texture[unit] &&
                   gl.getAppliedRevision(unit) == (bound ? bound->getRevision() : 0);
        }
        // Applies the values to OpenGL over what it holds (applied, which the
        // draw context then updates); true when OpenGL was called. Draw
        // thread, through the draw context.
        bool apply(const Element& applied, tdElementApply& gl) const;
        bool on[NUM_UNITS] = {false, false, false, false, false, false, false, false};
        static constexpr int NUM_RESOURCES = NUM_UNITS;
        // The resources the element names (for the state that holds it, which
        // keeps them alive).
        const tbMemBase* getResource(int unit) const { return texture[unit]; }
        tdTexture* texture[NUM_UNITS] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    };

protected:
    ~tdTexture() override;

private:
    void touch();
    // Makes the OpenGL texture if needed and uploads the image when the
    // revision changed; leaves the texture bound to the active unit.
    void update();

    int m_wrapS = WRAP_REPEAT, m_wrapT = WRAP_REPEAT;
    int m_minFilter = FILTER_LINEAR, m_minMipmap = 0, m_magFilter = FILTER_LINEAR;
    int m_format = FORMAT_RGB, m_type = TYPE_UNSIGNED_BYTE;
    int m_width = 0, m_height = 0;
    void* m_image = nullptr;
    // The name and the revision uploaded, per pipe (tdGLContext::MAX_PIPES).
    struct PipeName {
        std::atomic<unsigned int> name{0};
        std::atomic<std::uint32_t> uploadedRevision{0};
    };
    static constexpr int NUM_PIPES = 2;
    PipeName m_pipes[NUM_PIPES];
    std::atomic<std::uint32_t> m_revision;
    // Serialises uploads when two draw threads bind a changed texture, and
    // guards the settings and the image, which the application thread may
    // change while a draw thread uploads.
    tbLock m_uploadLock;
};
