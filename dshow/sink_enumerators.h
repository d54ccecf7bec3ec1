// The enumerator of the media types the sink's pin offers; it owns its own
// copy of the list. Windows only.
#pragma once

#include <dshow.h>

#include <vector>

#include "dshow/media_type.h"

namespace DShow {

// E_POINTER for a null `out`, E_OUTOFMEMORY when it cannot be made.
HRESULT create_media_type_enumerator(const std::vector<MediaType>& types, IEnumMediaTypes** out);

}  // namespace DShow
