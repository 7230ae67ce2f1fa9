#pragma once

#include "host/base/tbMatrix.h"
#include "host/scene/tgNode.h"

// A node that places its children with an affine matrix.
class tgTransform : public tgNode {
public:
    explicit tgTransform(tgThreadBuffer* buffer);

    static tbClassType* getStaticClassType();
    tbClassType* getClassType() const override;

    void setStaticEnable(bool enable) { m_static = enable; }
    bool getStaticEnable() const { return m_static; }

protected:
    tgTransform(tgNode** clones, int index, tgThreadBuffer* buffer);
    ~tgTransform() override;

    tbMatrix<double> m_matrix;
    bool m_static = false;
};
