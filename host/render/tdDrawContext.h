#pragma once

#include <vector>

#include "host/base/tbMemBase.h"
#include "host/render/tdElementSet.h"

class tdState;
class tdDrawContext;

// Hooks a debugger or profiler can attach to a draw context.
class tdDebug {
public:
    virtual ~tdDebug() = default;
    // Called by the layer that draws (the scene's bins) just before it draws
    // something with this state, once its elements are set in the context.
    virtual void onDraw(tdDrawContext* context, const tdState* state) = 0;
};

// The render state of one OpenGL context: the current value of every element
// kind, applied to OpenGL when it changes, with a stack to save and restore.
// Draw thread only, with the context current. The context never queries
// OpenGL: it remembers what it applied. Between calls it leaves texture unit
// 0 active and the model-view matrix mode selected; foreign code that changes
// OpenGL state the context drives must restore it or call resync().
//
// Defaults (what reset restores): identity model-view, projection and texture
// matrix; depth test on with less-or-equal; depth writes on; blending,
// lighting, textures, texture blend (modulate), coordinate generation, fog,
// decal, normalize and multisample off (the multisample switch is on in a
// multisampled window's context: setMultisampleDefault).
class tdDrawContext {
public:
    tdDrawContext();
    ~tdDrawContext();
    tdDrawContext(const tdDrawContext&) = delete;
    tdDrawContext& operator=(const tdDrawContext&) = delete;

    // Makes the element's values current for its kind (id) and applies them to
    // OpenGL; with force false the OpenGL calls are skipped when the values
    // (and, for resource elements, the resource's revision) equal the ones
    // OpenGL holds. A null element sets the kind's default. An element whose
    // kind is not id is refused with a warning.
    void setElement(int id, const tdElement* element, bool force);
    // The current value of a kind (null for an unknown id). The pointer keeps
    // the values of this moment across pushElements, until the matching
    // popElements (for up to 16 nested levels).
    const tdElement* getElement(int id) const;

    // Saves every element. With reset true every element returns to its
    // default and is applied. keep is accepted for callers that pass it: the
    // saved values are always kept.
    void pushElements(bool reset, bool keep);
    // Restores what the matching pushElements saved, applying to OpenGL; force
    // true applies every kind, false only those that differ from what OpenGL
    // holds. Without a matching push: a warning, nothing changes.
    void popElements(bool force);
    // The same for one kind. Saves of single kinds are kept per kind, apart
    // from pushElements: popElement(id) restores the latest pushElement(id),
    // whatever other kinds were pushed after it.
    void pushElement(int id, bool reset, bool keep);
    void popElement(int id, bool force);

    // Makes a state's elements current, lazily. The state kinds (blending,
    // lighting, textures, texture blend, depth test and writes, fog,
    // coordinate generation, texture matrix) that the state does not hold
    // fall back to the inherit state, then to the defaults. The per-draw kinds
    // (model-view, projection, decal, normalize, multisample) change only
    // when the state holds them. Null means no state.
    void setState(const tdState* state);
    // The channel-wide defaults (such as the scene fog); may be null. Plain
    // pointer: the caller keeps the state alive while it is set.
    tdState* getInheritState() const { return m_inheritState; }
    void setInheritState(tdState* state) { m_inheritState = state; }

    // The default of the multisample switch (GL_MULTISAMPLE): on for the
    // context of a window that draws several samples per pixel, so that its
    // edges are smoothed; sample coverage stays off by default. Also makes it
    // the current value of the base level; call it before drawing, then
    // resync().
    void setMultisampleDefault(bool on);
    bool getMultisampleDefault() const { return m_multisampleDefault; }

    tdDebug* getDebug() const { return m_debug; }
    void setDebug(tdDebug* debug) { m_debug = debug; }

    // Forgets what OpenGL holds and applies every current value again (after
    // foreign code touched OpenGL state, or on a new context).
    void resync();
    // Binds again, on texture unit 0, the texture the context applied there:
    // for code that bound a texture of its own (uploads, copies into a
    // texture) between draw context calls.
    void restoreTextureBinding();
    // Number of element kinds applied to OpenGL so far (one per kind and
    // call that issued OpenGL calls; for tests and profiling).
    unsigned long getApplyCount() const { return m_applyCount; }
    // Depth of pushElements nesting (0 when nothing is pushed).
    int getPushDepth() const { return int(m_levels.size()) - 1; }

private:
    friend class tdElementApply;

    tdElementSet& current() { return m_levels.back(); }
    const tdElementSet& current() const { return m_levels.back(); }
    // Applies the current value of a kind (the kind table's apply).
    void applyKind(int id, bool force);
    // Makes element (of kind id) current for its kind and applies it.
    void installKind(int id, const tdElement& element, bool force);
    void applyAll(bool force);
    void setActiveUnit(int unit);
    // Resets a kind of a set to this context's default.
    void resetKind(tdElementSet& set, int id) const;

    // Level 0 holds the values in force without any push; pushElements adds
    // a level, so the values saved stay where getElement's pointers point.
    std::vector<tdElementSet> m_levels;
    // What OpenGL holds, per kind, when m_appliedValid says it is known.
    tdElementSet m_applied;
    bool m_appliedValid[TD_ELEMENT_COUNT];
    std::uint32_t m_appliedRevision[TD_ELEMENT_COUNT][tdTexture::Element::NUM_UNITS];
    unsigned int m_boundTexture[tdTexture::Element::NUM_UNITS];
    int m_activeUnit = -1;
    struct SingleSave {
        int id;
        tdElementSet values;
    };
    std::vector<SingleSave> m_singleStack;
    tdState* m_inheritState = nullptr;
    tdDebug* m_debug = nullptr;
    unsigned long m_applyCount = 0;
    bool m_multisampleDefault = false;
};
