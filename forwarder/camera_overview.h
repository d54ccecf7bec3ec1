// The --list-cameras text: every camera with every profile, each marked
// where forwarding cannot take it, and this system's own cameras marked.
// Portable; the command that enumerates lives in camera_selection.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dshow/format_caps.h"

struct CameraOverview {
    std::string name;  // UTF-8
    std::vector<DShow::FormatCaps> caps;
    std::int32_t own_instance = -1;  // ours: the virtual camera's instance
};

// A profile's size, or size range, and rate as -l spells them:
// "640x480 @ 30 fps", "160x120-640x480 @ 30 fps".
std::string profile_size_and_rate_text(const DShow::FormatCaps& caps);

// Why the forwarder refuses this profile as it is forwarded by default (at
// its smallest size), in words for the listing; empty when it takes it.
std::string profile_refusal(const DShow::FormatCaps& caps);

// "Cameras:" and, per camera, its position and name, then one line per
// profile as -l numbers them, with real format names (YVYU included).
std::string camera_overview_text(const std::vector<CameraOverview>& cameras);
