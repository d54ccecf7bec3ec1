/*
 * Puts one frame on disk, either as the bytes stand or as a PNG. The PNG path first converts the
 * frame to BGR in memory, then takes the imaging component through a fixed order: stream, encoder,
 * frame, pixels, commits. The first step that fails ends the work with a message that carries its
 * HRESULT.
 */
#include "tools/vcam_client/frame_files.h"

#include <windows.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <cstdio>
#include <vector>

#include "tools/vcam_client/frame_to_bgr.h"

using Microsoft::WRL::ComPtr;

namespace {

// The cast matches %lX, since HRESULT is signed: E_FAIL prints as 0x80004005.
std::string failure(const char* what, HRESULT hr) {
    char text[96];
    std::snprintf(text, sizeof(text), "%s (0x%08lX)", what, static_cast<unsigned long>(hr));
    return text;
}

// Sets the message and returns false, so a failed step can leave the caller in one statement.
bool fail(std::string& error, const char* what, HRESULT hr) {
    error = failure(what, hr);
    return false;
}

// Owns a file handle from CreateFileW.
struct ScopedFile {
    HANDLE handle;
    explicit ScopedFile(HANDLE h) : handle(h) {}
    ~ScopedFile() {
        // CreateFileW reports failure with INVALID_HANDLE_VALUE, not null, and that value must not
        // be closed.
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    ScopedFile(const ScopedFile&) = delete;
    ScopedFile& operator=(const ScopedFile&) = delete;
};

}  // namespace

bool save_raw_file(const std::wstring& path, const std::uint8_t* data, std::size_t size, std::string& error) {
    ScopedFile file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.handle == INVALID_HANDLE_VALUE) {
        error = failure("cannot create the raw file", HRESULT_FROM_WIN32(GetLastError()));
        return false;
    }
    std::size_t written_total = 0;
    // WriteFile takes a 32-bit count and may write less than asked, so the loop advances by what
    // was written, at most 1 GiB a call: 2.5 GiB goes out as 1, 1 and 0.5. A size of 0 skips the
    // loop and leaves an empty file. After an error the part already written stays on disk.
    while (written_total < size) {
        const std::size_t rest = size - written_total;
        const DWORD chunk = rest > 0x40000000u ? 0x40000000u : static_cast<DWORD>(rest);
        DWORD written = 0;
        if (!WriteFile(file.handle, data + written_total, chunk, &written, nullptr) || written == 0) {
            error = failure("cannot write the raw file", HRESULT_FROM_WIN32(GetLastError()));
            return false;
        }
        written_total += written;
    }
    return true;
}

bool save_png_file(const std::wstring& path, PixelFormat format, const std::uint8_t* data, std::size_t size,
                   std::int32_t width, std::int32_t height, std::string& error) {
    std::vector<std::uint8_t> bgr;
    // Converting before the file is opened means that a frame that cannot be converted leaves an
    // existing file at `path` untouched. It also proves width and height positive for the unsigned
    // casts below.
    if (!convert_frame_to_bgr24(format, data, size, width, height, bgr)) {
        error = "the kept sample cannot be converted to a picture (format, size or length)";
        return false;
    }
    ComPtr<IWICImagingFactory> factory;
    HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                  reinterpret_cast<void**>(factory.GetAddressOf()));
    if (FAILED(hr)) return fail(error, "no imaging factory", hr);
    ComPtr<IWICStream> stream;
    hr = factory->CreateStream(stream.GetAddressOf());
    if (FAILED(hr)) return fail(error, "no imaging stream", hr);
    hr = stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE);
    if (FAILED(hr)) return fail(error, "cannot create the PNG file", hr);
    ComPtr<IWICBitmapEncoder> encoder;
    hr = factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.GetAddressOf());
    if (FAILED(hr)) return fail(error, "no PNG encoder", hr);
    hr = encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache);
    if (FAILED(hr)) return fail(error, "the PNG encoder did not start", hr);
    ComPtr<IWICBitmapFrameEncode> frame;
    ComPtr<IPropertyBag2> frame_options;
    hr = encoder->CreateNewFrame(frame.GetAddressOf(), frame_options.GetAddressOf());
    if (FAILED(hr)) return fail(error, "no PNG frame", hr);
    hr = frame->Initialize(frame_options.Get());
    // Each SUCCEEDED test keeps the first failure in hr, so the message shows the code of the step
    // that failed.
    if (SUCCEEDED(hr)) hr = frame->SetSize(static_cast<UINT>(width), static_cast<UINT>(height));
    if (FAILED(hr)) return fail(error, "the PNG frame was refused", hr);
    // The encoder may answer with the pixel format it will take instead; only
    // ours is written, so anything else is a failure.
    WICPixelFormatGUID pixel_format = GUID_WICPixelFormat24bppBGR;
    hr = frame->SetPixelFormat(&pixel_format);
    if (FAILED(hr) || !IsEqualGUID(pixel_format, GUID_WICPixelFormat24bppBGR))
        return fail(error, "the PNG encoder does not take 24-bit BGR", FAILED(hr) ? hr : E_FAIL);
    // Rows are packed without padding, as the converter lays them out: 1280x720 has a stride of
    // 3840 and a buffer of 2764800 bytes.
    const UINT stride = static_cast<UINT>(width) * 3;
    hr = frame->WritePixels(static_cast<UINT>(height), stride, static_cast<UINT>(bgr.size()), bgr.data());
    // The frame has to be committed before the encoder, whose commit completes the file.
    if (SUCCEEDED(hr)) hr = frame->Commit();
    if (SUCCEEDED(hr)) hr = encoder->Commit();
    if (FAILED(hr)) return fail(error, "writing the PNG failed", hr);
    return true;
}
