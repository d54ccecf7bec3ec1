/*
 * Publishes a fit choice to other processes through a named mapping and looks it up again under
 * the same name. Both directions map the whole object, measure the view and leave the bytes to the
 * fit block functions. The writer hands its caller the open handle, while the reader keeps nothing
 * open.
 */
#include "frame_queue/fit_mapping.h"

#include <string>

#include "common/win/object_security.h"
#include "common/win/trace.h"
#include "common/win/win_handles.h"
#include "frame_queue/instance_object_name.h"
#include "frame_queue/fit_block.h"

namespace {

// The bytes a view may be read over: a mapping of that name made by
// something else may be smaller than a block (VirtualQuery reports whole
// pages of it).
std::size_t view_size(const void* view) {
    MEMORY_BASIC_INFORMATION info{};
    // A failed query counts as 0 bytes, which both callers treat as too small.
    return VirtualQuery(view, &info, sizeof info) == sizeof info ? info.RegionSize : 0;
}

}  // namespace

HANDLE create_fit_mapping(std::int32_t instance, FrameFit fit) {
    ObjectSecurity security;
    if (!make_instance_object_security(security)) return nullptr;
    const std::wstring name = instance_object_name(L"ZAVVirtualCamFit", instance);
    UniqueHandle mapping(CreateFileMappingW(INVALID_HANDLE_VALUE, &security.attributes, PAGE_READWRITE, 0,
                                            static_cast<DWORD>(kFitBlockSize), name.c_str()));
    if (!mapping) {
        trace_win32_failure("CreateFileMappingW (fit block)", GetLastError());
        return nullptr;
    }
    // Length 0 maps the object at whatever size it has, since an existing one keeps its own size,
    // not the one requested above.
    void* view = MapViewOfFile(mapping.get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0);
    if (view == nullptr) {
        trace_win32_failure("MapViewOfFile (fit block)", GetLastError());
        return nullptr;
    }
    const bool fits = view_size(view) >= kFitBlockSize;
    if (fits) fit_block_write(view, fit);
    UnmapViewOfFile(view);
    // The view is gone, but the released handle keeps the name alive; on refusal the destructor
    // closes it.
    return fits ? mapping.release() : nullptr;
}

FrameFit read_fit_mapping(std::int32_t instance) {
    const std::wstring name = instance_object_name(L"ZAVVirtualCamFit", instance);
    const UniqueHandle mapping(OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str()));
    if (!mapping) return FrameFit::Stretch;
    const void* view = MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0);
    if (view == nullptr) return FrameFit::Stretch;
    const FrameFit fit = fit_block_read(view, view_size(view));
    UnmapViewOfFile(view);
    return fit;
}
