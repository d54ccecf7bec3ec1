// The media source of one camera instance, as Media Foundation hosts and
// the Windows camera pipeline load it: live, one video stream, no seeking
// and no pause. Construction makes nothing but the object (the pipeline
// creates sources when it lists cameras); the descriptor is made on first
// use, the frames only while started. Windows only.
#pragma once

#include <windows.h>
#include <mfidl.h>
#include <wrl/client.h>

#include <cstdint>

#include "mfcamera/mf_com.h"
#include "mfcamera/mf_media_stream.h"

class ZavMediaSource final : public DShow::ComObject<IMFMediaSourceEx, IMFGetService, NoKsSets> {
public:
    // Null when out of memory.
    static Microsoft::WRL::ComPtr<ZavMediaSource> Create(std::int32_t instance);

    // IMFMediaEventGenerator
    STDMETHODIMP GetEvent(DWORD flags, IMFMediaEvent** event) override;
    STDMETHODIMP BeginGetEvent(IMFAsyncCallback* callback, IUnknown* state) override;
    STDMETHODIMP EndGetEvent(IMFAsyncResult* result, IMFMediaEvent** event) override;
    STDMETHODIMP QueueEvent(MediaEventType type, REFGUID extended, HRESULT status, const PROPVARIANT* value) override;
    // IMFMediaSource
    STDMETHODIMP GetCharacteristics(DWORD* characteristics) override;
    STDMETHODIMP CreatePresentationDescriptor(IMFPresentationDescriptor** descriptor) override;
    STDMETHODIMP Start(IMFPresentationDescriptor* descriptor, const GUID* time_format,
                       const PROPVARIANT* start_position) override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Shutdown() override;
    // IMFMediaSourceEx
    STDMETHODIMP GetSourceAttributes(IMFAttributes** attributes) override;
    STDMETHODIMP GetStreamAttributes(DWORD stream_id, IMFAttributes** attributes) override;
    STDMETHODIMP SetD3DManager(IUnknown* manager) override;
    // IMFGetService
    STDMETHODIMP GetService(REFGUID service, REFIID riid, void** out) override;

private:
    explicit ZavMediaSource(std::int32_t instance);
    ~ZavMediaSource() override;

    // Under lock_: the event queue, attributes, descriptor and stream, made
    // on first use; MF_E_SHUTDOWN after Shutdown.
    HRESULT ready_locked();

    const MfModuleToken token_;
    const std::int32_t instance_;
    SRWLOCK lock_ = SRWLOCK_INIT;
    bool shut_down_ = false;
    bool started_ = false;
    bool stream_announced_ = false;  // MENewStream sent and the stream still selected
    Microsoft::WRL::ComPtr<IMFMediaEventQueue> events_;
    Microsoft::WRL::ComPtr<IMFAttributes> source_attributes_;
    Microsoft::WRL::ComPtr<IMFAttributes> stream_attributes_;
    Microsoft::WRL::ComPtr<IMFPresentationDescriptor> descriptor_;
    Microsoft::WRL::ComPtr<ZavMediaStream> stream_;
};
