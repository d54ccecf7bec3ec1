// Self-registration of the two instances: their COM class keys and their
// entries in the video input device category of the filter mapper. Runs on
// the caller's thread, which must have initialised COM.
#pragma once

#include <windows.h>

// Both instances or neither: a failure unregisters both again and is
// returned.
HRESULT register_instances();

// Removes both instances, each attempted; the first failure, or S_OK. What is
// already absent is no failure.
HRESULT unregister_instances();
