// The bridge's named objects between two processes: a forwarder stand-in
// announces itself and writes, this process is the source that makes the
// bridge and reads it; the security the bridge is made with, read back.
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <string>

#include "frame_bridge/frame_bridge.h"
#include "tests/frame_bridge/bridge_writer_process.h"
#include "tests/virtualcam/test_pattern.h"

namespace {

// Lets unique_ptr own blocks that must go back through LocalFree, such as converted SIDs and
// descriptors. A failing ASSERT returns from the test at once, and the blocks are still released.
struct LocalFreer {
    void operator()(void* block) const { LocalFree(block); }
};

std::wstring user_sid() {
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    // TokenUser fills in a TOKEN_USER whose Sid pointer leads to bytes behind the struct in this
    // same buffer. So the buffer has room for the largest SID, and the conversion to text must
    // come while it is in scope.
    alignas(TOKEN_USER) std::uint8_t buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
    CloseHandle(token);
    wchar_t* text = nullptr;
    ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text);
    const std::wstring sid = text != nullptr ? text : L"";
    LocalFree(text);
    return sid;
}

// Copies the converted text into a string before giving the block back; a conversion that fails
// gives an empty string.
std::wstring sid_text(PSID sid) {
    wchar_t* text = nullptr;
    ConvertSidToStringSidW(sid, &text);
    const std::wstring out = text != nullptr ? text : L"";
    LocalFree(text);
    return out;
}

// The SID is held as text, so an entry can be compared by value and stays usable after the
// descriptor it was read from is freed.
struct Ace {
    std::wstring sid;
    ACCESS_MASK mask;
};

// Walks the list in its stored order, which the tests rely on when they index the result. A null
// DACL gives an empty list, which the size check in both callers then fails. An entry of another
// type fails the test but is still listed.
std::vector<Ace> allowed_aces(PACL dacl) {
    std::vector<Ace> aces;
    for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) break;
        const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        // SidStart is only the first DWORD of a SID that runs on past the struct, so its address
        // is what serves as the PSID.
        aces.push_back({sid_text(const_cast<DWORD*>(&allowed->SidStart)), allowed->Mask});
    }
    return aces;
}

TEST(FrameBridge, SectionSecurityLetsTheWriterMapAndNobodyElseIn) {
    PSID creator = nullptr;
    PSID writer = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(user_sid().c_str(), &creator));
    // A writer other than the current user, so that the creator's entry and the writer's cannot be
    // mistaken for each other. The conversion only parses the text; no such account has to exist.
    ASSERT_TRUE(ConvertStringSidToSidW(L"S-1-5-21-1-2-3-1001", &writer));
    const std::unique_ptr<void, LocalFreer> owned_creator(creator), owned_writer(writer);
    const std::unique_ptr<void, LocalFreer> descriptor(make_bridge_security(creator, writer));
    ASSERT_TRUE(descriptor);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(descriptor.get(), &control, &revision));
    EXPECT_NE(control & SE_DACL_PROTECTED, 0) << "nothing inherited from the namespace";
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor.get(), &present, &dacl, &defaulted));
    ASSERT_TRUE(present);
    const std::vector<Ace> aces = allowed_aces(dacl);
    ASSERT_EQ(aces.size(), 3u);
    // The order is part of what is checked: the creator, then the Local System account, then the
    // writer.
    EXPECT_EQ(aces[0].sid, user_sid());
    EXPECT_EQ(aces[0].mask, static_cast<ACCESS_MASK>(GENERIC_ALL));
    EXPECT_EQ(aces[1].sid, L"S-1-5-18");
    EXPECT_EQ(aces[2].sid, L"S-1-5-21-1-2-3-1001");
    // Compared for equality rather than tested bit by bit, so one right too many, such as
    // WRITE_DAC, fails as surely as one missing.
    EXPECT_EQ(aces[2].mask, static_cast<ACCESS_MASK>(SECTION_QUERY | SECTION_MAP_WRITE | SECTION_MAP_READ))
        << "map read and write, no right to change the section's security";
    // An integrity label is kept in the SACL, not among the access entries above, and here it has
    // to be the only entry.
    PACL sacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorSacl(descriptor.get(), &present, &sacl, &defaulted));
    ASSERT_TRUE(present && sacl != nullptr && sacl->AceCount == 1);
    void* label = nullptr;
    ASSERT_TRUE(GetAce(sacl, 0, &label));
    const auto* mandatory = static_cast<SYSTEM_MANDATORY_LABEL_ACE*>(label);
    EXPECT_EQ(mandatory->Header.AceType, SYSTEM_MANDATORY_LABEL_ACE_TYPE);
    EXPECT_EQ(sid_text(const_cast<DWORD*>(&mandatory->SidStart)), L"S-1-16-8192") << "medium integrity";
}

// Polls the reader until its bridge is Ready; false after 10 s.
bool wait_ready(FrameBridgeReader* reader) {
    // 500 polls 20 ms apart make up the 10 s. The sleep follows a poll that failed, so a bridge
    // that is ready at once costs no wait.
    for (int i = 0; i < 500; ++i) {
        if (frame_bridge_reader_poll(reader) == FrameQueueState::Ready) return true;
        Sleep(20);
    }
    return false;
}

// Closes the handle straight away: an open handle keeps a section alive, so holding on to it would
// make the caller's wait for the section to go endless.
bool section_exists(int instance) {
    wchar_t name[64];
    frame_bridge_section_name(instance, name);
    HANDLE section = OpenFileMappingW(FILE_MAP_READ, FALSE, name);
    if (section != nullptr) CloseHandle(section);
    return section != nullptr;
}

TEST(FrameBridge, AForwarderOfAnotherProcessWritesIntoTheBridgeTheSourceMakes) {
    const int instance = 0;
    // Seed 51 goes to the other process and again to make_test_pattern below, so both sides make
    // the same picture and the frame can be compared byte for byte.
    BridgeWriterProcess forwarder(instance, 320, 240, 30'000, 51);
    ASSERT_TRUE(forwarder.started());
    const BridgeReaderHandle reader(frame_bridge_reader_create(instance));
    ASSERT_TRUE(wait_ready(reader.get())) << "no frame came through the bridge";
    const FrameQueueInfo info = frame_bridge_reader_info(reader.get());
    ASSERT_TRUE(info.valid);
    EXPECT_EQ(info.width, 320);
    EXPECT_EQ(info.height, 240);
    FrameScaler scaler;
    // Source and target have the same size and format, so the picture should come through
    // unchanged. The buffer below holds 320 x 240 = 76800 luma bytes and half as many of chroma.
    frame_scaler_init(scaler, ScalerTargetFormat::NV12, 320, 240, 320, 240);
    std::vector<std::uint8_t> frame(320 * 240 * 3 / 2);
    FrameQueueReadFailure failure{};
    ASSERT_TRUE(frame_bridge_reader_read(reader.get(), scaler, frame.data(), frame.size(), &failure));
    EXPECT_TRUE(frame == make_test_pattern(320, 240, 51));

    // The announcement is the forwarding user's; the section carries the
    // security made for that user.
    wchar_t name[64];
    frame_bridge_writer_event_name(instance, name);
    // READ_CONTROL is the right needed to read an object's owner and access list; neither the
    // event nor the section below is opened for use.
    HANDLE announcement = OpenEventW(READ_CONTROL, FALSE, name);
    ASSERT_NE(announcement, nullptr);
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR owner_descriptor = nullptr;
    ASSERT_EQ(GetSecurityInfo(announcement, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                              nullptr, &owner_descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    // The owner SID points into owner_descriptor, so it is turned into text before that block is
    // freed. The same holds for dacl and section_descriptor further down.
    EXPECT_EQ(sid_text(owner), user_sid());
    LocalFree(owner_descriptor);
    CloseHandle(announcement);
    frame_bridge_section_name(instance, name);
    HANDLE section = OpenFileMappingW(READ_CONTROL, FALSE, name);
    ASSERT_NE(section, nullptr);
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR section_descriptor = nullptr;
    ASSERT_EQ(GetSecurityInfo(section, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                              &section_descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    const std::vector<Ace> aces = allowed_aces(dacl);
    ASSERT_EQ(aces.size(), 3u);
    // Source and forwarder run as the same user here, yet the writer keeps an entry of its own in
    // third place, with the narrow rights.
    EXPECT_EQ(aces[2].sid, user_sid());
    EXPECT_EQ(aces[2].mask, static_cast<ACCESS_MASK>(SECTION_QUERY | SECTION_MAP_WRITE | SECTION_MAP_READ));
    LocalFree(section_descriptor);
    CloseHandle(section);
}

TEST(FrameBridge, TheForwarderLetsGoOfABridgeNobodyReadsAnyMore) {
    const int instance = 1;
    // The forwarder is given 30 s, longer than the 10 s for the bridge to be ready and the 10 s
    // for it to go together. So the section can't vanish merely because the process ended.
    BridgeWriterProcess forwarder(instance, 64, 48, 30'000, 52);
    ASSERT_TRUE(forwarder.started());
    {
        const BridgeReaderHandle reader(frame_bridge_reader_create(instance));
        ASSERT_TRUE(wait_ready(reader.get()));
    }
    // The source's handle is gone; the forwarder's goes once it sees no
    // beat for 3 s, and the section with it.
    bool gone = false;
    // 100 waits of 100 ms leave 10 s for something that takes about 3 s, so a slow machine does
    // not fail the test.
    for (int i = 0; i < 100 && !gone; ++i) {
        Sleep(100);
        gone = !section_exists(instance);
    }
    EXPECT_TRUE(gone) << "the forwarder still holds a bridge 10 s after its source went";
    // A new source gets a new bridge and the frames again.
    const BridgeReaderHandle again(frame_bridge_reader_create(instance));
    // The same forwarder process is still running, so this also shows that after letting go of one
    // bridge it finds the next.
    EXPECT_TRUE(wait_ready(again.get()));
}

}  // namespace
