// What an RFC 2217 server sends, as the network line's Telnet codec reads
// it, cut into pieces where the first byte says. Whatever comes, the data
// is no longer than the input, every reply is a whole Telnet command, and
// data sent back through escape() reads as the same data.
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "platform/serial/TelnetCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = 1 + data[0] % 16;
    ++data;
    --size;
    plat::TelnetCodec codec;
    std::vector<std::uint8_t> hello, got, reply;
    codec.greet(&hello);
    for (std::size_t at = 0; at < size; at += piece) {
        const std::size_t n = std::min(piece, size - at);
        const std::size_t before = reply.size();
        codec.receive(data + at, n, &got, &reply);
        // An answer is IAC, a verb and an option, three bytes for each
        // option named in the piece at most.
        FUZZ_CHECK((reply.size() - before) % 3 == 0);
        FUZZ_CHECK(reply.size() - before <= 3 * n);
    }
    FUZZ_CHECK(got.size() <= size);
    FUZZ_CHECK(codec.malformed() <= size);
    for (std::size_t i = 0; i < reply.size(); i += 3) {
        FUZZ_CHECK(reply[i] == plat::TelnetCodec::kIac);
        FUZZ_CHECK(reply[i + 1] >= 251 && reply[i + 1] <= 254);
    }
    std::vector<std::uint8_t> escaped, back, none;
    plat::TelnetCodec::escape(got.data(), got.size(), &escaped);
    plat::TelnetCodec fresh;
    fresh.receive(escaped.data(), escaped.size(), &back, &none);
    FUZZ_CHECK(back == got);
    FUZZ_CHECK(none.empty());
    return 0;
}
