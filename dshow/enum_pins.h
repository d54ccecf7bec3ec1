// IEnumPins over a filter's one pin. Windows only.
#pragma once

#include <dshow.h>

#include <cstddef>

namespace DShow {

// The enumerator holds a reference to `pin` (and so to its filter) and
// starts at `position` (0 or 1).
HRESULT create_pin_enumerator(IPin* pin, std::size_t position, IEnumPins** out);

}  // namespace DShow
