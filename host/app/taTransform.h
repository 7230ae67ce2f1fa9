#pragma once

#include "host/app/taPositionable.h"
#include "host/scene/tgTransform.h"

class taCoordConverter;

// A transform node that is also a positionable object of the application: its
// matrix is scale, then rotate (h, p, r), then translate, built from the
// state vector's position and orientation and its own scale.
class taTransform : public tgTransform, public taPositionable {
public:
    explicit taTransform(tgThreadBuffer* buffer);

    static tbClassType* getStaticClassType();
    tbClassType* getClassType() const override;
    int getNodeId() const override;
    static int getStaticNodeId();
    // A new transform with no thread buffer (the class type's creation function).
    static taTransform* create();

    // Placement setters. With relative true the values are added to the
    // current ones (scale: multiplied); false sets them.
    virtual void setTranslate(double x, double y, double z, bool relative);
    virtual void setRotate(double heading, double pitch, double roll, bool relative);
    virtual void setScale(double x, double y, double z, bool relative);
    const tbVec3<double>& getScale() const { return m_scale; }

    // Sets the matrix as given and takes translation, rotation and scale from it.
    void setMatrixAffine(const tbMatrix<double>& matrix) override;
    // A positionable's strategy (the transform does not move while static).
    void setStrategy(Strategy* strategy) override;

    // The converter the application expresses this placement with (counted reference).
    void setCoordConverter(taCoordConverter* converter);
    taCoordConverter* getCoordConverter() const { return m_coordConverter.get(); }

    tbMatrix<double> getWorldMatrix() const override;
    tbMemBase* getCountedObject() override { return this; }
    bool isMotionFrozen() const override { return getStaticEnable(); }

    tgNode* makeCopy(const tgu::Options& options) const override;
    bool compare(const tgNode* node, const tgu::Options& options) const override;

protected:
    taTransform(tgNode** clones, int index, tgThreadBuffer* buffer);
    ~taTransform() override;

    tgNode* createClone(int index, tgThreadBuffer* buffer) const override;
    void syncWithMasterClone(int id, tgNode** nodes) override;
    void onStateChanged() override;

    // Copies the four base levels (tgNode, tgTransform, taPositionable,
    // taTransform) in this order; the first result other than 1 is returned.
    int copyTransformLevels(const taTransform* source, const tgu::Options& options);
    // Compares the same four levels.
    bool compareTransformLevels(const taTransform* other, const tgu::Options& options) const;
    // The taTransform level alone: the coordinate converter.
    int copyTaTransformLevel(const taTransform* source, const tgu::Options& options);
    bool compareTaTransformLevel(const taTransform* other, const tgu::Options& options) const;

private:
    void rebuildMatrix();

    tbVec3<double> m_scale{1.0, 1.0, 1.0};
    tbRefPtr<taCoordConverter> m_coordConverter;
    bool m_keepMatrix = false;
};
