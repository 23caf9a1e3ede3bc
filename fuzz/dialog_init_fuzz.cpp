// A dialog's initialisation data, as the dialog manager reads them before it
// hands each record to its control. What parses must write back to exactly
// the bytes it was read from, up to the terminator, and parse again to the
// same records; a refusal must say why. Each stream record then goes to a
// real serial control, as the dialog manager sends it: the control takes
// the stream's line settings whole or, refusing with a reason, keeps its own.
#include <algorithm>

#include "fuzz/FuzzCheck.h"
#include "platform/hosting/Automation.h"
#include "platform/resource/ResourceDialogInit.h"
#include "platform/serial/CommControl.h"
#include "platform/serial/CommStateBlock.h"
#include "platform/serial/LineSettings.h"

namespace {

std::string SettingsOf(plat::CommControl& control) {
    VARIANT out{};
    plat::DispatchError error;
    FUZZ_CHECK(control.invoke(19, plat::DISPATCH_PROPERTYGET, nullptr, 0, &out, &error));
    FUZZ_CHECK(out.vt == VT_BSTR);
    std::string text = BstrToUtf8(out.bstrVal);
    VariantClear(&out);
    return text;
}

}  // namespace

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
        // An exact-size copy: the record's vector may hold more than its size.
        const std::vector<std::uint8_t> stream(rec.data.begin(), rec.data.end());
        const std::uint8_t* p = stream.empty() ? nullptr : stream.data();
        plat::CommControl control;
        const std::string before = SettingsOf(control);
        std::string why;
        const bool taken = control.loadState(p, stream.size(), &why);
        auto state = plat::CommStateBlock::parse(p, stream.size(), nullptr);
        if (!taken) {
            FUZZ_CHECK(!why.empty());
            FUZZ_CHECK(SettingsOf(control) == before);
            continue;
        }
        FUZZ_CHECK(state);
        plat::LineSettings line;
        line.baud = state->baudRate;
        line.dataBits = state->dataBits;
        line.parity = state->parity;
        line.stopBits = state->stopBits;
        FUZZ_CHECK(SettingsOf(control) == line.text());
    }
    return 0;
}
