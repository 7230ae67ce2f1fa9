/*
 * Runs a bin's records through both phases while sending the context as few changes as it can. The
 * cull pass lets each record do its own work, then marks where the state or model-view differs
 * from the record before. The draw pass trusts those marks, so it must walk the records in the
 * order in which they were computed. Decal, normalize and multisample values are tracked in local
 * elements instead, which mirror what the context holds.
 */
#include "host/scene/tgDefaultProcessor.h"

#include "host/base/tbStatus.h"
#include "host/render/tdDrawContext.h"
#include "host/render/tdRenderElements.h"
#include "host/scene/tgChannel.h"
#include "host/scene/tgCullRecord.h"

tgDefaultProcessor::tgDefaultProcessor() = default;
tgDefaultProcessor::~tgDefaultProcessor() = default;

// With states S, S, S and model-views A, A, B, the state flag comes out as set, clear, clear and
// the model-view flag as set, clear, set.
void tgDefaultProcessor::computeChangeFlags(tgChannelProxy::Iterator begin, tgChannelProxy::Iterator end) {
    const tdState* previousState = nullptr;
    bool first = true;
    float previous[16] = {0.0f};
    for (tgChannelProxy::Iterator it = begin; it != end; ++it) {
        tgCullRecord* record = *it;
        unsigned int flags = record->getFlags();
        // Without the first test, a leading record with a null state would equal the initial
        // previousState and go unmarked.
        if (first || record->getState() != previousState) {
            flags |= tgCullRecord::FLAG_STATE_CHANGED;
            previousState = record->getState();
            first = false;
        } else {
            // Clearing matters as much as setting: a pooled record still carries the flags of its
            // last use.
            flags &= ~unsigned(tgCullRecord::FLAG_STATE_CHANGED);
        }
        // The translation row first: a record elsewhere differs there at once.
        const float* m = record->getModelView().matrix.data();
        // The comparison is exact, and previous starts as zeros, so a usual first model-view, with
        // 1 in its last element, counts as changed.
        bool same = true;
        for (int i = 12; i < 16 && same; ++i) same = m[i] == previous[i];
        for (int i = 0; i < 12 && same; ++i) same = m[i] == previous[i];
        if (same) {
            flags &= ~unsigned(tgCullRecord::FLAG_MODEL_VIEW_CHANGED);
        } else {
            for (int i = 0; i < 16; ++i) previous[i] = m[i];
            flags |= tgCullRecord::FLAG_MODEL_VIEW_CHANGED;
        }
        record->setFlags(flags);
    }
}

int tgDefaultProcessor::process(tgChannelProxy::Iterator begin, tgChannelProxy::Iterator end, const tgChannel*) const {
    // All processCull calls finish before the flags are computed, so a state or model-view changed
    // there is still seen.
    for (tgChannelProxy::Iterator it = begin; it != end; ++it) (*it)->processCull();
    computeChangeFlags(begin, end);
    return TB_SUCCESS;
}

int tgDefaultProcessor::process(tdDrawContext* context, tgChannelProxy::Iterator begin, tgChannelProxy::Iterator end,
                                const tgChannel* channel) const {
    // Leaves the context untouched for an empty bin.
    if (begin == end) return TB_SUCCESS;
    drawRecords(context, begin, end, channel, DrawOptions());
    return TB_SUCCESS;
}

void tgDefaultProcessor::drawRecords(tdDrawContext* context, tgChannelProxy::Iterator begin,
                                     tgChannelProxy::Iterator end, const tgChannel* channel,
                                     const DrawOptions& options) {
    tdDecal::Element decal;
    tdNormalize::Element normalize;
    tdMultiSample::Element multisample;
    context->setElement(tdDecal::Element::Id, &decal, true);
    context->setElement(tdNormalize::Element::Id, &normalize, true);
    const bool coverage = channel && channel->getMultisampleTransparency() == 1;
    const bool perRecord = options.coverage == COVERAGE_PER_RECORD;
    // Remembers the multisample switch as it was on entry; the resets below put it back.
    bool multisampleOn = false;
    if (coverage) {
        multisample.copyLocal(context->getElement(tdMultiSample::Element::Id));
        multisampleOn = multisample.multisample;
        multisample.sampleCoverage = false;
    }
    tdDebug* debug = context->getDebug();

    // A run that starts partway through a bin needs forceFirst: its first record may be unmarked
    // because it matches a predecessor that this run does not draw.
    bool first = options.forceFirst;
    for (tgChannelProxy::Iterator it = begin; it != end; ++it) {
        tgCullRecord* record = *it;
        const unsigned int flags = record->getFlags();
        if (first || (flags & tgCullRecord::FLAG_MODEL_VIEW_CHANGED))
            context->setElement(tdTransform::ElementModelView::Id, &record->getModelView(), false);
        if (first || (flags & tgCullRecord::FLAG_STATE_CHANGED)) {
            context->setState(record->getState());
            // A state may hold its own decal, normalize or multisample values:
            // the lazy tracking below starts from what is current now. (Per
            // record, the multisample switch goes back after each draw.)
            decal = *static_cast<const tdDecal::Element*>(context->getElement(tdDecal::Element::Id));
            normalize = *static_cast<const tdNormalize::Element*>(context->getElement(tdNormalize::Element::Id));
            if (coverage && !perRecord) multisample.copyLocal(context->getElement(tdMultiSample::Element::Id));
        }
        first = false;

        int level = record->getDecalLevel();
        if (options.decalLevelRaise != 0) {
            level += options.decalLevelRaise;
            // The raised level stays in the record: level 1 with a raise of 2 is drawn at 3, and a
            // second pass with the same raise would draw it at 5.
            record->setDecalLevel(level);
        }
        if (level > 0) {
            // Level 2 gives factor -3 and units -10. Equal levels give identical floats, so the
            // exact comparison below is enough to skip a repeat.
            const float factor = float(level) * -1.5f;
            const float units = float(level) * -5.0f;
            if (!decal.on || decal.factor != factor || decal.units != units) {
                decal.on = true;
                decal.factor = factor;
                decal.units = units;
                context->setElement(tdDecal::Element::Id, &decal, false);
            }
        } else if (decal.on) {
            decal.on = false;
            context->setElement(tdDecal::Element::Id, &decal, false);
        }

        if (coverage) {
            multisample.multisample = true;
            // An opacity of 0.5 becomes a coverage of 0.5. Drawn per record, an opaque record
            // sends nothing here, because the reset after each draw has already cleared
            // sampleCoverage.
            if (record->getOpacity() < 1.0f) {
                multisample.sampleCoverage = true;
                multisample.coverage = record->getOpacity();
                multisample.invert = (flags & tgCullRecord::FLAG_INVERT_COVERAGE) != 0;
                context->setElement(tdMultiSample::Element::Id, &multisample, false);
            } else if (!perRecord || multisample.sampleCoverage) {
                // In a run, an opaque record switches multisampling on too.
                multisample.sampleCoverage = false;
                context->setElement(tdMultiSample::Element::Id, &multisample, false);
            }
        }

        const bool wantNormalize = (flags & tgCullRecord::FLAG_NORMALIZE) != 0;
        if (wantNormalize != normalize.on) {
            normalize.on = wantNormalize;
            context->setElement(tdNormalize::Element::Id, &normalize, false);
        }

        // Called once everything is set, so the debug hook sees the context just as the record
        // will be drawn.
        if (debug) debug->onDraw(context, record->getState());
        record->processDraw(context);

        if (coverage && perRecord) {
            multisample.multisample = multisampleOn;
            multisample.sampleCoverage = false;
            context->setElement(tdMultiSample::Element::Id, &multisample, true);
        }
    }

    // A run shares its multisample settings between records, so they are reset once here instead
    // of after each draw.
    if (coverage && !perRecord) {
        multisample.multisample = multisampleOn;
        multisample.sampleCoverage = false;
        context->setElement(tdMultiSample::Element::Id, &multisample, true);
    }
    // Only a last record that left decal or normalize on needs this; otherwise the context already
    // has them off.
    if (decal.on) {
        decal.on = false;
        context->setElement(tdDecal::Element::Id, &decal, true);
    }
    if (normalize.on) {
        normalize.on = false;
        context->setElement(tdNormalize::Element::Id, &normalize, true);
    }
}
