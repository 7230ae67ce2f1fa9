#include "host/scene/tgThread.h"

#include "host/base/tbThread.h"

// The number itself lives in the base layer, which per-frame data reads too.
int tgThread::resolveFrameNumber() { return tbThread::getFrameNumber(); }

void tgThread::setFrameNumber(int frame) { tbThread::setFrameNumber(frame); }
