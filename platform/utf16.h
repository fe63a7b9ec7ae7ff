// Windows speaks UTF-16; the layers above speak bytes, taken as UTF-8.
// Used by the *_win32.cpp files only.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// False when the bytes are not UTF-8 (no name can be made of them).
bool to_utf16(std::string_view utf8, std::wstring& out);
// Unpaired surrogates, which Windows allows in names, become U+FFFD.
std::string to_utf8(std::wstring_view utf16);

}  // namespace platform
