// Test writer of one instance's frame queue, standing in for a forwarder:
//   vcam_test_writer <instance> <width> <height> <interval> <write_ms> <stall_ms> <seed> [abandon]
//   vcam_test_writer <...the seven...> hostile <size|interval|huge-interval|slots|format> <hostile_ms>
//   vcam_test_writer <...the seven...> flat-out
//   vcam_test_writer <...the seven...> die-starting
// "hostile" breaks one header field from before the first frame until
// hostile_ms have passed, then puts it back, as a foreign writer might;
// "flat-out" writes without pausing, overtaking any reader; "die-starting"
// creates the queue and ends after write_ms without a frame and without
// closing it, as a forwarder killed before its camera's first frame.
// Creates the queue, writes the test pattern once per interval for write_ms,
// then keeps the queue open without writing for stall_ms, then closes it
// (or, with "abandon", ends without closing it, as a writer that crashed).
// An interval of 0 or less goes into the header as it is, for readers that
// must cope with it; the writer then writes every 40 ms.
// Exit 0 when done, 2 for bad arguments, 3 when the queue cannot be created.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "frame_queue/frame_queue.h"
#include "tests/virtualcam/test_pattern.h"

namespace {

// The header as another process sees it, through a writable view of its own.
class HeaderPoke {
public:
    explicit HeaderPoke(std::int32_t instance) {
        wchar_t name[64];
        frame_queue_mapping_name(instance, name);
        mapping_ = OpenFileMappingW(FILE_MAP_WRITE | FILE_MAP_READ, FALSE, name);
        if (mapping_ != nullptr) {
            header_ = static_cast<FrameQueueHeader*>(MapViewOfFile(mapping_, FILE_MAP_WRITE, 0, 0, 0));
        }
    }
    ~HeaderPoke() {
        if (header_ != nullptr) UnmapViewOfFile(header_);
        if (mapping_ != nullptr) CloseHandle(mapping_);
    }
    HeaderPoke(const HeaderPoke&) = delete;
    HeaderPoke& operator=(const HeaderPoke&) = delete;

    // Breaks `field`; false for an unknown one.
    bool break_field(const char* field) {
        if (header_ == nullptr) return false;
        saved_ = *header_;
        if (std::strcmp(field, "size") == 0) {
            header_->width = 32766;
            header_->height = 32766;
        } else if (std::strcmp(field, "interval") == 0) {
            header_->interval = (std::int64_t{1} << 32) * 10'000 + 500'000;  // 2^32 ms + 50 ms
        } else if (std::strcmp(field, "huge-interval") == 0) {
            header_->interval = 10'000'000'000;
        } else if (std::strcmp(field, "slots") == 0) {
            header_->slot_offset[0] = header_->slot_offset[1] = header_->slot_offset[2] = 0;
        } else if (std::strcmp(field, "format") == 0) {
            header_->format = 7;
        } else {
            return false;
        }
        return true;
    }
    void restore() {
        if (header_ == nullptr) return;
        header_->width = saved_.width;
        header_->height = saved_.height;
        header_->interval = saved_.interval;
        header_->format = saved_.format;
        for (int i = 0; i < 3; ++i) header_->slot_offset[i] = saved_.slot_offset[i];
    }

private:
    HANDLE mapping_ = nullptr;
    FrameQueueHeader* header_ = nullptr;
    FrameQueueHeader saved_{};
};

}  // namespace

int main(int argc, char** argv) {
    const bool abandon = argc == 9 && std::strcmp(argv[8], "abandon") == 0;
    const bool flat_out = argc == 9 && std::strcmp(argv[8], "flat-out") == 0;
    const bool die_starting = argc == 9 && std::strcmp(argv[8], "die-starting") == 0;
    const bool hostile = argc == 11 && std::strcmp(argv[8], "hostile") == 0;
    if (argc != 8 && !abandon && !flat_out && !hostile && !die_starting) {
        return 2;
    }
    const auto instance = static_cast<std::int32_t>(std::atoi(argv[1]));
    const auto width = static_cast<std::int32_t>(std::atoi(argv[2]));
    const auto height = static_cast<std::int32_t>(std::atoi(argv[3]));
    const std::int64_t interval = std::atoll(argv[4]);
    const DWORD write_ms = static_cast<DWORD>(std::atol(argv[5]));
    const DWORD stall_ms = static_cast<DWORD>(std::atol(argv[6]));
    const auto seed = static_cast<std::uint32_t>(std::atol(argv[7]));
    if (width < 2 || height < 2 || width % 2 != 0 || height % 2 != 0) {
        return 2;
    }
    // A writer flat out alternates two pictures (seed and seed + 1), so that
    // a frame torn between two writes is neither of them.
    const std::vector<std::uint8_t> frames[2] = {make_test_pattern(width, height, seed),
                                                 make_test_pattern(width, height, flat_out ? seed + 1 : seed)};
    const std::vector<std::uint8_t>& frame = frames[0];
    const auto frame_size = static_cast<std::uint32_t>(frame.size());
    FrameQueue* queue = frame_queue_create(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                                           interval, FrameQueueFormat::NV12, frame_size, instance);
    if (queue == nullptr) {
        return 3;
    }
    if (die_starting) {
        Sleep(write_ms);
        return 0;
    }
    HeaderPoke poke(instance);
    if (hostile && !poke.break_field(argv[9])) {
        frame_queue_close(queue);
        return 2;
    }
    const ULONGLONG hostile_until = GetTickCount64() + (hostile ? std::strtoull(argv[10], nullptr, 10) : 0);
    bool restored = !hostile;
    const std::size_t luma_size = static_cast<std::size_t>(width) * height;
    const DWORD period_ms = flat_out ? 0 : static_cast<DWORD>(interval >= 10'000 ? interval / 10'000 : 40);
    const ULONGLONG start = GetTickCount64();
    std::int64_t timestamp = 0;
    std::size_t written = 0;
    do {
        const std::vector<std::uint8_t>& next = frames[written++ % 2];
        frame_queue_write(queue, next.data(), next.data() + luma_size, static_cast<std::uint32_t>(width),
                          static_cast<std::uint32_t>(width), timestamp);
        timestamp += interval;
        if (!restored && GetTickCount64() >= hostile_until) {
            poke.restore();
            restored = true;
        }
        if (period_ms > 0) Sleep(period_ms);
    } while (GetTickCount64() - start < write_ms);
    Sleep(stall_ms);
    if (!abandon) {
        frame_queue_close(queue);
    }
    return 0;
}
