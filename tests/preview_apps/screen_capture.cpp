/*
 * Gives the calling thread a desktop of its own, keeps its messages flowing and reads the X screen
 * into a BGR picture. take_screenshot has a Unix shell run xwd, pumps messages until the finished
 * dump appears, then deletes the file and passes its bytes to parse_xwd. parse_xwd works on bytes
 * alone, so it needs neither a display nor the other functions.
 */
#include "tests/preview_apps/screen_capture.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/end_to_end/e2e_support.h"

namespace preview {
namespace {

// Four bytes must exist at `at`; parse_xwd's 100-byte minimum covers the header offsets it reads,
// the last being 76.
std::uint32_t read_card32(const std::string& bytes, std::size_t at, bool big_endian) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    return big_endian ? (std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3])
                      : (std::uint32_t{b[3]} << 24 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[1]} << 8 | b[0]);
}

int shift_of(std::uint32_t mask) {
    int shift = 0;
    // Mask 0xff0000 gives 16. The test against zero ends the loop for an empty mask, which has no
    // set bit to stop at.
    while (mask != 0 && (mask & 1u) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

}  // namespace

bool use_own_desktop() {
    // The process id keeps the desktops of test processes running at the same time apart.
    const std::wstring name = L"zav-preview-" + std::to_wstring(GetCurrentProcessId());
    HDESK desktop = CreateDesktopW(name.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    // The desktop lives as long as the process: threads keep using it.
    return desktop != nullptr && SetThreadDesktop(desktop);
}

void pump_messages(DWORD ms) {
    const ULONGLONG end = GetTickCount64() + ms;
    for (;;) {
        MSG message;
        // The queue is drained before the clock is read, so even a wait of 0 ms dispatches what is
        // already pending.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        const ULONGLONG now = GetTickCount64();
        if (now >= end) return;
        // Sleeps until a message arrives or the time is up; `now` is below `end` here, so the
        // difference cannot wrap.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
    }
}

bool take_screenshot(BgrImage* image, std::string& error) {
    // Together with the process id, the counter gives each screenshot its own file, so a leftover
    // from an earlier one is not taken for this one.
    static LONG counter = 0;
    const std::string base = "/tmp/zav-preview-" + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(InterlockedIncrement(&counter));
    // Wine maps drive Z: to the Unix root by default, so this names the same file that the shell
    // command writes under /tmp.
    const std::wstring done_path = L"Z:" + std::wstring(base.begin(), base.end()) + L".xwd";
    // A Unix program started from Wine gives no handle to wait on: xwd
    // writes aside and the file appears under its name once complete.
    const std::string command =
        "/bin/sh -c \"xwd -root -silent > " + base + ".part && mv " + base + ".part " + base + ".xwd\"";
    // CreateProcessW may modify its command line, so it gets a writable buffer.
    std::wstring line(command.begin(), command.end());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        error = "xwd did not start (" + std::to_string(GetLastError()) + ")";
        return false;
    }
    if (process.hThread != nullptr) CloseHandle(process.hThread);
    if (process.hProcess != nullptr) CloseHandle(process.hProcess);
    // Looks every 50 ms, for about 30 s at most. Pumping instead of sleeping lets this thread's
    // windows paint while xwd reads the screen. The loop ends the same way on success and on
    // time-out; the emptiness check on the data tells them apart.
    for (int waited = 0; waited < 30000 && GetFileAttributesW(done_path.c_str()) == INVALID_FILE_ATTRIBUTES;
         waited += 50)
        pump_messages(50);
    const std::vector<std::uint8_t> data = read_file(done_path);
    DeleteFileW(done_path.c_str());
    if (data.empty()) {
        error = "xwd wrote no screenshot within 30 s (is DISPLAY set?)";
        return false;
    }
    return parse_xwd(std::string(data.begin(), data.end()), image, error);
}

bool parse_xwd(const std::string& bytes, BgrImage* image, std::string& error) {
    // The header is 25 CARD32s in the writer's byte order, then the window
    // name, then ncolors 12-byte colour entries, then the rows.
    if (bytes.size() < 100) {
        error = "the screenshot is shorter than its header";
        return false;
    }
    // Version 7 reads as 7 in the writer's order only; a little-endian file gives 0x07000000 here.
    // If neither order yields 7, the check further down rejects the file.
    const bool big = read_card32(bytes, 4, true) == 7;  // file_version
    const std::uint32_t header_size = read_card32(bytes, 0, big);
    const std::uint32_t format = read_card32(bytes, 8, big);
    const std::uint32_t width = read_card32(bytes, 16, big);
    const std::uint32_t height = read_card32(bytes, 20, big);
    // Pixel byte order is a field of its own and may differ from the header's order found above.
    const bool pixels_big = read_card32(bytes, 28, big) != 0;  // byte_order: 1 most significant first
    const std::uint32_t bits_per_pixel = read_card32(bytes, 44, big);
    const std::uint32_t bytes_per_line = read_card32(bytes, 48, big);
    const std::uint32_t red_mask = read_card32(bytes, 56, big);
    const std::uint32_t green_mask = read_card32(bytes, 60, big);
    const std::uint32_t blue_mask = read_card32(bytes, 64, big);
    const std::uint32_t colours = read_card32(bytes, 76, big);
    // The 16384 limit keeps the output at no more than 805306368 bytes and lets both sizes fit an
    // int.
    if (read_card32(bytes, 4, big) != 7 || format != 2 || (bits_per_pixel != 32 && bits_per_pixel != 24) ||
        width == 0 || height == 0 || width > 16384 || height > 16384) {
        error = "the screenshot is no 24 or 32-bit ZPixmap dump";
        return false;
    }
    // header_size already includes the window name. With header_size 107 and 256 colours the rows
    // start at 107 + 3072 = 3179.
    const std::size_t start = std::size_t{header_size} + std::size_t{colours} * 12;
    if (bytes.size() < start + std::size_t{bytes_per_line} * height) {
        error = "the screenshot is cut short";
        return false;
    }
    const int bytes_per_pixel = static_cast<int>(bits_per_pixel / 8);
    // The image is first touched here, after the checks, so a rejected dump leaves the caller's
    // picture as it was.
    image->width = static_cast<int>(width);
    image->height = static_cast<int>(height);
    image->bytes.assign(std::size_t{width} * height * 3, 0);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // Source rows advance by bytes_per_line, which may include padding, while output rows
            // are packed.
            const auto* p = reinterpret_cast<const unsigned char*>(
                bytes.data() + start + std::size_t{y} * bytes_per_line + std::size_t{x} * bytes_per_pixel);
            // Little-endian bytes 10 20 30 00 (hex) build 0x00302010; with red mask 0xff0000,
            // green 0xff00 and blue 0xff that yields red 0x30, green 0x20 and blue 0x10.
            std::uint32_t value = 0;
            for (int i = 0; i < bytes_per_pixel; ++i)
                value |= std::uint32_t{p[i]} << (pixels_big ? 8 * (bytes_per_pixel - 1 - i) : 8 * i);
            std::uint8_t* out = image->bytes.data() + (std::size_t{y} * width + x) * 3;
            // The masks decide where each channel sits, so the output is B, G, R whatever the
            // screen's own channel order.
            out[0] = static_cast<std::uint8_t>((value & blue_mask) >> shift_of(blue_mask));
            out[1] = static_cast<std::uint8_t>((value & green_mask) >> shift_of(green_mask));
            out[2] = static_cast<std::uint8_t>((value & red_mask) >> shift_of(red_mask));
        }
    }
    return true;
}

}  // namespace preview
