// Stands in for a forwarder of another session on the bridge alone:
//   frame_bridge_test_writer <instance> <width> <height> <write_ms> <seed>
// Announces itself and writes the test pattern every 33 ms into whatever
// bridge a source makes, for write_ms; no queue of its own. Exit 0 when
// done, 2 for bad arguments, 3 when it cannot announce itself.
#include <windows.h>

#include <cstdlib>

#include "frame_bridge/frame_bridge.h"
#include "tests/virtualcam/test_pattern.h"

int main(int argc, char** argv) {
    if (argc != 6) return 2;
    const auto instance = static_cast<std::int32_t>(std::atoi(argv[1]));
    const auto width = static_cast<std::int32_t>(std::atoi(argv[2]));
    const auto height = static_cast<std::int32_t>(std::atoi(argv[3]));
    const ULONGLONG write_ms = std::strtoull(argv[4], nullptr, 10);
    const auto seed = static_cast<std::uint32_t>(std::atol(argv[5]));
    if (width < 2 || height < 2 || width % 2 != 0 || height % 2 != 0) return 2;
    const std::vector<std::uint8_t> pattern = make_test_pattern(width, height, seed);
    const BridgeWriterHandle writer(frame_bridge_writer_create(instance, static_cast<std::uint32_t>(width),
                                                               static_cast<std::uint32_t>(height), 333'333));
    if (!writer) return 3;
    const ULONGLONG start = GetTickCount64();
    std::int64_t timestamp = 0;
    while (GetTickCount64() - start < write_ms) {
        frame_bridge_writer_forward(writer.get(), pattern.data(), timestamp);
        timestamp += 333'333;
        Sleep(33);
    }
    return 0;
}
