// A dialog's initialisation data (RT_DLGINIT, same id as the dialog): records
// of WORD control id, WORD message, DWORD byte count and the bytes, ended by
// a zero WORD. The dialog framework sends each record's message with its
// bytes to the control once the dialog's controls exist.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/ResourceSpan.h"
#include "platform/base/WinTypes.h"

namespace plat {

struct DialogInitRecord {
    WORD controlId = 0;
    WORD message = 0;
    std::vector<std::uint8_t> data;

    bool operator==(const DialogInitRecord& o) const {
        return controlId == o.controlId && message == o.message && data == o.data;
    }
};

class ResourceDialogInit {
public:
    // Control id 0 is refused: it would read as the terminator.
    static std::optional<std::vector<std::uint8_t>> write(const std::vector<DialogInitRecord>& records,
                                                          std::string* error);
    // Refused, with a reason: a record header or its bytes running past the
    // end, or no terminator.
    static std::optional<std::vector<DialogInitRecord>> parse(ResourceSpan data, std::string* error);
};

// The records registered for dialog `dialogId`: empty when it has none,
// nullopt (and *error) when they are malformed.
std::optional<std::vector<DialogInitRecord>> LoadDialogInit(WORD dialogId, std::string* error);

}  // namespace plat
