// Dialog templates of both forms, told apart by the parser from the
// signature. The first byte picks whether the caller demands a form, as the
// dialog manager does for a known resource; the rest is the template. What
// parses and can be written back must parse again to the same shape.
#include "fuzz/FuzzCheck.h"
#include "platform/resource/DialogTemplateParser.h"
#include "platform/resource/DialogTemplateWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    std::optional<plat::DialogTemplateForm> expected;
    if (data[0] == 1) expected = plat::DialogTemplateForm::Classic;
    if (data[0] == 2) expected = plat::DialogTemplateForm::Extended;
    std::string error;
    auto dlg = plat::DialogTemplateParser::parse(plat::ResourceSpan(data + 1, size - 1), &error, expected);
    if (!dlg) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    if (expected) FUZZ_CHECK(dlg->form == *expected);
    auto bytes = plat::DialogTemplateWriter::write(*dlg, &error);
    if (!bytes) return 0;
    auto again = plat::DialogTemplateParser::parse(plat::ResourceSpan(*bytes), &error, dlg->form);
    FUZZ_CHECK(again);
    FUZZ_CHECK(again->items.size() == dlg->items.size());
    FUZZ_CHECK(again->style == dlg->style && again->cx == dlg->cx && again->cy == dlg->cy);
    FUZZ_CHECK(again->caption == dlg->caption);
    return 0;
}
