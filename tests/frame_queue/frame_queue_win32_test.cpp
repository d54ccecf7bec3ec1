// The frame queue over real named file mappings under Wine: writer and
// readers in different processes (the other one is frame_queue_peer.exe,
// driven by command-line words), the name's lifetime, two writers racing,
// and blocks whose header points outside the view. Instances 100 and up
// only: 0 and 1 belong to the virtual camera's tests.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "frame_queue/frame_queue.h"
#include "frame_queue/frame_queue_win32.h"

namespace {

// Bounds each single wait on a peer, in milliseconds, so a hung peer ends as a failed check and
// not as a test that never returns.
constexpr DWORD wait_limit_ms = 60000;

// HANDLE is a void pointer, hence unique_ptr<void>. The deleter isn't run for null, which is what
// the create and open calls used here return on failure.
struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

using Queue = QueueHandle;

// Keeps the trailing separator, so a file name can be appended directly. Starting from the test's
// own executable finds the peer whatever the current directory is.
std::wstring test_directory() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring directory(path, length);
    return directory.substr(0, directory.find_last_of(L"\\/") + 1);
}

// Event names carry this process's id, so tests running side by side never share one.
std::wstring event_name(const std::wstring& what) {
    return L"zav_frame_queue_test_" + std::to_wstring(GetCurrentProcessId()) + L"_" + what;
}

// Manual-reset and initially unset: a signal given before the other side waits isn't lost, and one
// SetEvent releases both peers of a race. Tests make their events before starting the peer that is
// given the names.
Handle make_event(const std::wstring& what) {
    return Handle(CreateEventW(nullptr, TRUE, FALSE, event_name(what).c_str()));
}

// The peer inherits no handles and gets at events and queues by name alone. CreateProcessW may
// write into the command line, so it needs a mutable string, and the quotes keep a path with
// spaces in one piece. After a failed start the null result is accepted by peer_reached and
// finish_peer.
Handle start_peer(const std::wstring& words) {
    std::wstring command = L"\"" + test_directory() + L"frame_queue_peer.exe\" " + words;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        ADD_FAILURE() << "frame_queue_peer.exe did not start, error " << GetLastError();
        return nullptr;
    }
    CloseHandle(process.hThread);
    return Handle(process.hProcess);
}

// The peer's exit code, or -1 if it had to be ended.
long finish_peer(const Handle& peer) {
    if (peer == nullptr) {
        return -1;
    }
    if (WaitForSingleObject(peer.get(), wait_limit_ms) != WAIT_OBJECT_0) {
        TerminateProcess(peer.get(), 1);
        return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(peer.get(), &code);
    return static_cast<long>(code);
}

// True once the peer has set `event`; false if it exited (failed) first.
bool peer_reached(const Handle& peer, const Handle& event) {
    if (peer == nullptr || event == nullptr) {
        return false;
    }
    // The event stands first because the wait reports the lowest signalled index: a peer that set
    // its event and exited at once still counts as having reached it. A timeout gives false too.
    HANDLE both[] = {event.get(), peer.get()};
    return WaitForMultipleObjects(2, both, FALSE, wait_limit_ms) == WAIT_OBJECT_0;
}

// Every byte of the named block as it is now, through a view of our own.
std::vector<std::uint8_t> snapshot(std::int32_t instance, std::size_t size) {
    wchar_t name[64];
    frame_queue_mapping_name(instance, name);
    Handle mapping(OpenFileMappingW(FILE_MAP_READ, FALSE, name));
    if (mapping == nullptr) {
        return {};
    }
    void* view = MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, size);
    if (view == nullptr) {
        return {};
    }
    std::vector<std::uint8_t> bytes(static_cast<const std::uint8_t*>(view),
                                    static_cast<const std::uint8_t*>(view) + size);
    UnmapViewOfFile(view);
    return bytes;
}

// Gives null while the name is held, which the tests use as a probe. The 96 is the NV12 frame
// size, 8 * 8 * 3 / 2.
Queue create_8x8(std::int32_t instance) {
    return Queue(frame_queue_create(8, 8, 333333, FrameQueueFormat::NV12, 96, instance));
}

// The value serves as every byte and as the timestamp, so reads_uniform can check both against one
// number. Chroma starts at byte 64, and both strides are 8.
void write_uniform(FrameQueue* queue, std::uint8_t value) {
    const std::vector<std::uint8_t> frame(96, value);
    frame_queue_write(queue, frame.data(), frame.data() + 64, 8, 8, value);
}

// Reads one 8 x 8 NV12 frame; true only if every byte and the timestamp are `value`.
bool reads_uniform(FrameQueue* queue, std::uint8_t value) {
    FrameScaler scaler;
    frame_scaler_init(scaler, ScalerTargetFormat::NV12, 8, 8, 8, 8);
    // Filled with the complement, so a byte the read left alone can't match, just as the -1 below
    // can't equal a timestamp from 0 to 255.
    std::vector<std::uint8_t> frame(96, static_cast<std::uint8_t>(~value));
    std::int64_t timestamp = -1;
    if (!frame_queue_read(queue, scaler, frame.data(), frame.size(), &timestamp)) {
        return false;
    }
    return timestamp == value && frame == std::vector<std::uint8_t>(96, value);
}

TEST(FrameQueueAcrossProcesses, ReaderFollowsTheWriterFromStartingToStopped) {
    auto created = make_event(L"created");
    auto go_write = make_event(L"go_write");
    auto written = make_event(L"written");
    auto go_close = make_event(L"go_close");
    auto closed = make_event(L"closed");
    // The peer stops at each wait until this test has checked the state in between, so Starting,
    // Ready and Stopped are each seen without relying on timing.
    auto writer = start_peer(L"create 101 8 8 signal " + event_name(L"created") + L" wait " + event_name(L"go_write") +
                             L" write 7 signal " + event_name(L"written") + L" wait " + event_name(L"go_close") +
                             L" close signal " + event_name(L"closed"));

    ASSERT_TRUE(peer_reached(writer, created));
    EXPECT_EQ(create_8x8(101), nullptr) << "the writer in the other process holds the name";
    Queue reader(frame_queue_open(101));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(frame_queue_state(reader.get()), FrameQueueState::Starting);

    SetEvent(go_write.get());
    ASSERT_TRUE(peer_reached(writer, written));
    EXPECT_EQ(frame_queue_state(reader.get()), FrameQueueState::Ready);
    const FrameQueueInfo info = frame_queue_info(reader.get());
    EXPECT_EQ(info.width, 8);
    EXPECT_EQ(info.height, 8);
    EXPECT_EQ(info.interval, 333333);
    EXPECT_EQ(info.format, FrameQueueFormat::NV12);
    EXPECT_TRUE(reads_uniform(reader.get(), 7));

    SetEvent(go_close.get());
    ASSERT_TRUE(peer_reached(writer, closed));
    EXPECT_EQ(frame_queue_state(reader.get()), FrameQueueState::Stopped);
    // Frame 7 is still the last one written and was delivered a moment ago, but a stopped queue no
    // longer hands it out.
    EXPECT_FALSE(reads_uniform(reader.get(), 7));
    EXPECT_EQ(finish_peer(writer), 0);

    // Our reader keeps the stopped block, and with it the name.
    EXPECT_EQ(create_8x8(101), nullptr);
    // The writer's process has already exited, so this is the last handle on the block, and
    // closing it frees the name.
    reader.reset();
    EXPECT_NE(create_8x8(101), nullptr);
}

TEST(FrameQueueAcrossProcesses, ReaderInAnotherProcessChangesNoByteOfTheBlock) {
    Queue writer = create_8x8(102);
    ASSERT_NE(writer, nullptr);
    write_uniform(writer.get(), 9);
    // 480 bytes is the whole block: slots start at 96, 224 and 352, and each takes 32 bytes ahead
    // of its 96-byte frame, so the last ends at 352 + 32 + 96.
    const std::vector<std::uint8_t> before = snapshot(102, 480);
    ASSERT_EQ(before.size(), 480u);

    // The same frame is read twice, so a reader that kept its count of reads in the shared block
    // would show in the comparison.
    auto reader = start_peer(L"open 102 state 2 read 9 read 9 close");
    EXPECT_EQ(finish_peer(reader), 0);
    EXPECT_EQ(snapshot(102, 480), before);
    EXPECT_EQ(frame_queue_state(writer.get()), FrameQueueState::Ready);
}

TEST(FrameQueueAcrossProcesses, NameIsFreeOnlyOnceEveryReaderOfAStoppedBlockHasClosed) {
    Queue writer = create_8x8(103);
    ASSERT_NE(writer, nullptr);
    write_uniform(writer.get(), 5);
    auto opened = make_event(L"opened");
    auto go_on = make_event(L"go_on");
    auto reader = start_peer(L"open 103 state 2 read 5 signal " + event_name(L"opened") + L" wait " +
                             event_name(L"go_on") + L" state 3 close");
    ASSERT_TRUE(peer_reached(reader, opened));

    // Must come before go_on is set, since the peer then expects the stopped state. From here on
    // only the peer's handle keeps the name in use.
    writer.reset();
    EXPECT_EQ(create_8x8(103), nullptr) << "the other process still holds the stopped block";
    SetEvent(go_on.get());
    EXPECT_EQ(finish_peer(reader), 0);
    EXPECT_NE(create_8x8(103), nullptr);
}

TEST(FrameQueueWin32, TenReadsOfOneFrameThenAFreshHandleReadsItAgain) {
    Queue writer = create_8x8(104);
    ASSERT_NE(writer, nullptr);
    write_uniform(writer.get(), 4);
    Queue reader(frame_queue_open(104));
    ASSERT_EQ(frame_queue_state(reader.get()), FrameQueueState::Ready);
    // A handle delivers one frame ten times and refuses the eleventh read. The count belongs to
    // the handle, so a fresh one starts again on the same frame.
    for (int read = 1; read <= 10; ++read) {
        EXPECT_TRUE(reads_uniform(reader.get(), 4)) << read;
    }
    EXPECT_FALSE(reads_uniform(reader.get(), 4));

    Queue fresh(frame_queue_open(104));
    ASSERT_EQ(frame_queue_state(fresh.get()), FrameQueueState::Ready);
    EXPECT_TRUE(reads_uniform(fresh.get(), 4));
}

TEST(FrameQueueWin32, NullHandlesAreHarmless) {
    EXPECT_EQ(frame_queue_state(nullptr), FrameQueueState::Unavailable);
    EXPECT_EQ(frame_queue_open(199), nullptr) << "no queue of that instance";
    EXPECT_FALSE(reads_uniform(nullptr, 0));
    frame_queue_close(nullptr);
}

// Both writers may pass the open-probe of create; the creation itself must
// then refuse the second one instead of handing it the first one's block.
TEST(FrameQueueWin32, CreationRefusesANameThatAlreadyExists) {
    Queue writer = create_8x8(105);
    ASSERT_NE(writer, nullptr);
    write_uniform(writer.get(), 3);
    const std::vector<std::uint8_t> before = snapshot(105, 480);

    wchar_t name[64];
    frame_queue_mapping_name(105, name);
    // Called directly, because frame_queue_create would already turn back at its probe and never
    // get as far as the creation tested here.
    HANDLE second = frame_queue_create_mapping(name, 480, nullptr);
    EXPECT_EQ(second, nullptr);
    if (second != nullptr) {
        CloseHandle(second);
    }
    EXPECT_EQ(snapshot(105, 480), before);
}

TEST(FrameQueueAcrossProcesses, OfTwoWritersStartingAtOnceExactlyOneWins) {
    for (int round = 0; round < 8; ++round) {
        // Each round has its own instance, 110 to 117, and its own event names, so nothing left
        // from one round can decide the next.
        const std::int32_t instance = 110 + round;
        const std::wstring r = std::to_wstring(round);
        auto go = make_event(L"go" + r);
        auto release = make_event(L"release" + r);
        Handle ready[2], won[2], peers[2];
        for (int p = 0; p < 2; ++p) {
            const std::wstring id = r + L"_" + std::to_wstring(p);
            ready[p] = make_event(L"ready" + id);
            won[p] = make_event(L"won" + id);
            peers[p] = start_peer(L"signal " + event_name(L"ready" + id) + L" wait " + event_name(L"go" + r) +
                                  L" create " + std::to_wstring(instance) + L" 8 8 signal " + event_name(L"won" + id) +
                                  L" wait " + event_name(L"release" + r) + L" close");
        }
        for (int p = 0; p < 2; ++p) {
            ASSERT_TRUE(peer_reached(peers[p], ready[p])) << "round " << round;
        }
        SetEvent(go.get());

        // Each peer either wins (signals, then holds its queue) or is refused (exits with 3).
        int winners = 0;
        int refused = 0;
        for (int p = 0; p < 2; ++p) {
            // Returns once the peer has won or has exited. The winner holds its queue until
            // release is set, so the other can't succeed late on a name that was given up.
            if (peer_reached(peers[p], won[p])) {
                ++winners;
            } else if (finish_peer(peers[p]) == 3) {
                ++refused;
            }
        }
        EXPECT_EQ(winners, 1) << "round " << round;
        EXPECT_EQ(refused, 1) << "round " << round;
        SetEvent(release.get());
        for (int p = 0; p < 2; ++p) {
            // The refused peer is asked a second time here; its process handle stays signalled
            // after exit, so the same code 3 comes back.
            const long code = finish_peer(peers[p]);
            EXPECT_TRUE(code == 0 || code == 3) << "round " << round << " peer " << p << " exit " << code;
        }
    }
}

// A block that somebody else put under the name, with the header they chose.
// Views are page-granular: a block of one page can be read up to its last
// byte, and not one byte further.
TEST(FrameQueueWin32, AHostileBlockIsNeverReadOutsideItsView) {
    // Offsets are traced against a 4096-byte view: slot 2 at 3968 ends at 3968 + 32 + 96 = 4096,
    // and at 3969 it ends at 4097. In the last case the frame size is 3713, and 352 + 32 + 3713 is
    // again 4097.
    const struct {
        const char* what;
        std::uint32_t slot2;
        std::uint32_t frame_size;
        bool delivers;
    } cases[] = {
        {"slots where the layout puts them", 352, 96, true},
        // Inside the view, yet not where the layout puts it: no forwarder
        // writes that, so the block is not read at all.
        {"slot 2 ends at the view's last byte", 4096 - 32 - 96, 96, false},
        {"slot 2 ends one byte past the view", 4096 - 32 - 95, 96, false},
        {"frame_size past the view", 352, 0x7FFFFFFF, false},
        {"frame_size one byte past the view", 352, 4096 - 352 - 32 + 1, false},
    };
    std::int32_t instance = 120;
    for (const auto& c : cases) {
        wchar_t name[64];
        frame_queue_mapping_name(instance++, name);
        Handle mapping(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name));
        ASSERT_NE(mapping, nullptr);
        auto* block = static_cast<std::uint8_t*>(MapViewOfFile(mapping.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0));
        ASSERT_NE(block, nullptr);
        FrameQueueHeader header{};
        // Equal numbers mean that no write is under way. Frame 2 is read from slot 2, the one
        // whose offset the cases vary and the only one filled below.
        header.write_sequence = 2;
        header.published_sequence = 2;
        header.state = 2;
        header.slot_offset[0] = 96;
        header.slot_offset[1] = 224;
        header.slot_offset[2] = c.slot2;
        header.width = 8;
        header.height = 8;
        header.interval = 333333;
        header.frame_size = c.frame_size;
        std::memcpy(block, &header, sizeof header);
        // The fill is cut off at the end of the view: with slot 2 at 3969 only 95 bytes are left,
        // and this test must not write past the page itself.
        std::memset(block + c.slot2 + 32, 0x42, std::min<std::size_t>(96, 4096 - c.slot2 - 32));

        // The instance was already counted up when the name was made, hence the - 1.
        Queue reader(frame_queue_open(instance - 1));
        ASSERT_NE(reader, nullptr) << c.what;
        // Opening and the state succeed in every case, even with a bad layout; it is the read that
        // refuses.
        EXPECT_EQ(frame_queue_state(reader.get()), FrameQueueState::Ready) << c.what;
        FrameScaler scaler;
        frame_scaler_init(scaler, ScalerTargetFormat::NV12, 8, 8, 8, 8);
        // A refused read must leave the destination as it was, so 0xAB is expected back in full.
        std::vector<std::uint8_t> frame(96, 0xAB);
        std::int64_t timestamp = -1;
        EXPECT_EQ(frame_queue_read(reader.get(), scaler, frame.data(), frame.size(), &timestamp), c.delivers) << c.what;
        EXPECT_EQ(frame, std::vector<std::uint8_t>(96, c.delivers ? 0x42 : 0xAB)) << c.what;
        UnmapViewOfFile(block);
    }
}

}  // namespace
