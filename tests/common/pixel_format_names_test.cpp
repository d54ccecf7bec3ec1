/*
 * One table of numeric values drives two tests. The first casts each value to PixelFormat and
 * checks its display name and compressed flag. The second takes the table name of the same value
 * and reads it back through pixel_format_from_name, as it stands and in lower case. The two kinds
 * of name part at 300, which displays as Unsupported but is YVYU in the table.
 */
#include "common/pixel_format_names.h"

#include <string>

#include <gtest/gtest.h>

namespace {

struct NameCase {
    std::int32_t value;
    const char* name;
    bool compressed;
};

// Every value of the enumeration, and values around and between them.
const NameCase kNameCases[] = {
    {0, "Any", false},           {1, "Unknown", false},       {100, "ARGB", false},        {101, "RGB32", false},
    {102, "RGB24", false},       {200, "I420", false},        {201, "NV12", false},        {202, "YV12", false},
    {203, "Y800", false},        {204, "P010", false},        {300, "Unsupported", false}, {301, "YUY2", false},
    {302, "UYVY", false},        {303, "HDYC", false},        {400, "MJPEG", true},        {401, "H264", true},
    {402, "HEVC", true},         {-1, "Unsupported", false},  {2, "Unsupported", false},   {99, "Unsupported", false},
    {103, "Unsupported", false}, {205, "Unsupported", false}, {304, "Unsupported", false}, {399, "Unsupported", false},
    {403, "Unsupported", false},
};

TEST(PixelFormatNames, NameAndCompressionOfEveryValue) {
    for (const NameCase& c : kNameCases) {
        const auto format = static_cast<PixelFormat>(c.value);
        EXPECT_EQ(std::string(pixel_format_name(format)), c.name) << "value " << c.value;
        EXPECT_EQ(is_compressed_format(format), c.compressed) << "value " << c.value;
    }
}

TEST(PixelFormatNames, EveryTableNameReadsBackInAnyCase) {
    for (const NameCase& c : kNameCases) {
        const auto format = static_cast<PixelFormat>(c.value);
        const char* name = pixel_format_table_name(format);
        // Both conditions are needed: 0 and 1 have display names but no table name, so the number
        // shuts them out, while 103 or 205 pass the number and fall at the name.
        const bool named = c.value >= 100 && std::string(c.name) != "Unsupported";
        if (c.value == 300) {
            ASSERT_NE(name, nullptr);  // YVYU has its name in the table, not in zav-vcam's text
            EXPECT_STREQ(name, "YVYU");
        } else if (!named) {
            EXPECT_EQ(name, nullptr) << "value " << c.value;
            continue;
        } else {
            ASSERT_NE(name, nullptr) << "value " << c.value;
            EXPECT_EQ(std::string(name), c.name);
        }
        std::string lower = name;
        for (char& ch : lower) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
        EXPECT_EQ(pixel_format_from_name(name), format) << name;
        EXPECT_EQ(pixel_format_from_name(lower), format) << lower;
    }
    // The loop never tries this spelling, because no row of kNameCases is called XRGB.
    EXPECT_EQ(pixel_format_from_name("xrgb"), PixelFormat::XRGB);
    // A name must match whole: a prefix, a trailing space or one letter too many gives Unknown.
    for (const char* text : {"", "nv", "nv12 ", "Any", "Unknown", "Unsupported", "NV12x", "RGB"}) {
        EXPECT_EQ(pixel_format_from_name(text), PixelFormat::Unknown) << '"' << text << '"';
    }
}

}  // namespace
