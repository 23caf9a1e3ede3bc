// The serial service as the layers above see it: the communications
// control, made known under its class id at start-up.
#pragma once

namespace plat {

// Registers the communications control with control hosting, so dialog
// templates that name its class id get one. UI thread; idempotent.
void RegisterCommControl();

}  // namespace plat
