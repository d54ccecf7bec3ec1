// Writing one received frame to disk: its raw bytes, or a 24-bit PNG made
// by the Windows Imaging Component. Windows only; the PNG needs COM
// initialised on the calling thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/pixel_format.h"

// Writes `size` bytes to `path`, replacing the file. False with `error` set.
bool save_raw_file(const std::wstring& path, const std::uint8_t* data, std::size_t size, std::string& error);

// Converts an NV12, I420 or YUY2 frame to BGR and encodes it as a PNG at
// `path`, replacing the file. False with `error` set.
bool save_png_file(const std::wstring& path, PixelFormat format, const std::uint8_t* data, std::size_t size,
                   std::int32_t width, std::int32_t height, std::string& error);
