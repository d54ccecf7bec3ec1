// IEnumMediaTypes over the formats an OutputPin offers, in order. Windows only.
#pragma once

#include <dshow.h>

#include <cstddef>
#include <vector>

#include "dshow/media_type.h"

namespace DShow {

class OutputPinImpl;

// The enumerator keeps a reference to the pin (and so to its filter), works
// on a snapshot of the offered list and takes a new one on Reset.
HRESULT create_offered_type_enumerator(OutputPinImpl& pin, IEnumMediaTypes** out);

}  // namespace DShow
