#pragma once

#include <memory>
#include <vector>

#include "host/base/tbBase.h"
#include "host/base/tbMatrix.h"
#include "host/base/tbPlane.h"
#include "host/render/tdRenderElements.h"
#include "host/scene/tgTraversalCull.h"

class tdDrawContext;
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
class tgChannel : public tbBase {
public:
    // Called by draw() after the viewport, projection and inherit state are
    // set and before the first bin: the application layer sets its per-channel
    // draw state there (the sun or moon as GL_LIGHT0). Draw thread.
    using DrawSetupHook = void (*)(const tgChannel* channel, tdDrawContext* context, void* user);

    tgChannel();
    // A new tgChannel, held by whoever keeps it (every class is made with create()).
    static tgChannel* create();

    // Installs the draw-setup hook of every channel (null: none). Set it
    // between frames.
    static void setDrawSetupHook(DrawSetupHook hook, void* user);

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
    double getNear() const { return m_near; }
    double getFar() const { return m_far; }
    // The projection (glFrustum's matrix) for the current draw area.
    void getProjection(tdTransform::ElementProjection* projection) const;

    // The eye's placement in the world (eye to world); a rigid matrix.
    void setViewMatrix(const tbMatrix<double>& eyeToWorld);
    // Places the eye at a position with (h, p, r) in degrees.
    void setView(const tbVec3<double>& position, const tbVec3<double>& hpr);
    const tbMatrix<double>& getViewMatrix() const { return m_view; }
    const tbMatrix<double>& getViewMatrixInverse() const { return m_viewInverse; }
    // (x, y, z) -> (x, z, -y).
    static const tbMatrix<double>& getEyeAxesMatrix();
    // The six frustum planes in world coordinates, normals pointing inwards
    // (left, right, bottom, top, near, far).
    void getWorldFrustumPlanes(tbPlane<double> planes[6]) const;

    void setClearColor(float r, float g, float b, float a);
    void getClearColor(float* r, float* g, float* b, float* a) const;
    // A skipped channel is neither culled nor drawn.
    void setSkip(bool skip) { m_skip = skip; }
    bool getSkip() const { return m_skip; }
    // 1: records with an opacity below 1 are drawn with sample coverage.
    void setMultisampleTransparency(int mode) { m_multisampleTransparency = mode; }
    int getMultisampleTransparency() const { return m_multisampleTransparency; }
    // Masks the traversal compares with the nodes' cull and render masks
    // (every bit by default, tgNode::CULL_MASK_ALL and RENDER_MASK_ALL; the
    // bits are the application's).
    void setCullMask(unsigned int mask) { m_cullMask = mask; }
    unsigned int getCullMask() const { return m_cullMask; }
    void setRenderMask(unsigned int mask) { m_renderMask = mask; }
    unsigned int getRenderMask() const { return m_renderMask; }

    // State 0: the channel-wide defaults (scene fog...); null for other indices.
    tdState* getState(int index) const;
    tgChannelBinMgr* getChannelBinMgr() const { return m_binMgr.get(); }

    // The scene the channel shows (a master root: it joins the culled graph).
    void setScene(tgNode* scene);
    tgNode* getScene() const { return m_scene; }
    tgWindow* getWindow() const { return m_window; }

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
    void runDrawProcessors(tdDrawContext* context, class tgChannelBin* bin);

    double m_area[4] = {0.0, 1.0, 0.0, 1.0};
    bool m_useFov = true;
    double m_fov[2] = {60.0, 0.0};
    double m_extents[4] = {-1.0, 1.0, -1.0, 1.0};
    double m_near = 1.0, m_far = 10000.0;
    tbMatrix<double> m_view;
    tbMatrix<double> m_viewInverse;
    float m_clearColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    bool m_skip = false;
    int m_multisampleTransparency = 0;
    unsigned int m_cullMask = 0xFFFFFFFFu;
    unsigned int m_renderMask = 0xFFFFFFFFu;
    tbRefPtr<tdState> m_state;
    std::unique_ptr<tgChannelBinMgr> m_binMgr;
    tgNode* m_scene = nullptr;
    tgWindow* m_window = nullptr;
    bool m_reportedNoScene = false;  // cull thread only
    tgTraversalCull m_traversal;
    std::vector<tgCullRecord*> m_recycleList;
};
