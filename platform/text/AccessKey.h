// Access keys in control and menu texts: "&" marks the next character as
// the key, "&&" stands for a literal "&".
#pragma once

#include <string>

namespace plat {

// The text as shown: single '&' removed, "&&" as one '&'.
std::string StripAccessPrefix(const std::string& text);
// The marked character, upper-cased if it is an ASCII letter; 0 when the
// text marks none or marks a character no virtual-key code can name.
int AccessKeyOf(const std::string& text);

}  // namespace plat
