#pragma once

#include <vector>

#include "host/base/tbMemBase.h"
#include "host/scene/tgNode.h"

class tdState;

// A node that draws something with render states: state 0 is its main state
// (cloud layers and geometry derive from it). The node keeps a reference on
// each state; clones share the states (render resources, not graph data).
class tgGeometryBase : public tgNode {
public:
    explicit tgGeometryBase(tgThreadBuffer* buffer);

    static tbClassType* getStaticClassType();
    tbClassType* getClassType() const override;

    // The state at index, or null.
    tdState* getState(int index) const;
    // Sets the state at index (the list grows as needed; null clears it).
    virtual void setState(int index, tdState* state);
    int getNumStates() const { return int(m_states.size()); }

protected:
    tgGeometryBase(tgNode** clones, int index, tgThreadBuffer* buffer);
    ~tgGeometryBase() override;
    void syncWithMasterClone(int id, tgNode** nodes) override;

    std::vector<tbRefPtr<tdState>> m_states;
};
