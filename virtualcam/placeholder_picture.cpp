#include "virtualcam/placeholder_picture.h"

#include <windows.h>

#include <cstring>

namespace {

constexpr std::size_t picture_bytes =
    static_cast<std::size_t>(placeholder_picture_width) * placeholder_picture_height * 3 / 2;

// Static storage: the picture cannot fail to exist, and its pages are only
// touched once a frame thread first needs it.
std::uint8_t picture[picture_bytes];
INIT_ONCE picture_once = INIT_ONCE_STATIC_INIT;

BOOL CALLBACK fill_picture(PINIT_ONCE, PVOID, PVOID*) {
    std::memset(picture, 127, sizeof picture);
    return TRUE;
}

}  // namespace

const std::uint8_t* placeholder_picture() {
    InitOnceExecuteOnce(&picture_once, fill_picture, nullptr, nullptr);
    return picture;
}
