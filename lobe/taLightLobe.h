#pragma once

#include "host/app/taTransform.h"
#include "module/taLightLobeExport.h"

// One beam of light carried by an object in the scene: a transform node that
// aims the beam along its local +y axis and lights the ground in front of it.
class TALIGHTLOBE_EXPORT taLightLobe : public taTransform {
public:
    enum Falloff { FALLOFF_LINEAR = 1, FALLOFF_SQUARED = 2, FALLOFF_CUBIC = 3 };

    explicit taLightLobe(tgThreadBuffer* buffer);

    // A new lobe with no thread buffer; null when allocation fails.
    static taLightLobe* create();

    int setEnable(bool enable);
    bool getEnable() const { return m_enable; }

    // Hands the lobe's intersectors to the light map's intersection service.
    void preConfigure();

    static tbClassType* getStaticClassType();
    tbClassType* getClassType() const override;
    bool isOfClassType(const tbClassType* type) const override;
    bool isExactClassType(const tbClassType* type) const override;
    int getNodeId() const override;
    static int getStaticNodeId();

    static unsigned int size();
    static int getNum();
    static bool empty();
    static taLightLobe* find(const char* name);
    static taLightLobe* find(const char* name, int index);
    static taLightLobe* get(int index);
    static tbBase::ConstIteratorInstanceAdaptor<taLightLobe> begin();
    static tbBase::ConstIteratorInstanceAdaptor<taLightLobe> end();

    // Registers the lobe's class type and node type; must run inside a class session.
    static int initializeClass();
    static int shutdownClass();

protected:
    ~taLightLobe() override;

private:
    bool m_enable;

    static tbClassType* s_classType;
    static int s_nodeId;
};
