#include "host/scene/tgThread.h"

namespace {
// One number per thread: a draw thread may draw frame N - 1 while the
// application thread already prepares frame N.
thread_local int t_frameNumber = 0;
thread_local tgThread::Stage t_stage = tgThread::STAGE_NONE;
thread_local int t_frameSlot = 0;
}  // namespace

int tgThread::resolveFrameNumber() { return t_frameNumber; }

void tgThread::setFrameNumber(int frame) { t_frameNumber = frame; }

tgThread::Stage tgThread::getStage() { return t_stage; }

int tgThread::getFrameSlot() { return t_frameSlot; }

void tgThread::setStage(Stage stage, int frameSlot) {
    t_stage = stage;
    t_frameSlot = frameSlot > 0 ? frameSlot : 0;
}
