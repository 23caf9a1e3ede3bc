/*
 * Converts line settings between their four-field text and a LineSettings, and works out how long
 * a character is on the wire. ParseLineSettings splits at the commas, checks the fields from left
 * to right and stops at the first bad one. It works on a copy of the base settings, so a refused
 * text changes nothing and the handshake is carried over.
 */
#include "platform/serial/LineSettings.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace plat {

namespace {

constexpr unsigned long kSpeeds[] = {50,      75,      110,     134,     150,     200,    300,     600,
                                     1200,    1800,    2400,    4800,    9600,    19200,  38400,   57600,
                                     115200,  230400,  460800,  500000,  576000,  921600, 1000000, 1152000,
                                     1500000, 2000000, 2500000, 3000000, 3500000, 4000000};

// Strips spaces alone; a tab stays in the field and makes it fail its check.
std::string trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && s[b] == ' ') ++b;
    while (e > b && s[e - 1] == ' ') --e;
    return s.substr(b, e - b);
}

bool allDigits(const std::string& s) {
    // The test for empty is needed because std::all_of is true for an empty range.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

}  // namespace

bool IsSupportedLineSpeed(unsigned long baud) {
    return std::find(std::begin(kSpeeds), std::end(kSpeeds), baud) != std::end(kSpeeds);
}

int LineSettings::bitsPerCharacter() const {
    int stop = stopBits == CommStopBits::One ? 1 : 2;
    // The leading 1 is the start bit. 8 data bits, no parity and one stop bit make 1 + 8 + 0 + 1 =
    // 10; 7 data bits with even parity and 1.5 stop bits make 1 + 7 + 1 + 2 = 11.
    return 1 + dataBits + (parity == CommParity::None ? 0 : 1) + stop;
}

std::string LineSettings::text() const {
    // Indexed by the value of CommParity, so the letters must stand in the order of its
    // enumerators.
    static const char kParity[] = {'n', 'o', 'e', 'm', 's'};
    const char* stop = stopBits == CommStopBits::One ? "1" : stopBits == CommStopBits::Two ? "2" : "1.5";
    return std::to_string(baud) + "," + kParity[static_cast<int>(parity)] + "," + std::to_string(dataBits) + "," + stop;
}

std::optional<LineSettings> ParseLineSettings(const std::string& text, const LineSettings& base, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<LineSettings> {
        if (error) *error = "line settings \"" + text + "\": " + why;
        return std::nullopt;
    };
    std::vector<std::string> fields;
    std::size_t start = 0;
    // Empty fields are kept, so "2400,n,8,1," has five fields and is refused for their number,
    // while "2400,,8,1" has four and is refused for its parity.
    for (;;) {
        std::size_t comma = text.find(',', start);
        fields.push_back(trim(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (fields.size() != 4) return fail("four fields needed (speed,parity,data bits,stop bits), as in \"2400,n,8,1\"");

    LineSettings s = base;
    // Ten digits cannot overflow an unsigned long of 64 bits; longer is no speed.
    if (!allDigits(fields[0]) || fields[0].size() > 10) return fail("the speed \"" + fields[0] + "\" is not a number");
    // Leading zeros do no harm: "02400" becomes 2400 before it is looked up in the table.
    s.baud = std::stoul(fields[0]);
    if (!IsSupportedLineSpeed(s.baud)) return fail("no serial line runs at " + fields[0] + " bit/s here");

    if (fields[1].size() != 1) return fail("the parity \"" + fields[1] + "\" is not one of n, e, o, m, s");
    switch (std::tolower(static_cast<unsigned char>(fields[1][0]))) {
        case 'n': s.parity = CommParity::None; break;
        case 'o': s.parity = CommParity::Odd; break;
        case 'e': s.parity = CommParity::Even; break;
        case 'm': s.parity = CommParity::Mark; break;
        case 's': s.parity = CommParity::Space; break;
        default: return fail("the parity \"" + fields[1] + "\" is not one of n, e, o, m, s");
    }

    // One character exactly, so "08" is refused although its value would fit.
    if (fields[2].size() != 1 || fields[2][0] < '4' || fields[2][0] > '8')
        return fail("the data bits \"" + fields[2] + "\" are not 4 to 8");
    s.dataBits = fields[2][0] - '0';

    if (fields[3] == "1")
        s.stopBits = CommStopBits::One;
    else if (fields[3] == "1.5")
        s.stopBits = CommStopBits::OneAndHalf;
    else if (fields[3] == "2")
        s.stopBits = CommStopBits::Two;
    else
        return fail("the stop bits \"" + fields[3] + "\" are not 1, 1.5 or 2");
    return s;
}

}  // namespace plat
