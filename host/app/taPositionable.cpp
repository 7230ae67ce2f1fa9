#include "host/app/taPositionable.h"

taPositionable::~taPositionable() = default;
