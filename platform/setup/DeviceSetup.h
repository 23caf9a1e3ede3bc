// The devices' set-up as the layers above see it: each device's choice
// checked (ChoiceCheck.h), a new choice taken at once with no restart
// (DeviceApply.h), and what the Devices dialog shows (DevicesModel.h). The
// settings are read and their faults told at start (SettingsAtStart.h,
// run by Platform.h).
#pragma once

#include "platform/setup/ChoiceCheck.h"
#include "platform/setup/DeviceApply.h"
#include "platform/setup/DevicesModel.h"
