// Reads the two binary dialog-template forms. Every read is bounds-checked:
// malformed data are refused with a reason, never read past their end.
#pragma once

#include <optional>
#include <string>

#include "platform/resource/DialogTemplate.h"
#include "platform/base/ResourceSpan.h"

namespace plat {

class DialogTemplateParser {
public:
    // The form is told by the signature (second WORD 0xFFFF: extended). With
    // `expected` set, data of the other form are refused, so a damaged
    // extended header is not mistaken for a classic one. Lone surrogates in
    // texts become U+FFFD. A negative width or height, of the dialog or of an
    // item, is refused like data past the end.
    static std::optional<DialogTemplate> parse(ResourceSpan data, std::string* error,
                                               std::optional<DialogTemplateForm> expected = std::nullopt);
};

// Dialog template `id` from the resource registry, parsed.
std::optional<DialogTemplate> LoadDialogTemplate(WORD id, std::string* error);

}  // namespace plat
