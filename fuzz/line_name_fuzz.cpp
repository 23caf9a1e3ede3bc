// A serial line's name as the operator writes it (PELMORA_COMM1, the
// settings file): a path, rfc2217://host:port or socket://host:port. An
// accepted name writes back as a text that parses to the same line; a
// refusal gives a reason and a cure on one line.
#include <string>

#include "fuzz/FuzzCheck.h"
#include "platform/serial/LineName.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto name = plat::ParseLineName(text, &error);
    if (!name) {
        FUZZ_CHECK(error.find(" — ") != std::string::npos);
        FUZZ_CHECK(error.find('\n') == std::string::npos);
        return 0;
    }
    if (!name->network()) {
        FUZZ_CHECK(name->path == text);
        return 0;
    }
    FUZZ_CHECK(name->port >= 1);
    FUZZ_CHECK(!name->host.empty());
    const auto again = plat::ParseLineName(name->text(), &error);
    FUZZ_CHECK(again);
    FUZZ_CHECK(again->kind == name->kind && again->host == name->host && again->port == name->port);
    return 0;
}
