// Bytes from outside (paths, device names, graph texts, the environment) as
// they may be shown on a terminal, in the window and in a message: well-formed
// UTF-8 stays as it is, every control character (C0, DEL and C1) and every
// byte that is not part of well-formed UTF-8 becomes \xNN, one per byte. So a
// line break cannot split a message and no escape sequence reaches a
// terminal. Applying it twice changes nothing more: the result holds no
// control character and is well formed.
#pragma once

#include <string>
#include <string_view>

namespace plat {

std::string Escaped(std::string_view bytes);

}  // namespace plat
