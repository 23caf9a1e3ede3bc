// Every test starts with nothing told: a repeat counted in one test would
// otherwise be summarised at the next message about its part, inside
// whichever test comes next in the shard.
#include <gtest/gtest.h>

#include "platform/tell/Tell.h"

namespace {

class ForgetTold : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override {
        plat::FlushTold();
        plat::ForgetTold();
    }
};

const bool kInstalled = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new ForgetTold);
    return true;
}();

}  // namespace
