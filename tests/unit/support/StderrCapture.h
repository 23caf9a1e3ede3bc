// Standard error captured around what a test does. The program's lines are
// written by a thread of the message service (platform/tell/): what was
// told before the capture is written out first, and what was told inside
// it before it is read.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/tell/Tell.h"

namespace testsupport {

inline void CaptureStderr() {
    plat::FlushTold();
    testing::internal::CaptureStderr();
}

inline std::string CapturedStderr() {
    plat::FlushTold();
    return testing::internal::GetCapturedStderr();
}

}  // namespace testsupport
