// The enumerators the sink hands out: its one pin, and the media types its pin
// offers. Each enumerator owns its own copy of what it walks. Windows only.
#pragma once

#include <dshow.h>

#include <vector>

#include "capture/media_type.h"

namespace DShow {

// The enumerator holds a reference to `pin` (and so to its filter).
// E_POINTER for a null `out`, E_OUTOFMEMORY when it cannot be made.
HRESULT create_pin_enumerator(IPin* pin, IEnumPins** out);

HRESULT create_media_type_enumerator(const std::vector<MediaType>& types, IEnumMediaTypes** out);

}  // namespace DShow
