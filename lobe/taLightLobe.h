#pragma once

#include <cstdint>

#include "host/app/taIsectorLOS.h"
#include "host/app/taTransform.h"
#include "host/base/tbMatrix.h"
#include "host/base/tbString.h"
#include "host/base/tbVec3.h"
#include "host/render/tdPhotometricData.h"
#include "host/render/tdRenderElements.h"
#include "host/render/tdTexture.h"
#include "host/render/tdTextureFactory.h"
#include "host/scene/tgCullRecord.h"
#include "host/scene/tgCullRecordFactory.h"
#include "module/taLightLobeExport.h"

class tgChannelBin;
class tgTraversalCull;
class tdDrawContext;

// One beam of light carried by an object in the scene: a transform node that
// aims the beam along its local +y axis (+x its right, +z its up) and lights
// the ground in front of it.
//
// Every frame the light map calls update(), which finds the ground with three
// intersectors and computes the footprint: 4 x 4 ground points with an
// intensity at each, and a texture matrix that projects the lobe's intensity
// texture onto them. During culling each enabled lobe files a CullRecord into
// its channel's light-map creation bin. Attributes are set and update() runs
// on the application thread; clones follow through thread-buffer updates.
class TALIGHTLOBE_EXPORT taLightLobe : public taTransform {
public:
    // Law of the generated intensity texture.
    enum Falloff { FALLOFF_LINEAR = 1, FALLOFF_SQUARED = 2, FALLOFF_CUBIC = 3 };

    // Thread-buffer update ids of the lobe.
    enum UpdateId {
        UPDATE_ENABLE = 13,
        UPDATE_VERTS = 14,
        UPDATE_INTENSITIES = 15,
        UPDATE_TEX_MAT = 16,
        UPDATE_ABS_POSITION = 17,
        UPDATE_COLOR = 18,
        UPDATE_PRIORITY = 19,
        // The intensity texture and the cull-record factory.
        UPDATE_TEXTURE = 20
    };

    // What the light map's lobe budget needs to judge a footprint without
    // projecting its vertices: a sphere that holds all 16 of them and, when
    // they all lie in the ground plane, the plane's unit normal and the
    // footprint's light (each cell's area, taken as the two triangles from its
    // first corner, times the mean intensity of its corners). Computed with
    // the footprint, so a lobe that stands still computes it once.
    struct FootprintBounds {
        tbVec3<double> center;
        double radius = -1.0;  // negative: no sphere (no footprint yet, or one not finite)
        float normal[3] = {0.0f, 0.0f, 0.0f};
        float light = 0.0f;
        float peak = 0.0f;    // the brightest vertex's intensity
        bool planar = false;  // every vertex in the plane of normal
    };

    // The per-channel draw record of one lobe: a snapshot of its footprint,
    // texture matrix and texture, drawn into the light map.
    class TALIGHTLOBE_EXPORT CullRecord : public tgCullRecord {
    public:
        CullRecord();
        CullRecord(const CullRecord& other);
        CullRecord& operator=(const CullRecord& other);
        ~CullRecord() override;

        // Draws the footprint as three triangle strips, each vertex in the
        // lobe's colour times its intensity times m_intensityScale, with the
        // record's texture matrix and texture. Draw thread only.
        void processDraw(tdDrawContext* context) override;
        // Lets go of the texture and hands the record back to its factory.
        void recycle() override;

        tdTransform::ElementTexture m_texMatElement;
        float m_vertIntensity[16];
        tbVec3<double> m_verts[16];
        tbVec3<double> m_position;
        tbVec3<double> m_orientation;
        tdTexture::Element m_textureElement;
        float m_intensityScale;
        float m_color[3];
        // The texture m_textureElement names, held until the record is
        // recycled: a texture the application replaces or releases while
        // the record's frame is in flight lives until it is drawn.
        tbRefPtr<tdTexture> m_heldTexture;
        // Which lobe filed the record, for the light map's budget: the
        // lobe's slot (small, reused after the lobe dies) and its serial
        // (never reused), and its priority.
        std::uint32_t m_budgetSlot;
        std::uint32_t m_budgetSerial;
        int m_priority;
    };

    using CullRecordFactory = tgCullRecordFactoryDerived<CullRecord, tgCullRecordPool<CullRecord>>;

    // A master lobe: registered, with three intersectors and the class's
    // cull-record factory.
    explicit taLightLobe(tgThreadBuffer* buffer);

    // A new lobe with no thread buffer; null when allocation fails.
    static taLightLobe* create();

    // Plain attributes: stored only, used by the next footprint.
    void setBrightness(float brightness) { m_brightness = brightness; }
    float getBrightness() const { return m_brightness; }
    // Full cone angle in degrees.
    void setSpreadAngle(float degrees) { m_spreadAngle = degrees; }
    float getSpreadAngle() const { return m_spreadAngle; }
    // Distance at which the light has faded to nothing; also the bounding radius.
    void setFadeRange(float range) { m_fadeRange = range; }
    float getFadeRange() const { return m_fadeRange; }
    // Colour of the light (linear, 1 1 1 is white, the default); each vertex
    // is drawn with its intensity times this colour. Clones follow.
    void setColor(float r, float g, float b);
    void getColor(float* r, float* g, float* b) const;
    // The colour as three values (red, green, blue).
    const float* getColorValues() const { return m_color; }
    // Decides between lobes that matter as much to a channel's eye when the
    // light map's lobe budget cannot draw them all: the higher priority is
    // drawn (default 0). Clones follow.
    void setPriority(int priority);
    int getPriority() const { return m_priority; }
    // The lobe's slot and serial in the light map's budget (see CullRecord).
    std::uint32_t getBudgetSlot() const { return m_budgetSlot; }
    std::uint32_t getBudgetSerial() const { return m_budgetSerial; }
    // Switches the lobe; clones follow. Returns 1.
    int setEnable(bool enable);
    bool getEnable() const { return m_enable; }

    // Intensity texture: generated from the falloff and size, or read from a
    // file. Once a file is set, falloff and size are stored but have no effect.
    void setFalloff(Falloff falloff);
    Falloff getFalloff() const { return m_falloff; }
    void setTextureSize(unsigned int size);
    unsigned int getTextureSize() const { return m_textureSize; }
    // Reads the texture from a file; 1 on success (or for a null or empty
    // name, which changes nothing), -32767 when the file cannot be read.
    int setTextureFile(const char* file);
    const char* getTextureFile() const { return m_textureFile.c_str(); }
    // Builds the texture from the candela distribution of an IESNA LM-63
    // photometric file, seen through the lobe's cone (its spread angle stays
    // the lobe's own; the texture follows the texture size and is remade when
    // the spread angle changes). 1 on success (or for a null or empty name,
    // which changes nothing); -32767 when the file cannot be used, with one
    // level-5 message naming the file and line, the texture left as it was.
    // A successful call replaces a texture file, and setTextureFile an IES file.
    int setIesFile(const char* file);
    // The IES file in use, empty when none.
    const char* getIesFile() const { return m_iesFile.c_str(); }
    // The distribution read from the IES file in use (null when none).
    const tdPhotometricData* getPhotometricData() const { return m_iesData.get(); }
    // Writes the RGB image (size x size x 3 bytes, grey) of a photometric
    // file's candela seen through a lobe of spreadAngle, texel by texel along
    // the direction the texture matrix projects onto its centre: 255 at the
    // file's peak, the outermost ring black. Writes nothing for a size of 0
    // or less; a spread angle without a finite half-angle tangent gives black.
    static void createIesTextureBits(const tdPhotometricData& data, int size, float spreadAngle, unsigned char* bits);
    // The current intensity texture (null before it is first made).
    tdTexture* getTexture() const { return m_texture.get(); }

    // Intersectors: enable adds them to the service (not for a static lobe);
    // disable takes them out at the next valid hit.
    void setIsectEnable(bool enable);
    bool getIsectEnable() const { return m_isectEnable; }
    // The mask of the three ground intersectors: they test only nodes whose
    // intersection mask shares a bit with it (default every bit,
    // tgNode::ISECT_MASK_ALL). Give the lobe's carrier
    // tgNode::ISECT_MASK_NONE so that the beams find the ground, not the
    // carrier's body.
    void setIsectMask(unsigned int mask);
    unsigned int getIsectMask() const;
    // Hands the three intersectors to the light map's intersection service
    // (held back while the lobe or the light map is switched off).
    void preConfigure();
    // While the lobe or the light map is switched off the lobe computes no
    // footprint, so its intersectors leave the service; once both are on,
    // those it took out go back. setEnable calls this, and the light map
    // calls it for every lobe when its own switch changes. Application thread.
    void updateIsectorsInService();

    // Per-frame footprint update against target (the scene). Application thread.
    void update(tgNode* target);
    // Starts fetching the intersectors update() reads into the cache (they
    // lie apart from the lobe); the light map's update calls it a few lobes
    // ahead. Changes nothing. Application thread.
    void prefetchIsectors() const;

    // The footprint as last computed (world coordinates) and its intensities.
    const tbVec3<double>* getVerts() const { return m_verts; }
    const float* getVertIntensities() const { return m_vertIntensity; }
    const tbMatrix<float>& getTexMat() const { return m_texMat; }
    const tbVec3<double>& getGroundPlane() const { return m_groundPlane; }
    const tbVec3<double>& getHitPoint() const { return m_hitPoint; }
    const tbVec3<double>& getHitNormal() const { return m_hitNormal; }
    const tbVec3<double>& getAbsPosition() const { return m_absPosition; }
    const tbVec3<double>& getAbsOrientation() const { return m_absOrientation; }
    // The bounds of the footprint as last computed.
    const FootprintBounds& getFootprintBounds() const { return m_footprintBounds; }
    taIsectorLOS* getIsector(int index) const { return index >= 0 && index < 3 ? m_isectors[index].get() : nullptr; }

    // Files one record per call into the channel's creation bin, with the
    // clone's own footprint, texture and factory (the cull never reads the
    // master, which the application thread changes meanwhile). Where the
    // light map chooses the channel's lobes, the lobe is handed to its
    // choice instead, which files the records of those it draws after the
    // traversal. Returns 4.
    tgTraversal::Result cull(tgTraversalCull* traversal) const override;
    // Files the lobe's record into bin, its colour scaled by weight (a
    // clone, on the cull thread, within the cull that met it); false when no
    // record could be had.
    bool fileRecord(tgChannelBin* bin, float weight) const;
    // The lobe's matrix places its children only (its footprint is in world
    // coordinates already): a lobe without children gives none, so culling,
    // intersecting and walking up from below multiply nothing for it.
    const tbMatrix<double>* getCullMatrix() const override {
        return getNumChildren() ? taTransform::getCullMatrix() : nullptr;
    }
    CullRecordFactory* getCullRecordFactory() const { return m_cullRecordFactory.get(); }
    // Records come from factory from the next sync point on (clones follow).
    void setCullRecordFactory(CullRecordFactory* factory);

    // A new lobe equal to this one under options; null on failure.
    tgNode* makeCopy(const tgu::Options& options) const override;
    // True when node is a lobe equal to this one under options.
    bool compare(const tgNode* node, const tgu::Options& options) const override;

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

    // Registers the lobe's class type, node type, factories and configuration
    // binding; must run inside a class session.
    static int initializeClass();
    static int shutdownClass();
    // Registers the "LightLobe" configuration binding. Returns 1.
    static int configureParser();

protected:
    taLightLobe(tgNode** clones, int index, tgThreadBuffer* buffer);
    ~taLightLobe() override;

    tgNode* createClone(int index, tgThreadBuffer* buffer) const override;
    void syncWithMasterClone(int id, tgNode** nodes) override;

    bool castIsectors(tgNode* target);
    void computeVerts();
    void computeFootprintBounds(bool planar);
    void computeTexMat();
    void createTex();
    // Makes the texture from the IES file's distribution at the current
    // texture size and spread angle.
    void createIesTex();

private:
    int copyLobe(const taLightLobe* source, const tgu::Options& options);
    // Takes a distribution read from file as the texture's source and makes
    // the texture from it.
    void shareIes(const tdPhotometricData* data, const char* file);
    // True when the IES texture is missing or was made for another spread angle.
    bool iesTextureIsStale() const;
    void addIsectorsToService();
    void removeIsectorsFromService();
    void postUpdate(int id);
    void postTextureUpdate();

    bool m_enable;
    bool m_wasStatic;
    bool m_staticDone;
    float m_spreadAngle;
    float m_fadeRange;
    float m_brightness;
    float m_color[3];
    int m_priority;
    std::uint32_t m_budgetSlot;    // a master's own; a clone's copy of its master's
    std::uint32_t m_budgetSerial;  // 0 in a clone
    // Beside the colour, priority and slot: the light map's choice reads
    // them together.
    FootprintBounds m_footprintBounds;
    Falloff m_falloff;
    tbRefPtr<tdTexture> m_texture;
    tbString m_textureFile;
    unsigned int m_textureSize;
    tbString m_iesFile;
    tbRefPtr<const tdPhotometricData> m_iesData;
    float m_iesSpreadAngle;  // the spread angle the IES texture was made for
    tbMatrix<float> m_texMat;
    float m_vertIntensity[16];
    tbVec3<double> m_verts[16];
    tbRefPtr<taIsectorLOS> m_isectors[3];
    bool m_isectEnable;
    bool m_isectRemovePending;
    bool m_isectHeldBack;  // the intersectors are out of the service because a switch is off
    bool m_texMatValid;    // m_texMat was made for m_texMatSpread
    float m_texMatSpread;
    // What the last footprint was computed from.
    struct FootprintInputs {
        tbVec3<double> position, orientation, plane;
        float spreadAngle, fadeRange, brightness;
        bool sameAs(const FootprintInputs& other) const;
    };
    FootprintInputs m_footprintInputs{};
    bool m_footprintValid;
    tbVec3<double> m_hitPoint;
    tbVec3<double> m_hitNormal;
    tbVec3<double> m_groundPlane;
    tbVec3<double> m_absPosition;
    tbVec3<double> m_absOrientation;
    tbRefPtr<CullRecordFactory> m_cullRecordFactory;

    static tbClassType* s_classType;
    static int s_nodeId;
    static tbRefPtr<CullRecordFactory> s_cullRecordFactory;
    static tbRefPtr<tdTextureFactory> s_textureFactory;
};
