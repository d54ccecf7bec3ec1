// Windows on the X display of the preview tests (DISPLAY, an Xvfb the
// ctest fixture starts), and screenshots of that display. Windows only.
//
// The tests share one Wine prefix, whose default desktop may already be up
// without any display (started by a test that needed no window); windows
// of that desktop go nowhere. So the preview process makes a desktop of its
// own, whose desktop process starts with this process's DISPLAY.
#pragma once

#include <windows.h>

#include <string>

#include "tests/preview_apps/rgb_reference.h"

namespace preview {

// Puts the calling thread on a desktop of this process's own. Call before
// the thread makes any window or enters a COM apartment (which makes one).
bool use_own_desktop();

// Dispatches this thread's messages for `ms` milliseconds.
void pump_messages(DWORD ms);

// The whole X screen, as `xwd -root` reads it; false with `error` set when
// the screenshot could not be taken or read. Pumps messages while it waits.
bool take_screenshot(BgrImage* image, std::string& error);

// An X window dump (XWD version 7, TrueColor ZPixmap of 24 or 32 bits a
// pixel) read into top-down BGR rows.
bool parse_xwd(const std::string& bytes, BgrImage* image, std::string& error);

}  // namespace preview
