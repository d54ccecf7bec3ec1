// Steps of the Win32 frame queue that tests reach directly.
#pragma once

#include <windows.h>

#include <cstdint>

// A new paging-file mapping of `size` bytes under `name`, or null, also when
// the name already existed: the creation itself is what tells two writers
// apart that started at the same moment. `security` is that of every object
// of an instance (make_instance_object_security).
HANDLE frame_queue_create_mapping(const wchar_t* name, std::uint32_t size, SECURITY_ATTRIBUTES* security);
