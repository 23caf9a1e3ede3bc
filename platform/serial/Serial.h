// The serial service as the layers above see it: the communications
// control, made known under its class id at start-up, and the forms that
// name a serial line (LineName.h), for whatever takes one from the
// operator.
#pragma once

#include "platform/serial/LineName.h"

namespace plat {

// Registers the communications control with control hosting, so dialog
// templates that name its class id get one. UI thread; idempotent.
void RegisterCommControl();

}  // namespace plat
