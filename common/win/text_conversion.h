// UTF-16 <-> UTF-8 at the boundary with the capture kit, whose device names
// and paths are UTF-16 while zav-vcam works in UTF-8. Windows only.
#pragma once

#include <string>
#include <vector>

std::string utf8_from_wide(const std::wstring& text);
std::wstring wide_from_utf8(const std::string& text);

// The program's command line as UTF-8 words, from the wide one: the narrow
// argv holds the ANSI code page, where a name outside it is lost. Empty when
// Windows cannot split it.
std::vector<std::string> utf8_command_line();
