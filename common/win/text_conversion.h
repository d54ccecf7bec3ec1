// UTF-16 <-> UTF-8 at the boundary with the capture kit, whose device names
// and paths are UTF-16 while zav-vcam works in UTF-8. Windows only.
#pragma once

#include <string>

std::string utf8_from_wide(const std::wstring& text);
std::wstring wide_from_utf8(const std::string& text);
