// How the virtual camera fits the forwarded picture to a size of another
// shape that an app asked for. The forwarder's --fit option chooses it, the
// instance's fit block carries it, the scaler applies it. Portable.
#pragma once

#include <cstdint>

enum class FrameFit : std::int32_t {
    // The whole picture, squeezed or stretched to the app's shape.
    Stretch = 0,
    // The largest centred part of the picture that has the app's shape,
    // scaled to it: what a camera's mode of that shape shows.
    Crop = 1,
};
