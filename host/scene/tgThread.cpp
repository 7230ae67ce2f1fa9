#include "host/scene/tgThread.h"

namespace {
// One number per thread: a draw thread may draw frame N - 1 while the
// application thread already prepares frame N.
thread_local int t_frameNumber = 0;
}  // namespace

int tgThread::resolveFrameNumber() { return t_frameNumber; }

void tgThread::setFrameNumber(int frame) { t_frameNumber = frame; }
