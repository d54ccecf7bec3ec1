// Reads a fuzzer's bytes as the fields a target needs, so each target states
// what it takes without hand-counting offsets. Running out of bytes gives
// zeros, which keeps every input meaningful.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct FuzzInput {
    const std::uint8_t* data;
    std::size_t size;

    template <typename T>
    T take() {
        T value{};
        const std::size_t n = size < sizeof(T) ? size : sizeof(T);
        std::memcpy(&value, data, n);
        data += n;
        size -= n;
        return value;
    }

    // An even value in [2, limit]: the frame sizes every pixel path needs.
    std::int32_t take_even_size(std::int32_t limit) {
        const std::uint16_t raw = take<std::uint16_t>();
        return static_cast<std::int32_t>(2 + 2 * (raw % (limit / 2)));
    }
};
