#include "host/base/tbThread.h"

namespace {
// One number per thread (a plain thread-local: usable until the thread's end).
thread_local int t_frameNumber = 0;
}  // namespace

int tbThread::getFrameNumber() { return t_frameNumber; }

void tbThread::setFrameNumber(int frame) { t_frameNumber = frame; }
