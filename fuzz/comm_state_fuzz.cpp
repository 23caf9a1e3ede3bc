// The serial control's persisted 60-byte stream, as dialog initialisation
// data hand it over. A stream that parses must survive a write and re-read
// unchanged, and a refusal must say why.
#include <cstring>

#include "fuzz/FuzzCheck.h"
#include "platform/serial/CommStateBlock.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    auto block = plat::CommStateBlock::parse(data, size, &error);
    if (!block) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    const auto bytes = block->serialize();
    FUZZ_CHECK(bytes.size() == plat::CommStateBlock::kStreamSize);
    auto again = plat::CommStateBlock::parse(bytes.data(), bytes.size(), &error);
    FUZZ_CHECK(again);
    FUZZ_CHECK(again->serialize() == bytes);
    FUZZ_CHECK(again->baudRate == block->baudRate && again->dataBits == block->dataBits &&
               again->parity == block->parity && again->port == block->port);
    return 0;
}
