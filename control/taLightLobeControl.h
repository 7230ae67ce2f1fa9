#pragma once

#include "host/base/tbBase.h"
#include "module/taLightLobeExport.h"

// The application's switchboard for all lobes together. It keeps no settings
// of its own: every operation reads or writes the light map.
class TALIGHTLOBE_EXPORT taLightLobeControl : public tbBase {
public:
    enum RenderQuality { RENDER_QUALITY_GOOD = 1, RENDER_QUALITY_BETTER = 2, RENDER_QUALITY_BEST = 3 };

    // The singleton, made on first use.
    static taLightLobeControl* instance();
    // Same as instance(); the class type's creation function.
    static taLightLobeControl* create();

    static tbClassType* getStaticClassType();
    tbClassType* getClassType() const override;
    bool isOfClassType(const tbClassType* type) const override;
    bool isExactClassType(const tbClassType* type) const override;

    static unsigned int size();
    static int getNum();
    static bool empty();
    static taLightLobeControl* find(const char* name);
    static taLightLobeControl* find(const char* name, int index);
    static taLightLobeControl* get(int index);
    static tbBase::ConstIteratorInstanceAdaptor<taLightLobeControl> begin();
    static tbBase::ConstIteratorInstanceAdaptor<taLightLobeControl> end();

    static int initializeClass();
    static int shutdownClass();

protected:
    ~taLightLobeControl() override;

private:
    taLightLobeControl();

    static tbClassType* s_classType;
    static tbRefPtr<taLightLobeControl> s_instance;
};
