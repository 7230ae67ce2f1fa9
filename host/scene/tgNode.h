#pragma once

#include "host/base/tbBase.h"

class tgThreadBuffer;

// A scene-graph node. (Grows with the scene graph: masks, bounds, children,
// clones and traversals.)
class tgNode : public tbBase {
public:
    explicit tgNode(tgThreadBuffer* buffer);

    static tbClassType* getStaticClassType();
    tbClassType* getClassType() const override;
    static int getOptionIndex();

    // Node types: registerNode gives a class type its node id (1 and up);
    // unregisterNode forgets the type. Ids are never reused.
    static int registerNode(tbClassType* classType);
    static int unregisterNode(tbClassType* classType);
    static bool isRegisteredNode(const tbClassType* classType);
    virtual int getNodeId() const;
    static int getStaticNodeId();

    void setStaticBoundsEnable(bool enable, bool propagate);
    bool getStaticBoundsEnable() const { return m_staticBounds; }

    tgThreadBuffer* getThreadBuffer() const { return m_threadBuffer; }

protected:
    tgNode(tgNode** clones, int index, tgThreadBuffer* buffer);
    ~tgNode() override;

    tgThreadBuffer* m_threadBuffer = nullptr;
    bool m_staticBounds = false;
};
