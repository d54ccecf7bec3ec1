/*
 * Converts in two calls each way: the first measures the result, the second fills a string of that
 * length. Empty input returns early because Windows refuses a length of 0, and a failed
 * measurement also gives an empty string.
 */
#include "tools/vcam_client/wide_text.h"

#include <windows.h>

std::string utf8_from_wide(const std::wstring& text) {
    if (text.empty()) return {};
    // The length is passed explicitly, so no terminator is counted or written.
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    if (length <= 0) return {};
    std::string out(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length, nullptr,
                        nullptr);
    return out;
}

std::wstring wide_from_utf8(const std::string& text) {
    if (text.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) return {};
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length);
    return out;
}
