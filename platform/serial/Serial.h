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

// A new choice of device for serial port n (1 = the first) takes hold: the
// port, if open, is closed and its terminal given back as it was found
// (settings, modem lines, exclusive mode), what waits going out first on
// a thread of its own; the device the name led to is forgotten; then the
// device chosen now (DeviceChoice::mountLine) is opened and its identity
// learnt afresh, which is how a replaced adapter behind the same name is
// accepted. Nothing is opened for a line not chosen or chosen none. The
// outcome is told (Tell) and shown on the status board. UI thread; returns
// at once. False when no control of port n exists.
bool ReopenCommLine(int port);

}  // namespace plat
