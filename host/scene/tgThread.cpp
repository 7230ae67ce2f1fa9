#include "host/scene/tgThread.h"

#include "host/base/tbThread.h"

namespace {
// The stage a thread runs and the frame slot it works on.
thread_local tgThread::Stage t_stage = tgThread::STAGE_NONE;
thread_local int t_frameSlot = 0;
}  // namespace

// The number itself lives in the base layer, which per-frame data reads too.
int tgThread::resolveFrameNumber() { return tbThread::getFrameNumber(); }

void tgThread::setFrameNumber(int frame) { tbThread::setFrameNumber(frame); }

tgThread::Stage tgThread::getStage() { return t_stage; }

int tgThread::getFrameSlot() { return t_frameSlot; }

void tgThread::setStage(Stage stage, int frameSlot) {
    t_stage = stage;
    t_frameSlot = frameSlot > 0 ? frameSlot : 0;
}
