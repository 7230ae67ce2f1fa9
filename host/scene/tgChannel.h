#pragma once

#include <memory>
#include <vector>

#include "host/base/tbBase.h"
#include "host/base/tbMatrix.h"
#include "host/base/tbMemBase.h"
#include "host/base/tbPlane.h"
#include "host/render/tdRenderElements.h"
#include "host/scene/tgTraversalCull.h"

class tdDrawContext;
class tdFog;
class tdState;
class tgChannelBinMgr;
class tgCullRecord;
class tgNode;
class tgWindow;

// A view into the scene drawn into part of a window: the draw area as
// fractions of the window (left, right, bottom, top), a frustum (fields of
// view or near-plane extents) with near and far, the view (eye to world) with
// its inverse, a clear colour, a skip flag, a multisample-transparency
// setting, a state 0 (the channel-wide defaults the draw context inherits),
// the scene it shows and its bins.
//
// Eye axes: x right, y forward, z up; the eye-axes matrix carries them into
// OpenGL's (x right, y up, z backwards): (x, y, z) -> (x, z, -y). The
// model-view of a draw is world to eye followed by the eye-axes matrix.
//
// Set up on the application thread; cull() on the channel's cull thread,
// draw() and recycle() on its draw thread with the window's context current.
//
// Frames in flight: the frame loop copies the channel's settings, its state
// 0 (with a fog of its own), its window's extent and its scene's clone into
// a frame slot at each frame's sync point (captureFrame), and every slot has
// its own bins. On a thread in the cull or draw stage (tgThread::getStage)
// the getters, cull(), draw() and recycle() work on the slot of the frame
// that thread works on, so that the application thread can change the
// channel for the next frame meanwhile. Elsewhere (the application thread, a
// program that culls and draws by itself) they work on the channel's own
// settings and bins, as set.
class tgChannel : public tbBase {
public:
    // Called by draw() after the viewport, projection and inherit state are
    // set and before the first bin: the application layer sets its per-channel
    // draw state there (the sun or moon as GL_LIGHT0). Draw thread.
    using DrawSetupHook = void (*)(const tgChannel* channel, tdDrawContext* context, void* user);

    // What the application layer hands from a frame's sync point to that
    // frame's draw setup: a few values it computes on the application thread
    // (the environment's light), kept with the frame slot.
    struct FrameSetup {
        bool valid = false;
        float values[16] = {};
    };
    // Called by captureFrame on the application thread for every channel.
    using FrameCaptureHook = void (*)(const tgChannel* channel, FrameSetup* setup, void* user);

    // Frame slots a channel keeps at most (frames in flight).
    static constexpr int MAX_FRAME_SLOTS = 8;

    tgChannel();
    // A new tgChannel, held by whoever keeps it (every class is made with create()).
    static tgChannel* create();

    // Installs the draw-setup hook of every channel (null: none). Set it
    // between frames.
    static void setDrawSetupHook(DrawSetupHook hook, void* user);
    // Installs the capture hook of every channel (null: none). Set it between frames.
    static void setFrameCaptureHook(FrameCaptureHook hook, void* user);

    // Copies what the cull and draw stages of one frame read into frame slot
    // slot (1 to MAX_FRAME_SLOTS): the settings, state 0 with a copy of its
    // fog, the window and its extent, the scene's clone, the capture hook's
    // values. Application thread, at the sync point, while no stage works
    // on that slot.
    void captureFrame(int slot);
    // The capture hook's values for the frame the calling thread culls or
    // draws; null outside those stages.
    const FrameSetup* getFrameSetup() const;

    static tbClassType* getStaticClassType();
    tbClassType* getClassType() const override;
    // Instance iteration over every live channel.
    static unsigned int size();
    static tgChannel* get(int index);
    static tbBase::ConstIteratorInstanceAdaptor<tgChannel> begin();
    static tbBase::ConstIteratorInstanceAdaptor<tgChannel> end();

    // Draw area as fractions of the window, 0 to 1.
    void setDrawArea(double left, double right, double bottom, double top);
    void getDrawArea(double* left, double* right, double* bottom, double* top) const;
    // The draw area in window pixels (needs a window; 0 sizes without one).
    void getViewport(int* x, int* y, int* width, int* height) const;

    // Frustum by fields of view in degrees; a vertical field of 0 or less
    // follows the draw area's aspect.
    void setFieldOfView(double horizontal, double vertical);
    // Frustum by its extents on the near plane (eye x: left, right; eye z: bottom, top).
    void setFrustum(double left, double right, double bottom, double top);
    void getFrustum(double* left, double* right, double* bottom, double* top) const;
    void setNearFar(double nearPlane, double farPlane);
    double getNear() const { return settings().nearPlane; }
    double getFar() const { return settings().farPlane; }
    // The projection (glFrustum's matrix) for the current draw area.
    void getProjection(tdTransform::ElementProjection* projection) const;

    // The eye's placement in the world (eye to world); a rigid matrix.
    void setViewMatrix(const tbMatrix<double>& eyeToWorld);
    // Places the eye at a position with (h, p, r) in degrees.
    void setView(const tbVec3<double>& position, const tbVec3<double>& hpr);
    const tbMatrix<double>& getViewMatrix() const { return settings().view; }
    const tbMatrix<double>& getViewMatrixInverse() const { return settings().viewInverse; }
    // (x, y, z) -> (x, z, -y).
    static const tbMatrix<double>& getEyeAxesMatrix();
    // The six frustum planes in world coordinates, normals pointing inwards
    // (left, right, bottom, top, near, far).
    void getWorldFrustumPlanes(tbPlane<double> planes[6]) const;

    void setClearColor(float r, float g, float b, float a);
    void getClearColor(float* r, float* g, float* b, float* a) const;
    // A skipped channel is neither culled nor drawn.
    void setSkip(bool skip) { m_settings.skip = skip; }
    bool getSkip() const { return settings().skip; }
    // 1: records with an opacity below 1 are drawn with sample coverage.
    void setMultisampleTransparency(int mode) { m_settings.multisampleTransparency = mode; }
    int getMultisampleTransparency() const { return settings().multisampleTransparency; }
    // Masks the traversal compares with the nodes' cull and render masks
    // (every bit by default, tgNode::CULL_MASK_ALL and RENDER_MASK_ALL; the
    // bits are the application's).
    void setCullMask(unsigned int mask) { m_settings.cullMask = mask; }
    unsigned int getCullMask() const { return settings().cullMask; }
    void setRenderMask(unsigned int mask) { m_settings.renderMask = mask; }
    unsigned int getRenderMask() const { return settings().renderMask; }

    // State 0: the channel-wide defaults (scene fog...); null for other indices.
    // In the cull and draw stages: the frame's copy, whose fog is the frame's own.
    tdState* getState(int index) const;
    // The bins (in the cull and draw stages: those of the frame).
    tgChannelBinMgr* getChannelBinMgr() const;

    // The scene the channel shows (a master root: it joins the culled graph).
    void setScene(tgNode* scene);
    tgNode* getScene() const { return m_scene; }
    // The window the channel is drawn into (in the cull and draw stages: the
    // frame's, which the frame loop keeps alive for the frame).
    tgWindow* getWindow() const;

    // The channel's frame stages (the frame loop calls them).
    // Cull: traverses the scene's clone and runs the bins' cull-phase
    // processors in bin order. A channel culled without a scene is reported
    // at level 4 once (it shows only its clear colour), and again if it loses
    // a scene it was given later.
    void cull();
    // Draw: viewport, projection, bins below order 0, the clear of the draw
    // area, then the bins from order 0 up (empty ones too).
    void draw(tdDrawContext* context);
    // Recycles every record of the frame once and empties the bins.
    void recycle();
    // Nodes visited and pruned by the last cull.
    const tgTraversalCull& getTraversal() const { return m_traversal; }

protected:
    ~tgChannel() override;

private:
    friend class tgWindow;
    // What the application sets and the stages read.
    struct Settings {
        double area[4] = {0.0, 1.0, 0.0, 1.0};
        bool useFov = true;
        double fov[2] = {60.0, 0.0};
        double extents[4] = {-1.0, 1.0, -1.0, 1.0};
        double nearPlane = 1.0, farPlane = 10000.0;
        tbMatrix<double> view;
        tbMatrix<double> viewInverse;
        float clearColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        bool skip = false;
        int multisampleTransparency = 0;
        unsigned int cullMask = 0xFFFFFFFFu;
        unsigned int renderMask = 0xFFFFFFFFu;
    };
    // One frame's copy (see the class comment).
    struct FrameView;

    // The frame slot of the calling thread's stage, or null (own settings).
    FrameView* frameView() const;
    const Settings& settings() const;
    void runDrawProcessors(tdDrawContext* context, class tgChannelBin* bin);

    Settings m_settings;
    tbRefPtr<tdState> m_state;
    std::unique_ptr<tgChannelBinMgr> m_binMgr;
    tgNode* m_scene = nullptr;
    tgWindow* m_window = nullptr;
    bool m_reportedNoScene = false;  // cull thread only
    tgTraversalCull m_traversal;
    std::vector<tgCullRecord*> m_recycleList;
    // Slot s at index s - 1; each is made when first captured and written
    // only at sync points, so the stages of other slots read on meanwhile.
    std::unique_ptr<FrameView> m_frames[MAX_FRAME_SLOTS];
};
