#pragma once

#include "host/base/tbBase.h"
#include "module/taLightLobeExport.h"

// The one object that turns the lobes into light on the screen: global lobe
// settings, one record per channel, the per-frame update and the passes.
class TALIGHTLOBE_EXPORT taLightMap : public tbBase {
public:
    // The singleton, made on first use.
    static taLightMap* instance();
    // Same as instance(); the class type's creation function.
    static taLightMap* create();

    void preConfigure();
    int configure();
    int unconfigure();
    bool isConfigured() const { return m_configured; }

    static tbClassType* getStaticClassType();
    tbClassType* getClassType() const override;
    bool isOfClassType(const tbClassType* type) const override;
    bool isExactClassType(const tbClassType* type) const override;

    static unsigned int size();
    static bool empty();
    static taLightMap* find(const char* name);
    static taLightMap* find(const char* name, int index);
    static tbBase::ConstIteratorInstanceAdaptor<taLightMap> begin();
    static tbBase::ConstIteratorInstanceAdaptor<taLightMap> end();

    static int initializeClass();
    static int shutdownClass();

protected:
    ~taLightMap() override;

private:
    taLightMap();

    bool m_configured;

    static tbClassType* s_classType;
    static tbRefPtr<taLightMap> s_instance;
};
