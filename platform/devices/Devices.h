// The devices service as the layers above see it: what is plugged in
// (DeviceList.h) and the monitor that follows it (DeviceMonitor.h).
#pragma once

#include "platform/devices/DeviceList.h"
#include "platform/devices/DeviceMonitor.h"
