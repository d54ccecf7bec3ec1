// The enumerators of pins and media types: one template over a snapshot of
// items, so both answer every misuse the same way. Windows only.
#pragma once

#include <dshow.h>
#include <wrl/client.h>

#include <functional>
#include <vector>

#include "dshow/media_type.h"

namespace DShow {

// Takes the items an enumerator walks: once when it is made and again on
// every Reset. It owns whatever keeps its source alive (a reference to the
// filter or the pin), and may be called on any thread.
using PinSnapshot = std::function<std::vector<Microsoft::WRL::ComPtr<IPin>>()>;
using MediaTypeSnapshot = std::function<std::vector<MediaType>()>;

// Null when out of memory. Next hands out references (pins) or task-memory
// copies (types) for the caller to release; with count > 1 it needs
// `fetched` (E_INVALIDARG otherwise, as DirectShow's own enumerators
// answer); past the end it gives what is left, S_FALSE and *fetched = that
// number; a failed copy gives nothing (E_OUTOFMEMORY). Skip past the end
// stops at the end with S_FALSE. Clone starts where the original stands.
Microsoft::WRL::ComPtr<IEnumPins> create_pin_enumerator(PinSnapshot snapshot);
Microsoft::WRL::ComPtr<IEnumMediaTypes> create_media_type_enumerator(MediaTypeSnapshot snapshot);

}  // namespace DShow
