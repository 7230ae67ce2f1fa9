#pragma once

#include "host/base/tbMatrix.h"
#include "host/scene/tgNode.h"

// A node that places its children with an affine matrix (row-vector
// convention: a child point p is at p M in the parent's frame). A static
// transform promises not to move; clones follow the matrix through
// UPDATE_TRANSFORM_MATRIX.
class tgTransform : public tgNode {
public:
    explicit tgTransform(tgThreadBuffer* buffer);
    // A new tgTransform, held by whoever keeps it (every class is made with create()).
    static tgTransform* create();

    static tbClassType* getStaticClassType();
    tbClassType* getClassType() const override;
    int getNodeId() const override;
    static int getStaticNodeId();

    // Sets the matrix (clones follow).
    virtual void setMatrixAffine(const tbMatrix<double>& matrix);
    const tbMatrix<double>& getMatrixAffine() const { return m_matrix; }
    // Marks the transform as not moving (clones follow).
    virtual void setStaticEnable(bool enable);
    bool getStaticEnable() const { return m_static; }

    const tbMatrix<double>* getCullMatrix() const override { return &m_matrix; }
    tgNode* makeCopy(const tgu::Options& options) const override;
    bool compare(const tgNode* node, const tgu::Options& options) const override;

protected:
    tgTransform(tgNode** clones, int index, tgThreadBuffer* buffer);
    ~tgTransform() override;

    tgNode* createClone(int index, tgThreadBuffer* buffer) const override;
    void syncWithMasterClone(int id, tgNode** nodes) override;
    tgBoundingSphere computeBounds() const override;

    // Copies the tgTransform level: static off, the matrix, then the source's static flag.
    int copyTransformLevel(const tgTransform* source, const tgu::Options& options);
    // Static flags and matrices equal.
    bool compareTransformLevel(const tgTransform* other, const tgu::Options& options) const;

    tbMatrix<double> m_matrix;
    bool m_static = false;
};
