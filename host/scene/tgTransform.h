#pragma once

#include "host/base/tbMatrix.h"
#include "host/scene/tgNode.h"

// A node that places its children with an affine matrix (row-vector
// convention: a child point p is at p M in the parent's frame). A static
// transform promises not to move.
class tgTransform : public tgNode {
public:
    explicit tgTransform(tgThreadBuffer* buffer);

    static tbClassType* getStaticClassType();
    tbClassType* getClassType() const override;

    virtual void setMatrixAffine(const tbMatrix<double>& matrix);
    const tbMatrix<double>& getMatrixAffine() const { return m_matrix; }
    virtual void setStaticEnable(bool enable);
    bool getStaticEnable() const { return m_static; }

    const tgBoundingSphere& getBounds() const override;
    tgNode* makeCopy(const tgu::Options& options) const override;
    bool compare(const tgNode* node, const tgu::Options& options) const override;

protected:
    tgTransform(tgNode** clones, int index, tgThreadBuffer* buffer);
    ~tgTransform() override;

    tgNode* createClone(int index, tgThreadBuffer* buffer) const override;
    void syncWithMasterClone(int id, tgNode** nodes) override;
    int copyTransform(const tgTransform* source, const tgu::Options& options);
    bool compareTransform(const tgTransform* other, const tgu::Options& options) const;

    tbMatrix<double> m_matrix;
    bool m_static = false;
};
