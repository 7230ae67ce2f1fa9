#pragma once

#include "host/scene/tgChannelProxy.h"

// The host's processor of ordinary geometry bins (bin 0 and the transparent bin).
//
// Cull phase: runs each record's processCull and computes the change flags:
// 0x2 when the record's state differs from the previous record's (always on
// the first), 0x1 when its model-view differs from the previous one (compared
// as floats, translation row first, against a start of sixteen zeros).
//
// Draw phase: for each record, sets the model-view when 0x1 is set and the
// state when 0x2 is set, a polygon offset for a decal level n > 0 (factor
// -1.5 n, units -5 n), renormalising for 0x8, and, in a channel whose
// multisample transparency is 1, sample coverage for an opacity below 1
// (inverted with 0x10); then calls the record's processDraw.
class tgDefaultProcessor : public tgChannelProxy::BinProcessor {
public:
    tgDefaultProcessor();
    int process(tdDrawContext* context, tgChannelProxy::Iterator begin, tgChannelProxy::Iterator end,
                const tgChannel* channel) const override;
    int process(tgChannelProxy::Iterator begin, tgChannelProxy::Iterator end,
                const tgChannel* channel) const override;

    // The change-flag computation of the cull phase alone (also for derived passes).
    static void computeChangeFlags(tgChannelProxy::Iterator begin, tgChannelProxy::Iterator end);

protected:
    ~tgDefaultProcessor() override;
};
