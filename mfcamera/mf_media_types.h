// Media Foundation media types of the offered video types, and back.
// Windows only.
#pragma once

#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>

#include "mfcamera/mf_offered_types.h"

// A new video media type: subtype, frame size and rate, square pixels,
// progressive, fixed-size independent samples of the packed frame size, a
// top-down default stride, studio-range BT.601 for the YUV formats.
HRESULT make_mf_media_type(const MfVideoType& type, IMFMediaType** out);

// The offered type `media_type` describes; false when it is not one.
bool read_mf_media_type(IMFMediaType* media_type, MfVideoType* type);

// The four-character code or D3DFORMAT value MFCreate2DMediaBuffer takes.
DWORD mf_buffer_fourcc(PixelFormat format);
