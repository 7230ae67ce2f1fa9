#pragma once

#include <cstddef>

#include "host/render/tdRenderElements.h"

class tbClassType;
class tdDrawContext;
class tdState;
class tgCullRecordFactory;

// What the cull stage files into a channel's bins for the draw stage: a flags
// word, a decal level, an opacity, a render state and a model-view, and the
// factory that made the record and takes it back.
//
// Flags: 0x1 the model-view differs from the previous record's, 0x2 the
// state differs (both computed by the bin's cull-phase pass), 0x8 normals
// need renormalising, 0x10 invert the sample coverage, 0x40 draw again after
// the light map (self-lit geometry).
//
// Records are allocated with tbAllocRaw blocks (class-level new and delete)
// and reused through their factory's pool; the host recycles each record of a
// channel exactly once, after the channel's draw.
class tgCullRecord {
public:
    enum Flag : unsigned int {
        FLAG_MODEL_VIEW_CHANGED = 0x1,
        FLAG_STATE_CHANGED = 0x2,
        FLAG_NORMALIZE = 0x8,
        FLAG_INVERT_COVERAGE = 0x10,
        FLAG_SELF_LIT = 0x40
    };

    tgCullRecord();
    tgCullRecord(const tgCullRecord& other);
    tgCullRecord& operator=(const tgCullRecord& other);

    // Cull-thread work of the record, run by the bin's cull-phase pass (nothing by default).
    virtual void processCull();
    // Draws the record in the channel's context (nothing by default). Draw thread.
    virtual void processDraw(tdDrawContext* context);
    // Hands the record back to its owner factory (a record without one is deleted).
    virtual void recycle();
    virtual ~tgCullRecord();
    virtual tbClassType* getClassType() const;
    virtual bool isOfClassType(const tbClassType* type) const;
    virtual bool isExactClassType(const tbClassType* type) const;
    static tbClassType* getStaticClassType();

    // Raw-block allocation (tbAllocRaw); null when no memory is left.
    static void* operator new(std::size_t size) noexcept;
    static void* operator new(std::size_t size, void* place) noexcept {
        (void)size;
        return place;
    }
    static void operator delete(void* pointer, std::size_t size) noexcept;
    static void operator delete(void*, void*) noexcept {}

    unsigned int getFlags() const { return m_flags; }
    void setFlags(unsigned int flags) { m_flags = flags; }
    int getDecalLevel() const { return m_decalLevel; }
    void setDecalLevel(int level) { m_decalLevel = level; }
    float getOpacity() const { return m_opacity; }
    void setOpacity(float opacity) { m_opacity = opacity; }
    // The render state (a plain pointer: the state outlives the frame).
    tdState* getState() const { return m_state; }
    void setState(tdState* state) { m_state = state; }
    tdTransform::ElementModelView& getModelView() { return m_modelView; }
    const tdTransform::ElementModelView& getModelView() const { return m_modelView; }
    tgCullRecordFactory* getOwnerFactory() const { return m_ownerFactory; }
    void setOwnerFactory(tgCullRecordFactory* factory) { m_ownerFactory = factory; }

    // What the host itself reads of every record after the cull (the bins'
    // cull-phase pass, recycling: the virtual table, the mark, the factory)
    // lies in the record's first cache line, before the model-view.
protected:
    unsigned int m_flags = 0;
    int m_decalLevel = 0;
    float m_opacity = 1.0f;

private:
    friend class tgChannel;
    // Recycling pass that last saw the record (so that a record filed into
    // two bins is recycled once).
    unsigned int m_recycleMark = 0;

protected:
    tdState* m_state = nullptr;
    tgCullRecordFactory* m_ownerFactory = nullptr;
    tdTransform::ElementModelView m_modelView;
};
