// A name another program chose (a process's file name, a camera's friendly
// name), made fit for a console line. Any process of the same user can name
// itself, and a driver its device, with escape sequences that clear the
// console or move the cursor to forge lines, so every control character
// (C0, DEL, C1) and every lone surrogate becomes U+FFFD. Portable.
#pragma once

#include <string>
#include <string_view>

// UTF-8 of the UTF-16 `name`, controls and lone surrogates replaced.
std::string display_name(std::u16string_view name);

// The same for a name the system gave as wchar_t text (UTF-16 on Windows).
template <typename WideText>
std::string display_name_of_wide(const WideText& name) {
    static_assert(sizeof(name[0]) == sizeof(char16_t), "UTF-16 text");
    return display_name(std::u16string(name.begin(), name.end()));
}
