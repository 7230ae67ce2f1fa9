#pragma once

#include "host/base/tbBase.h"

class taEnv;

// Base of an environment's effects (sun, moon, cloud layers). An effect
// belongs to at most one environment at a time; the environment keeps a
// reference to it and tells it who its environment is.
//
// Application thread, except where a derived class says otherwise.
class taEnvFx : public tbBase {
public:
    static tbClassType* getStaticClassType();
    tbClassType* getClassType() const override;
    // Every live effect of any kind, in order of creation (the list of the
    // "taEnvFx" class type, so that configurations can refer to effects made
    // in code by name).
    static tbBase::ConstIteratorInstanceAdaptor<taEnvFx> begin();
    static tbBase::ConstIteratorInstanceAdaptor<taEnvFx> end();

    // The environment that holds this effect, or null (plain pointer: the
    // environment holds the effect, not the other way round).
    taEnv* getEnv() const { return m_env; }

protected:
    taEnvFx();
    ~taEnvFx() override;

    // Called after the effect joined (env) or left (null) an environment.
    virtual void onEnvChanged() {}

private:
    // Only the environment sets the back-pointer, in addEffect/removeEffect.
    friend class taEnv;
    void setEnv(taEnv* env) {
        m_env = env;
        onEnvChanged();
    }

    taEnv* m_env = nullptr;
};
