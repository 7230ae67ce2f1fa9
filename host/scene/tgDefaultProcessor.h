#pragma once

#include "host/scene/tgChannelProxy.h"

// The host's processor of ordinary geometry bins (bin 0 and the transparent bin).
//
// Cull phase: runs each record's processCull and computes the change flags:
// 0x2 when the record's state differs from the previous record's (always on
// the first), 0x1 when its model-view differs from the previous one (compared
// as floats, translation row first, against a start of sixteen zeros).
//
// Draw phase: drawRecords with the default options over the bin's records
// (nothing at all for an empty bin).
class tgDefaultProcessor : public tgChannelProxy::BinProcessor {
public:
    // How drawRecords drives multisampling in a channel whose multisample
    // transparency is 1 (in other channels it leaves multisampling alone).
    enum Coverage {
        // Every record draws with multisampling on, a translucent one (opacity
        // below 1) with sample coverage of its opacity, inverted with flag
        // 0x10; the multisample switch in force before the run comes back
        // after the last record.
        COVERAGE_RUN = 0,
        // Only a translucent record switches multisampling and its coverage on;
        // the multisample switch in force before the run comes back after
        // every record, so the others draw as the context had it.
        COVERAGE_PER_RECORD = 1
    };

    // What a pass that draws records asks of drawRecords beyond the default.
    struct DrawOptions {
        // The first record sets its model-view and state whatever its change
        // flags say (for records whose flags were computed over another
        // bin's order, drawn after other passes changed both).
        bool forceFirst = false;
        // Added to each record's decal level before it is drawn; the record
        // keeps the raised level. 1 draws a record again one polygon-offset
        // step nearer than its first drawing.
        int decalLevelRaise = 0;
        Coverage coverage = COVERAGE_RUN;
    };

    tgDefaultProcessor();
    int process(tdDrawContext* context, tgChannelProxy::Iterator begin, tgChannelProxy::Iterator end,
                const tgChannel* channel) const override;
    int process(tgChannelProxy::Iterator begin, tgChannelProxy::Iterator end, const tgChannel* channel) const override;

    // The change-flag computation of the cull phase alone (also for derived passes).
    static void computeChangeFlags(tgChannelProxy::Iterator begin, tgChannelProxy::Iterator end);

    // Draws a run of records in order, in the channel's context on its draw
    // thread: the model-view when flag 0x1 is set and the state when 0x2 is
    // set, a polygon offset for a decal level n > 0 (factor -1.5 n, units
    // -5 n), renormalising for flag 0x8, multisampling as options.coverage
    // says, the context's debug hook, then the record's processDraw. Decal,
    // normalize and multisample are set lazily from where the run starts
    // (decal and normalize off) and left off (multisample as before) at its
    // end. channel may be null (no multisampling).
    static void drawRecords(tdDrawContext* context, tgChannelProxy::Iterator begin, tgChannelProxy::Iterator end,
                            const tgChannel* channel, const DrawOptions& options);

protected:
    ~tgDefaultProcessor() override;
};
