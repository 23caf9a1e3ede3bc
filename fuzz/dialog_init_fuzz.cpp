// A dialog's initialisation data, as the dialog manager reads them before it
// hands each record to its control. What parses must write back to exactly
// the bytes it was read from, up to the terminator, and parse again to the
// same records; a refusal must say why. The streams of the records go on to
// the serial control's stream parser, as the dialog manager sends them.
#include <algorithm>

#include "fuzz/FuzzCheck.h"
#include "platform/resource/ResourceDialogInit.h"
#include "platform/serial/CommStateBlock.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    auto records = plat::ResourceDialogInit::parse(plat::ResourceSpan(data, size), &error);
    if (!records) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    for (const plat::DialogInitRecord& rec : *records) FUZZ_CHECK(rec.controlId != 0);
    auto bytes = plat::ResourceDialogInit::write(*records, &error);
    FUZZ_CHECK(bytes);
    FUZZ_CHECK(bytes->size() <= size);
    FUZZ_CHECK(std::equal(bytes->begin(), bytes->end(), data));
    auto again = plat::ResourceDialogInit::parse(plat::ResourceSpan(*bytes), &error);
    FUZZ_CHECK(again);
    FUZZ_CHECK(*again == *records);
    for (const plat::DialogInitRecord& rec : *records) {
        if (rec.message != WM_OCC_LOADFROMSTREAM) continue;
        std::string why;
        // An exact-size copy: the record's vector may hold more than its size.
        const std::vector<std::uint8_t> stream(rec.data.begin(), rec.data.end());
        auto state = plat::CommStateBlock::parse(stream.empty() ? nullptr : stream.data(), stream.size(), &why);
        FUZZ_CHECK(state || !why.empty());
    }
    return 0;
}
