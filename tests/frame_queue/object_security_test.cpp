// Who may open the named objects of an instance, read back from the objects
// themselves: the DACL (the creating process's user, SYSTEM and
// Administrators, full access each, nothing else) and the mandatory label
// (medium, refusing read, write and execute from below). Under Wine these
// are what the wine server stores and hands back; Wine 8 enforces neither
// (a thread impersonating a token in which the user and Administrators only
// deny still opens the queue, and no label is checked), so who is refused
// is shown here by the stored descriptor alone.
#include <windows.h>

#include <aclapi.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/win/object_security.h"
#include "frame_queue/app_watchers.h"
#include "frame_queue/fit_mapping.h"
#include "frame_queue/frame_queue.h"

namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

struct LocalFreer {
    void operator()(void* memory) const { LocalFree(memory); }
};

std::vector<std::uint8_t> copy_sid(PSID sid) {
    const auto* bytes = static_cast<const std::uint8_t*>(sid);
    return {bytes, bytes + GetLengthSid(sid)};
}

std::vector<std::uint8_t> well_known(WELL_KNOWN_SID_TYPE type) {
    std::uint8_t buffer[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof buffer;
    EXPECT_TRUE(CreateWellKnownSid(type, nullptr, buffer, &size));
    return copy_sid(buffer);
}

std::vector<std::uint8_t> process_user() {
    HANDLE token = nullptr;
    EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    std::uint8_t buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    EXPECT_TRUE(GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size));
    CloseHandle(token);
    return copy_sid(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid);
}

// The granted rights of an ACE: GENERIC_ALL as given, or the type's full
// access where the system mapped it at creation.
bool full_access(ACCESS_MASK mask, ACCESS_MASK type_all) {
    return mask == GENERIC_ALL || (mask & type_all) == type_all;
}

// Checks `object` against the rule; `type_all` is its type's full access.
void expect_instance_rule(HANDLE object, ACCESS_MASK type_all, const char* what) {
    SCOPED_TRACE(what);
    ASSERT_NE(object, nullptr);
    PACL dacl = nullptr;
    PACL sacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetSecurityInfo(object, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, &sacl, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    const std::unique_ptr<void, LocalFreer> owned(descriptor);

    ASSERT_NE(dacl, nullptr) << "a null DACL lets everybody in";
    const std::vector<std::vector<std::uint8_t>> expected = {process_user(), well_known(WinLocalSystemSid),
                                                             well_known(WinBuiltinAdministratorsSid)};
    std::vector<std::vector<std::uint8_t>> granted;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, &ace));
        const auto* header = static_cast<ACE_HEADER*>(ace);
        ASSERT_EQ(header->AceType, ACCESS_ALLOWED_ACE_TYPE) << "ACE " << i;
        const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        EXPECT_TRUE(full_access(allowed->Mask, type_all)) << "ACE " << i << " mask 0x" << std::hex << allowed->Mask;
        granted.push_back(copy_sid(const_cast<DWORD*>(&allowed->SidStart)));
    }
    EXPECT_EQ(granted, expected) << "exactly the user, SYSTEM and Administrators, in that order";

    ASSERT_NE(sacl, nullptr) << "no mandatory label";
    ASSERT_EQ(sacl->AceCount, 1);
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(sacl, 0, &ace));
    ASSERT_EQ(static_cast<ACE_HEADER*>(ace)->AceType, SYSTEM_MANDATORY_LABEL_ACE_TYPE);
    const auto* label = static_cast<SYSTEM_MANDATORY_LABEL_ACE*>(ace);
    EXPECT_EQ(label->Mask,
              static_cast<ACCESS_MASK>(SYSTEM_MANDATORY_LABEL_NO_WRITE_UP | SYSTEM_MANDATORY_LABEL_NO_READ_UP |
                                       SYSTEM_MANDATORY_LABEL_NO_EXECUTE_UP));
    EXPECT_EQ(copy_sid(const_cast<DWORD*>(&label->SidStart)), well_known(WinMediumLabelSid));
}

std::wstring queue_name(std::int32_t instance) {
    wchar_t name[64];
    frame_queue_mapping_name(instance, name);
    return name;
}

TEST(InstanceObjectSecurity, TheQueueAndItsEventsFollowTheRule) {
    const QueueHandle writer(frame_queue_create(8, 8, 333333, FrameQueueFormat::NV12, 96, 130));
    ASSERT_NE(writer, nullptr);
    const std::wstring name = queue_name(130);
    expect_instance_rule(Handle(OpenFileMappingW(READ_CONTROL, FALSE, name.c_str())).get(), SECTION_ALL_ACCESS,
                         "mapping");
    for (const wchar_t* event : {L"_published0", L"_published1"}) {
        expect_instance_rule(Handle(OpenEventW(READ_CONTROL, FALSE, (name + event).c_str())).get(), EVENT_ALL_ACCESS,
                             "publication event");
    }
}

// The record of which apps watch a camera lies beside its queue, with the
// same rights.
TEST(InstanceObjectSecurity, TheAppsWatchingRecordFollowsTheRule) {
    const AppWatchHandle watch(begin_app_watch(130));
    ASSERT_NE(watch, nullptr);
    const Handle mapping(OpenFileMappingW(READ_CONTROL, FALSE, L"ZAVVirtualCamApps_130"));
    expect_instance_rule(mapping.get(), SECTION_ALL_ACCESS, "apps watching");
}

// So is the fit block a forwarder leaves for the apps.
TEST(InstanceObjectSecurity, TheFitBlockFollowsTheRule) {
    const Handle made(create_fit_mapping(131, FrameFit::Crop));
    ASSERT_NE(made.get(), nullptr);
    const Handle mapping(OpenFileMappingW(READ_CONTROL, FALSE, L"ZAVVirtualCamFit_131"));
    expect_instance_rule(mapping.get(), SECTION_ALL_ACCESS, "fit block");
}

// The one descriptor any object of an instance is made with.
TEST(InstanceObjectSecurity, AnyObjectMadeWithItFollowsTheRule) {
    ObjectSecurity security;
    ASSERT_TRUE(make_instance_object_security(security));
    EXPECT_FALSE(security.attributes.bInheritHandle);
    const std::wstring name = L"zav_object_security_test_" + std::to_wstring(GetCurrentProcessId());
    const Handle mutex(CreateMutexW(&security.attributes, FALSE, name.c_str()));
    expect_instance_rule(mutex.get(), MUTANT_ALL_ACCESS, "mutex");

    ObjectSecurity moved = std::move(security);
    const Handle event(CreateEventW(&moved.attributes, TRUE, FALSE, nullptr));
    expect_instance_rule(event.get(), EVENT_ALL_ACCESS, "event made through a moved record");
}

}  // namespace
