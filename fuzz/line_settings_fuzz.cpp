// The line settings text ("2400,n,8,1"), as the control's Settings property
// takes it from the program. Accepted settings must print as a text that
// parses back to the same settings; a refusal must give a reason.
#include "fuzz/FuzzCheck.h"
#include "platform/serial/LineSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const plat::LineSettings base;
    std::string error;
    auto settings = plat::ParseLineSettings(text, base, &error);
    if (!settings) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    FUZZ_CHECK(plat::IsSupportedLineSpeed(settings->baud));
    FUZZ_CHECK(settings->dataBits >= 4 && settings->dataBits <= 8);
    auto again = plat::ParseLineSettings(settings->text(), base, &error);
    FUZZ_CHECK(again);
    FUZZ_CHECK(*again == *settings);
    return 0;
}
