#include <cwchar>

#include "frame_queue/frame_queue.h"

void frame_queue_mapping_name(std::int32_t instance, wchar_t (&name)[64]) {
    // No namespace prefix: writer and readers meet in the session's own namespace.
    std::swprintf(name, 64, L"%ls_%d", L"ZAVVirtualCamVideo", static_cast<int>(instance));
}
