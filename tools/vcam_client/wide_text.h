// UTF-8 <-> UTF-16 at the boundary with Windows: the client works in UTF-8,
// device names and paths are UTF-16 there. Windows only.
#pragma once

#include <string>

std::string utf8_from_wide(const std::wstring& text);
std::wstring wide_from_utf8(const std::string& text);
