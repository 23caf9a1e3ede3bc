// .ico file images, as the icon layer decodes them for icon resources and
// CreateIconFromIcoData. The first byte picks the size asked for (the
// program asks for 16 and 32; 0 means the standard size); the rest is the
// file. A decoded icon must hold exactly width x height pixels.
#include "fuzz/FuzzCheck.h"
#include "platform/gdi/Icon.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static const int kSizes[] = {0, 16, 32, 48, 1, 256, -1, 24};
    const int want = kSizes[data[0] % 8];
    std::string error;
    auto icon = plat::Icon::fromIcoData(data + 1, size - 1, want, want, &error);
    if (!icon) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    FUZZ_CHECK(icon->width() > 0 && icon->height() > 0);
    FUZZ_CHECK(icon->pixels().argb.size() ==
               static_cast<std::size_t>(icon->width()) * static_cast<std::size_t>(icon->height()));
    return 0;
}
