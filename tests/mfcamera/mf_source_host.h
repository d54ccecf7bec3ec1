// A host of the Media Foundation sources for the tests: loads the source
// module as COM would, makes the source of an instance and reads it the way
// Media Foundation apps do (source reader, media session).
#pragma once

#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>
#include <mfreadwrite.h>
#include <wrl/client.h>

#include <cstdint>
#include <vector>

#include "common/pixel_format.h"

using Microsoft::WRL::ComPtr;

// {5E0B7A31-2C4D-4F6A-9E1B-7D3C2A9F4B10} + instance, written out here so the
// tests do not take them from the code under test.
inline CLSID source_clsid(int instance) {
    return CLSID{0x5E0B7A31,
                 0x2C4D,
                 0x4F6A,
                 {0x9E, 0x1B, 0x7D, 0x3C, 0x2A, 0x9F, 0x4B, static_cast<unsigned char>(0x10 + instance)}};
}

// MFStartup for the process, once.
void start_media_foundation();

struct SourceModule {
    HMODULE library = nullptr;
    HRESULT(WINAPI* get_class_object)(REFCLSID, REFIID, void**) = nullptr;
    HRESULT(WINAPI* can_unload_now)() = nullptr;
    HRESULT(WINAPI* register_server)() = nullptr;
    HRESULT(WINAPI* unregister_server)() = nullptr;

    bool load();
    ComPtr<IMFMediaSource> create_source(int instance) const;
};

// The module, loaded once per process.
const SourceModule& source_module();

// The presentation descriptor of `source` and, unless `stream` is null, the
// descriptor of its one stream. False, with a failed expectation naming the
// call, where a call does not answer S_OK.
bool describe_source(IMFMediaSource* source, ComPtr<IMFPresentationDescriptor>* presentation,
                     ComPtr<IMFStreamDescriptor>* stream = nullptr);

struct VideoFrame {
    std::vector<std::uint8_t> bytes;  // packed rows, as the buffer's contiguous form
    std::int64_t time = 0;
    std::int64_t duration = 0;
    std::int64_t read_before = 0;  // MFGetSystemTime before and after the read
    std::int64_t read_after = 0;
};

struct ReaderType {
    const GUID* subtype;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t fps;
};

// A source reader over `source` with `type` chosen among the native types.
ComPtr<IMFSourceReader> make_reader(IMFMediaSource* source, const ReaderType& type);

// The next sample; false on a failed read, a stream tick (the source's
// answer when it shuts down) or no sample.
bool read_frame(IMFSourceReader* reader, VideoFrame* frame, HRESULT* result = nullptr);

// Every byte equal to `value`.
bool all_bytes(const std::vector<std::uint8_t>& bytes, std::uint8_t value);
// Grey as each format carries it: every YUV byte 127, every RGB32 pixel the
// same (the placeholder's 127, 127, 127 converted) with alpha 255.
bool is_grey(const std::vector<std::uint8_t>& bytes, const GUID& subtype);

// The test pattern of a writer of `width` x `height` (seed `seed`) as the
// source must deliver it at the reader's type: scaled, converted, packed,
// RGB rows top-down.
std::vector<std::uint8_t> expected_picture(std::int32_t width, std::int32_t height, std::uint32_t seed,
                                           const ReaderType& type);
