/*
 * Loads the source module from its path and gives the tests sources, readers, frames and reference
 * pictures. create_source() goes through the pointers that load() filled in, so source_module()
 * has to succeed first. A frame travels from make_reader(), which fixes a native type, through
 * read_frame(), which copies one sample, to a comparison with expected_picture() or is_grey().
 */
#include "tests/mfcamera/mf_source_host.h"

#include <gtest/gtest.h>

#include <mferror.h>

#include "pixels/frame_scaler.h"
#include "tests/virtualcam/test_pattern.h"

void start_media_foundation() {
    // A local static runs MFStartup on the first call only; later calls check the stored result,
    // so a failed start fails each caller.
    static const HRESULT started = MFStartup(MF_VERSION, MFSTARTUP_FULL);
    ASSERT_EQ(started, S_OK);
}

bool SourceModule::load() {
    library = LoadLibraryW(ZAV_MF_SOURCE_PATH);
    if (library == nullptr) return false;
    // The step through void* keeps compilers from warning about a cast between unrelated function
    // pointer types.
    get_class_object = reinterpret_cast<decltype(get_class_object)>(
        reinterpret_cast<void*>(GetProcAddress(library, "DllGetClassObject")));
    can_unload_now =
        reinterpret_cast<decltype(can_unload_now)>(reinterpret_cast<void*>(GetProcAddress(library, "DllCanUnloadNow")));
    register_server = reinterpret_cast<decltype(register_server)>(
        reinterpret_cast<void*>(GetProcAddress(library, "DllRegisterServer")));
    unregister_server = reinterpret_cast<decltype(unregister_server)>(
        reinterpret_cast<void*>(GetProcAddress(library, "DllUnregisterServer")));
    return get_class_object && can_unload_now && register_server && unregister_server;
}

// Asks the module's class factory directly instead of CoCreateInstance, so the class need not be
// registered. Null when either step fails; the module must have been loaded.
ComPtr<IMFMediaSource> SourceModule::create_source(int instance) const {
    ComPtr<IClassFactory> factory;
    if (FAILED(get_class_object(source_clsid(instance), IID_PPV_ARGS(&factory)))) return nullptr;
    ComPtr<IMFMediaSource> source;
    if (FAILED(factory->CreateInstance(nullptr, IID_PPV_ARGS(&source)))) return nullptr;
    return source;
}

const SourceModule& source_module() {
    // The result of load() is not reported here; when the library could not be loaded, its handle
    // stays null, which the fixtures check.
    static SourceModule module = [] {
        SourceModule loaded;
        loaded.load();
        return loaded;
    }();
    return module;
}

bool describe_source(IMFMediaSource* source, ComPtr<IMFPresentationDescriptor>* presentation,
                     ComPtr<IMFStreamDescriptor>* stream) {
    // Releases what the caller's pointer held before, so the same variable can be filled again
    // without a leak.
    HRESULT hr = source->CreatePresentationDescriptor(presentation->ReleaseAndGetAddressOf());
    EXPECT_EQ(hr, S_OK) << "CreatePresentationDescriptor";
    if (hr != S_OK || stream == nullptr) return hr == S_OK;
    BOOL selected = FALSE;
    hr = (*presentation)->GetStreamDescriptorByIndex(0, &selected, stream->ReleaseAndGetAddressOf());
    EXPECT_EQ(hr, S_OK) << "GetStreamDescriptorByIndex(0)";
    return hr == S_OK;
}

ComPtr<IMFSourceReader> make_reader(IMFMediaSource* source, const ReaderType& type) {
    ComPtr<IMFSourceReader> reader;
    if (FAILED(MFCreateSourceReaderFromMediaSource(source, nullptr, &reader))) return nullptr;
    // The loop needs no bound, since GetNativeMediaType fails once the index passes the last type.
    for (DWORD i = 0;; ++i) {
        ComPtr<IMFMediaType> native;
        if (FAILED(reader->GetNativeMediaType(0, i, &native))) return nullptr;  // not offered
        GUID subtype{};
        UINT32 width = 0;
        UINT32 height = 0;
        UINT32 numerator = 0;
        UINT32 denominator = 0;
        native->GetGUID(MF_MT_SUBTYPE, &subtype);
        MFGetAttributeSize(native.Get(), MF_MT_FRAME_SIZE, &width, &height);
        MFGetAttributeRatio(native.Get(), MF_MT_FRAME_RATE, &numerator, &denominator);
        // The zero test must come before the division. The division drops the remainder: 30/1
        // gives 30, but 30000/1001 gives 29 and does not match 30.
        if (IsEqualGUID(subtype, *type.subtype) && width == type.width && height == type.height && denominator != 0 &&
            numerator / denominator == type.fps) {
            // Choosing a native type keeps the reader from converting, so the tests see the bytes
            // as the source wrote them.
            if (FAILED(reader->SetCurrentMediaType(0, nullptr, native.Get()))) return nullptr;
            return reader;
        }
    }
}

bool read_frame(IMFSourceReader* reader, VideoFrame* frame, HRESULT* result) {
    // A read may succeed without a sample, so it is tried up to ten times. Each try overwrites
    // both clock readings, which therefore enclose only the read that returned the frame.
    for (int attempt = 0; attempt < 10; ++attempt) {
        DWORD stream = 0;
        DWORD flags = 0;
        LONGLONG time = 0;
        ComPtr<IMFSample> sample;
        frame->read_before = MFGetSystemTime();
        const HRESULT hr = reader->ReadSample(0, 0, &stream, &flags, &time, &sample);
        frame->read_after = MFGetSystemTime();
        // Stored before the checks, so the caller learns the result of a failed read too. With an
        // error or end-of-stream flag it can be a success code although the function returns
        // false.
        if (result != nullptr) *result = hr;
        if (FAILED(hr) || (flags & (MF_SOURCE_READERF_ERROR | MF_SOURCE_READERF_ENDOFSTREAM)) != 0) return false;
        if (!sample) {
            // A live source ticks only when it has no sample to give any more.
            if ((flags & MF_SOURCE_READERF_STREAMTICK) != 0) return false;
            continue;
        }
        ComPtr<IMFMediaBuffer> buffer;
        if (FAILED(sample->ConvertToContiguousBuffer(&buffer))) return false;
        BYTE* data = nullptr;
        DWORD length = 0;
        if (FAILED(buffer->Lock(&data, nullptr, &length))) return false;
        // Copied while the buffer is locked, as the pointer is not valid after Unlock.
        frame->bytes.assign(data, data + length);
        buffer->Unlock();
        LONGLONG sample_time = 0;
        LONGLONG duration = 0;
        sample->GetSampleTime(&sample_time);
        sample->GetSampleDuration(&duration);
        frame->time = sample_time;
        frame->duration = duration;
        return true;
    }
    return false;
}

bool all_bytes(const std::vector<std::uint8_t>& bytes, std::uint8_t value) {
    for (const std::uint8_t byte : bytes) {
        if (byte != value) return false;
    }
    // An empty frame fails, so a read that gave no bytes cannot pass for a grey one.
    return !bytes.empty();
}

bool is_grey(const std::vector<std::uint8_t>& bytes, const GUID& subtype) {
    if (!IsEqualGUID(subtype, MFVideoFormat_RGB32)) return all_bytes(bytes, 127);
    // Rules out an empty or cut-off frame before the first pixel is read as the reference.
    if (bytes.size() < 4 || bytes.size() % 4 != 0) return false;
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        // Each pixel is compared with the first, so the exact shade is left open: 126, 127, 126,
        // 255 throughout would pass, while one differing pixel or an alpha other than 255 fails.
        if (bytes[i] != bytes[0] || bytes[i + 1] != bytes[1] || bytes[i + 2] != bytes[2] || bytes[i + 3] != 255) {
            return false;
        }
    }
    return true;
}

std::vector<std::uint8_t> expected_picture(std::int32_t width, std::int32_t height, std::uint32_t seed,
                                           const ReaderType& type) {
    // NV12 stands for any subtype other than the two tested below.
    ScalerTargetFormat target = ScalerTargetFormat::NV12;
    if (IsEqualGUID(*type.subtype, MFVideoFormat_YUY2)) target = ScalerTargetFormat::YUY2;
    if (IsEqualGUID(*type.subtype, MFVideoFormat_RGB32)) target = ScalerTargetFormat::RGB32;
    FrameScaler scaler;
    // The target size goes in before the picture's own size; swapping the pairs would scale the
    // wrong way.
    frame_scaler_init(scaler, target, static_cast<std::int32_t>(type.width), static_cast<std::int32_t>(type.height),
                      width, height);
    scaler.target_top_down = true;
    // The buffer's size comes from the scaler, so it can be asked for only after the init.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(frame_scaler_target_size(scaler)));
    const std::vector<std::uint8_t> pattern = make_test_pattern(width, height, seed);
    frame_scaler_scale(scaler, out.data(), pattern.data());
    return out;
}
