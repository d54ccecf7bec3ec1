// The writer's real rate, measured from the frame numbers the frame thread
// sees, against simulated writers on a simulated clock (100 ns units).
#include <gtest/gtest.h>

#include <cstdint>

#include "virtualcam/publication_rate.h"

namespace {

constexpr std::int64_t fps30 = 333'333;
constexpr std::int64_t fps60 = 166'666;

struct RateCase {
    const char* what;
    std::int64_t writer_period;    // between publications
    std::int64_t seen_every;       // how often the frame thread looks
    std::uint32_t first_number;    // the writer's first frame number
    std::int64_t header_interval;  // what its header says
    std::int64_t seconds_seen;
    std::int64_t followed;
};

TEST(PublicationRate, AHeaderIsFollowedUnlessFramesComeClearlyFaster) {
    const RateCase cases[] = {
        {"honest 30", fps30, fps30, 1, fps30, 2, fps30},
        {"header 30 over a writer at 60", fps60, fps30, 1, fps30, 2, fps60},
        {"header 30 over a writer at 59.94", 166'833, fps30, 1, fps30, 2, fps60},
        {"header 60 over a writer at 30: no frame is lost at 60", fps30, fps30, 1, fps60, 2, fps60},
        {"header 30 over a writer at 25: within a quarter", 400'000, fps30, 1, fps30, 2, fps30},
        {"a writer flat out is followed at the fastest offered rate", 10'000, fps30, 1, fps30, 2, fps60},
        {"frame numbers that wrap", fps60, fps30, 0xFFFF'FFF0u, fps30, 2, fps60},
        {"too soon to tell", fps60, fps30, 1, fps30, 0, fps30},
    };
    for (const RateCase& c : cases) {
        SCOPED_TRACE(c.what);
        PublicationRate rate;
        for (std::int64_t t = 0; t <= c.seconds_seen * 10'000'000; t += c.seen_every) {
            publication_rate_seen(rate, c.first_number + static_cast<std::uint32_t>(t / c.writer_period), t);
        }
        EXPECT_EQ(followed_interval(rate, c.header_interval, fps60), c.followed);
    }
}

TEST(PublicationRate, ANewWriterIsMeasuredAfresh) {
    PublicationRate rate;
    for (std::int64_t t = 0; t <= 10'000'000; t += fps30) {
        publication_rate_seen(rate, 1000 + static_cast<std::uint32_t>(t / fps60), t);
    }
    ASSERT_EQ(followed_interval(rate, fps30, fps60), fps60);
    // A restarted forwarder numbers from 1 again, at the rate its header says.
    const std::int64_t restart = 11'000'000;
    publication_rate_seen(rate, 1, restart);
    EXPECT_EQ(followed_interval(rate, fps30, fps60), fps30);
    for (std::int64_t t = restart; t <= restart + 10'000'000; t += fps30) {
        publication_rate_seen(rate, 1 + static_cast<std::uint32_t>((t - restart) / fps30), t);
    }
    EXPECT_EQ(followed_interval(rate, fps30, fps60), fps30);
}

}  // namespace
