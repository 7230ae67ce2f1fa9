#pragma once

#include <vector>

#include "host/base/tbMemBase.h"
#include "host/render/tdElementSet.h"

class tdState;
class tdDrawContext;
class tgCullRecord;

// Hooks a debugger or profiler can attach to a draw context.
class tdDebug {
public:
    virtual ~tdDebug() = default;
    // Called before a record of a bin is drawn.
    virtual void onRecord(tdDrawContext* context, const tgCullRecord* record) = 0;
};

// The render state of one OpenGL context: the current value of every element
// kind, applied to OpenGL when it changes, with a stack to save and restore.
// Draw thread only, with the context current.
//
// Defaults (what reset restores): identity model-view, projection and texture
// matrix; depth test on with less-or-equal; depth writes on; blending,
// lighting, textures, texture blend, coordinate generation, fog, decal,
// normalize and multisample off.
class tdDrawContext {
public:
    tdDrawContext();
    ~tdDrawContext();
    tdDrawContext(const tdDrawContext&) = delete;
    tdDrawContext& operator=(const tdDrawContext&) = delete;

    // Makes the element's values current for its kind (id) and applies them to
    // OpenGL; with force false the OpenGL calls are skipped when the values
    // (and, for resource elements, the resource's revision) equal the current
    // ones. A null element sets the kind's default.
    void setElement(int id, const tdElement* element, bool force);
    // The current value of a kind.
    const tdElement* getElement(int id) const;

    // Saves every element. With reset true every element returns to its
    // default and is applied. keep is accepted for callers that pass it: the
    // saved values are always kept.
    void pushElements(bool reset, bool keep);
    // Restores what the matching pushElements saved, applying to OpenGL; force
    // true applies every kind, false only those that differ.
    void popElements(bool force);
    // The same for one kind.
    void pushElement(int id, bool reset, bool keep);
    void popElement(int id, bool force);

    // Makes a state's elements current; kinds the state does not hold fall
    // back to the inherit state, then to the defaults. Null means no state.
    void setState(const tdState* state);
    // The channel-wide defaults (such as the scene fog); may be null.
    tdState* getInheritState() const { return m_inheritState; }
    void setInheritState(tdState* state);

    tdDebug* getDebug() const { return m_debug; }
    void setDebug(tdDebug* debug) { m_debug = debug; }

    // Forgets what OpenGL holds and applies every current value again (after
    // foreign code touched OpenGL state, or on a new context).
    void resync();
    // Number of OpenGL state changes made so far (for tests and profiling).
    unsigned long getApplyCount() const { return m_applyCount; }

private:
    void apply(int id, const tdElementSet& values, bool force);

    tdElementSet m_current;
    tdElementSet m_applied;
    bool m_appliedValid[TD_ELEMENT_COUNT];
    std::uint32_t m_appliedRevision[TD_ELEMENT_COUNT][tdTexture::Element::NUM_UNITS];
    std::vector<tdElementSet> m_stack;
    struct SingleSave {
        int id;
        tdElementSet values;
    };
    std::vector<SingleSave> m_singleStack;
    tdState* m_inheritState = nullptr;
    tdDebug* m_debug = nullptr;
    unsigned long m_applyCount = 0;
};
