/*
 * Builds the list of offered video types and checks a given type against it. The list is made
 * afresh on each call from constants, so there is no shared state.
 */
#include "mfcamera/mf_offered_types.h"

#include "virtualcam/produced_formats.h"

namespace {

constexpr PixelFormat offered_formats[] = {PixelFormat::NV12, PixelFormat::YUY2, PixelFormat::XRGB};
constexpr std::uint32_t offered_rates[] = {30, 60, 15};

}  // namespace

std::vector<MfVideoType> mf_offered_types() {
    // The default size goes in first and is skipped in the loop below, so it is not listed twice.
    std::vector<OutputSize> sizes{{default_output_width, default_output_height}};
    for (const OutputSize& size : common_output_sizes) {
        if (size.width != default_output_width || size.height != default_output_height) {
            sizes.push_back(size);
        }
    }
    std::vector<MfVideoType> types;
    for (const OutputSize& size : sizes) {
        for (const std::uint32_t rate : offered_rates) {
            for (const PixelFormat format : offered_formats) {
                // Format varies fastest, then rate, then size: the first three entries are the
                // default size at 30 frames per second in NV12, YUY2 and XRGB.
                types.push_back({format, size.width, size.height, rate, 1});
            }
        }
    }
    return types;
}

bool mf_is_offered_type(const MfVideoType& type) {
    const std::int64_t interval = mf_type_interval(type);
    for (const MfVideoType& offered : mf_offered_types()) {
        if (offered.format == type.format && offered.width == type.width && offered.height == type.height &&
            mf_type_interval(offered) == interval) {
            return true;
        }
    }
    return false;
}

std::int64_t mf_type_interval(const MfVideoType& type) {
    if (type.rate_numerator == 0) {
        return 0;
    }
    // The ull constant makes the product 64-bit. 30/1 gives 333333, while 30000/1001 gives 333666
    // and so does not match 30.
    return static_cast<std::int64_t>(10'000'000ull * type.rate_denominator / type.rate_numerator);
}
