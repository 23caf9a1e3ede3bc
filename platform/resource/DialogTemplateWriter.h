// Writes a dialog template in the binary form its `form` field names, items
// DWORD-aligned. Values the form cannot hold are refused, not truncated.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/resource/DialogTemplate.h"

namespace plat {

class DialogTemplateWriter {
public:
    // Refused, with a reason: more than 65535 items or creation-data bytes;
    // a negative width or height (the parser would refuse it);
    // texts that are not valid UTF-8 or contain a NUL; a name string whose
    // first code unit is 0xFFFF (it would read as an ordinal); in the classic
    // form, help ids, ids outside -1..65535 and font weight, italic or
    // charset other than 0, false, 1.
    static std::optional<std::vector<std::uint8_t>> write(const DialogTemplate& dlg, std::string* error);
};

}  // namespace plat
