// The class identifiers of the Media Foundation sources of the two camera
// instances: the registration tool names them to the camera pipeline, the
// source module serves them. Apart from the DirectShow filters' identifiers,
// whose server is the other module. Windows only.
#pragma once

#include <windows.h>

#include <cstdint>

// {5E0B7A31-2C4D-4F6A-9E1B-7D3C2A9F4B10} with the last byte increased by
// `instance` (modulo 256): instance 0 ends in 10, instance 1 in 11.
CLSID mf_source_clsid(std::int32_t instance);

// The first instance whose source class identifier equals `clsid`, or -1.
std::int32_t mf_source_instance_from_clsid(REFCLSID clsid);

// "{5E0B7A31-...}" as the registration wants it; returns `text`.
const wchar_t* mf_source_clsid_string(std::int32_t instance, wchar_t (&text)[40]);
