/*
 * Builds one self-relative security descriptor that grants full access to the process's user,
 * SYSTEM and Administrators, and carries a medium integrity label. The SIDs are collected first,
 * since their lengths set the ACL sizes. The ACLs are then filled in stack buffers, tied together
 * by an absolute descriptor that only points at them, and flattened into one heap block that
 * outlives the call. A failed step leaves a trace and returns false, and the caller's record is
 * written only once everything has succeeded.
 */
#include "common/win/object_security.h"

#include <new>
#include <utility>

#include "common/win/trace.h"
#include "common/win/win_handles.h"

namespace {

// Big enough for any SID (SECURITY_MAX_SID_SIZE is 68 bytes).
struct SidBuffer {
    // Aligned because a SID holds DWORD sub-authorities, which a plain byte array would not
    // guarantee.
    alignas(DWORD) std::uint8_t bytes[SECURITY_MAX_SID_SIZE];
    PSID sid() { return bytes; }
};

bool well_known_sid(WELL_KNOWN_SID_TYPE type, SidBuffer& out) {
    // In and out: the capacity goes in, the length used comes back.
    DWORD size = sizeof out.bytes;
    if (!CreateWellKnownSid(type, nullptr, out.sid(), &size)) {
        trace_win32_failure("CreateWellKnownSid for an instance's objects", GetLastError());
        return false;
    }
    return true;
}

// The process's user, not a thread's impersonated one: the objects belong
// to the app or forwarder that runs, whichever thread creates them.
bool process_user_sid(SidBuffer& out) {
    HANDLE token_handle = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token_handle)) {
        trace_win32_failure("OpenProcessToken for an instance's objects", GetLastError());
        return false;
    }
    // Owned from here on, so the failure returns below close the token too.
    const UniqueHandle token(token_handle);
    // The system writes the TOKEN_USER and, behind it, the SID its pointer refers to, so the
    // buffer needs room for both.
    alignas(TOKEN_USER) std::uint8_t buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    if (!GetTokenInformation(token.get(), TokenUser, buffer, sizeof buffer, &size)) {
        trace_win32_failure("GetTokenInformation TokenUser for an instance's objects", GetLastError());
        return false;
    }
    const PSID user = reinterpret_cast<const TOKEN_USER*>(buffer)->User.Sid;
    // Copied out because `user` points into the local buffer, which ends with this function.
    if (!CopySid(sizeof out.bytes, out.sid(), user)) {
        trace_win32_failure("CopySid for an instance's objects", GetLastError());
        return false;
    }
    return true;
}

// The ACE struct's last member, SidStart, is already the first DWORD of the SID, so one DWORD is
// taken off to avoid counting it twice. For SYSTEM, whose SID has 12 bytes: 12 - 4 + 12 = 20.
DWORD allowed_ace_size(PSID sid) {
    return sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(sid);
}

}  // namespace

bool make_instance_object_security(ObjectSecurity& security) {
    SidBuffer user{}, system{}, administrators{}, medium{};
    if (!process_user_sid(user) || !well_known_sid(WinLocalSystemSid, system) ||
        !well_known_sid(WinBuiltinAdministratorsSid, administrators) || !well_known_sid(WinMediumLabelSid, medium)) {
        return false;
    }

    // ACLs are DWORD-aligned; the largest possible sizes leave room for any SID.
    alignas(DWORD) std::uint8_t dacl_bytes[sizeof(ACL) + 3 * (sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE)];
    alignas(DWORD) std::uint8_t sacl_bytes[sizeof(ACL) + sizeof(SYSTEM_MANDATORY_LABEL_ACE) + SECURITY_MAX_SID_SIZE];
    auto* dacl = reinterpret_cast<PACL>(dacl_bytes);
    auto* sacl = reinterpret_cast<PACL>(sacl_bytes);
    // The exact size, not the buffer's, so no slack ends up in the descriptor. With a 28-byte user
    // SID: 8 for the header + 36 + 20 + 24 for Administrators = 88.
    const DWORD dacl_size = sizeof(ACL) + allowed_ace_size(user.sid()) + allowed_ace_size(system.sid()) +
                            allowed_ace_size(administrators.sid());
    const DWORD sacl_size =
        sizeof(ACL) + sizeof(SYSTEM_MANDATORY_LABEL_ACE) - sizeof(DWORD) + GetLengthSid(medium.sid());
    // GENERIC_ALL, not an object type's own rights: the same descriptor
    // serves mappings, events and whatever else an instance names, and the
    // system maps it to each type's full access.
    const bool built = InitializeAcl(dacl, dacl_size, ACL_REVISION) &&
                       AddAccessAllowedAce(dacl, ACL_REVISION, GENERIC_ALL, user.sid()) &&
                       AddAccessAllowedAce(dacl, ACL_REVISION, GENERIC_ALL, system.sid()) &&
                       AddAccessAllowedAce(dacl, ACL_REVISION, GENERIC_ALL, administrators.sid()) &&
                       InitializeAcl(sacl, sacl_size, ACL_REVISION) &&
                       AddMandatoryAce(sacl, ACL_REVISION, 0,
                                       SYSTEM_MANDATORY_LABEL_NO_WRITE_UP | SYSTEM_MANDATORY_LABEL_NO_READ_UP |
                                           SYSTEM_MANDATORY_LABEL_NO_EXECUTE_UP,
                                       medium.sid());
    // The chain stops at its first failure, so the last error is still that call's.
    if (!built) {
        trace_win32_failure("building the ACLs of an instance's objects", GetLastError());
        return false;
    }

    // Holds pointers to the two stack ACLs, so it must not leave this function; only the flattened
    // copy does.
    SECURITY_DESCRIPTOR absolute{};
    // Protected: nothing inheritable of the namespace's directory is added.
    if (!InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&absolute, TRUE, dacl, FALSE) ||
        !SetSecurityDescriptorSacl(&absolute, TRUE, sacl, FALSE) ||
        !SetSecurityDescriptorControl(&absolute, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
        trace_win32_failure("building the security descriptor of an instance's objects", GetLastError());
        return false;
    }
    // The first call has no buffer and is expected to fail; it only reports the size needed. A
    // size still 0 means that it failed for another reason.
    DWORD size = 0;
    MakeSelfRelativeSD(&absolute, nullptr, &size);
    std::unique_ptr<std::uint8_t[]> descriptor(new (std::nothrow) std::uint8_t[size]);
    if (size == 0 || descriptor == nullptr || !MakeSelfRelativeSD(&absolute, descriptor.get(), &size)) {
        trace_win32_failure("MakeSelfRelativeSD of an instance's objects", GetLastError());
        return false;
    }
    // Moved before the attributes are set, as they take their pointer from the record's own block.
    security.descriptor = std::move(descriptor);
    security.attributes.nLength = sizeof security.attributes;
    security.attributes.lpSecurityDescriptor = security.descriptor.get();
    security.attributes.bInheritHandle = FALSE;
    return true;
}
