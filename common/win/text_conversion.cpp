#include "common/win/text_conversion.h"

#include <cstdint>

#include <windows.h>
#include <shellapi.h>

std::string utf8_from_wide(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (bytes > 0) {
        std::string result(static_cast<std::size_t>(bytes), '\0');
        WideCharToMultiByte(CP_UTF8, 0, text.data(), length, result.data(), bytes, nullptr, nullptr);
        return result;
    }
    // The system refused the text as a whole: keep what is plain ASCII so a
    // name still reads, and mark the rest.
    std::string result;
    result.reserve(text.size());
    for (const wchar_t unit : text) {
        result.push_back(static_cast<std::uint16_t>(unit) <= 127 ? static_cast<char>(unit) : '?');
    }
    return result;
}

std::wstring wide_from_utf8(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    if (units > 0) {
        std::wstring result(static_cast<std::size_t>(units), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, text.data(), length, result.data(), units);
        return result;
    }
    // Byte by byte, each read as a signed 8-bit number: bytes from 0x80 up
    // become units 0xFF80..0xFFFF, which match no real device name.
    std::wstring result;
    result.reserve(text.size());
    for (const char byte : text) {
        const auto value = static_cast<std::int16_t>(static_cast<std::int8_t>(byte));
        result.push_back(static_cast<wchar_t>(static_cast<std::uint16_t>(value)));
    }
    return result;
}

std::vector<std::string> utf8_command_line() {
    std::vector<std::string> words;
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return words;
    for (int i = 0; i < count; ++i) words.push_back(utf8_from_wide(wide[i]));
    LocalFree(wide);
    return words;
}
