// Who may open the named objects of a virtual-camera instance (its queue's
// mapping and events, and any other object an instance shares between the
// forwarder and the apps): the user this process runs as, SYSTEM and
// Administrators, each with every right; nobody else. A medium integrity
// label that refuses reading, writing and executing from below, so that a
// low-integrity or AppContainer process of the same user cannot watch the
// camera without the camera permission of its host.
//
// Explicit, rather than the creator's default DACL: an elevated creator's
// default gives only Administrators and SYSTEM, which would shut out every
// app of the same user that runs unelevated. The label is medium whoever
// creates the object, so an elevated creator's objects stay open to
// unelevated peers; a creator below medium cannot set it and gets nothing.
//
// Windows only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

// One self-relative security descriptor: a single block, so the record can
// be moved and the attributes point into it for as long as it lives.
struct ObjectSecurity {
    std::unique_ptr<std::uint8_t[]> descriptor;
    SECURITY_ATTRIBUTES attributes{};  // not inheritable
};

// The descriptor for the objects of an instance, built from this process's
// token. False, with a trace, when it cannot be built: the caller then
// creates nothing, since an object with the default security is exactly
// what this is meant to prevent.
bool make_instance_object_security(ObjectSecurity& security);
