#pragma once

#include "host/app/taModule.h"
#include "module/taLightLobeExport.h"

// The light-lobe module as the host sees it. The entry function
// talightlobeInitialize makes it once; its hooks register the light map, the
// lobe and the control classes, prepare and configure the light map, and shut
// the classes down again.
class TALIGHTLOBE_EXPORT taLightLobeModule : public taModule {
public:
    taLightLobeModule();

    // Registers the light map, lobe and control classes (once per shutdown);
    // returns 1 or -32767. Does nothing while configured.
    int initialize(int argc, char** argv) override;
    // Gets the light map an intersection service and hands it every lobe's intersectors.
    void preConfigure() override;
    // Configures the light map once (idempotent).
    void configure() override;
    bool isConfigured() const override;
    // Ends the light map's per-frame updates (idempotent).
    void unconfigure() override;
    void onFirstFrame() override;
    void onLastFrame() override;
    // Shuts the control, lobe and light-map classes down, in that order.
    void shutdown() override;

    // The module's views: "lightmap", each channel's light-map texture as
    // the last creation pass left it (null for a channel the map did not
    // build in the last frame), and "footprints", the 4 x 4 footprint grid
    // of every enabled lobe (none while the light map is off). Nothing while
    // the classes are shut down. Application thread, between frames.
    bool hasView(const char* view) const override;
    tdTexture* getViewTexture(const char* view, const tgChannel* channel) override;
    bool getViewLines(const char* view, std::vector<ViewLines>* lines) override;

    static tbClassType* getStaticClassType();
    tbClassType* getClassType() const override;
    bool isOfClassType(const tbClassType* type) const override;
    bool isExactClassType(const tbClassType* type) const override;

    static unsigned int size();
    static bool empty();
    static taLightLobeModule* find(const char* name);
    static taLightLobeModule* find(const char* name, int index);
    static tbBase::ConstIteratorInstanceAdaptor<taLightLobeModule> begin();
    static tbBase::ConstIteratorInstanceAdaptor<taLightLobeModule> end();

    // Always null: only the entry function makes the module.
    static taLightLobeModule* create();
    // Creates the module's class type; must run inside a class session.
    static int initializeClass();
    static int shutdownClass();

    // The class-session name used by the entry function and initialize.
    static const char* getClassSessionName();

protected:
    ~taLightLobeModule() override;

private:
    bool m_configured;
    static tbClassType* s_classType;
};

// The module's entry point, looked up by the host under this plain name.
// Returns the one module object (the same one on every call), or null when the
// module cannot be set up. The caller receives no reference.
extern "C" TALIGHTLOBE_EXPORT taLightLobeModule* talightlobeInitialize();
