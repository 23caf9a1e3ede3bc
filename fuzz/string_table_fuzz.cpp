// A string-table block: sixteen counted UTF-16 strings. Each index either
// reads or is refused with a reason, and an index reads only when every
// index before it does. Strings that read and that the table can hold are
// written into a table of their own, whose block must read back the same.
#include "fuzz/FuzzCheck.h"
#include "platform/resource/ResourceStringTable.h"
#include "platform/resource/ResourceText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const plat::ResourceSpan block(data, size);
    std::u16string texts[16];
    bool read[16] = {};
    for (unsigned i = 0; i < 16; ++i) {
        std::string error;
        read[i] = plat::ResourceStringTable::readFromBlock(block, i, &texts[i], &error);
        FUZZ_CHECK(read[i] || !error.empty());
        if (i > 0 && read[i]) FUZZ_CHECK(read[i - 1]);
    }
    std::u16string ignored;
    FUZZ_CHECK(!plat::ResourceStringTable::readFromBlock(block, 16, &ignored, nullptr));

    plat::ResourceStringTable table;
    bool held[16] = {};
    for (unsigned i = 0; i < 16; ++i) {
        if (!read[i] || texts[i].empty()) continue;
        bool lossy = false;
        const std::string utf8 = plat::ResourceText::toUtf8(texts[i], &lossy);
        if (lossy) continue;  // a lone surrogate does not survive UTF-8
        held[i] = table.add(static_cast<WORD>(i), utf8, nullptr);
        FUZZ_CHECK(held[i] == (texts[i].find(u'\0') == std::u16string::npos));
    }
    const auto blocks = table.blocks();
    if (blocks.empty()) return 0;
    FUZZ_CHECK(blocks.size() == 1 && blocks.begin()->first == 1);  // ids 0..15 share block 1
    const std::vector<std::uint8_t> written(blocks.begin()->second.begin(), blocks.begin()->second.end());
    for (unsigned i = 0; i < 16; ++i) {
        std::u16string back;
        FUZZ_CHECK(plat::ResourceStringTable::readFromBlock(plat::ResourceSpan(written), i, &back, nullptr));
        FUZZ_CHECK(back == (held[i] ? texts[i] : std::u16string()));
    }
    return 0;
}
