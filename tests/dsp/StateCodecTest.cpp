#include <gtest/gtest.h>

#include "dsp/StateCodec.h"

#include <limits>

// Expected texts below are worked out by hand from the encoding's definition: the bytes
// form one little-endian bit stream, cut into 6-bit groups from the least significant bit,
// each group written as a character of ".ABC...XYZabc...xyz0123456789+".
TEST (StateCodec, EncodesFloatsAsLittleEndianSixBitGroups)
{
    struct Row
    {
        std::vector<float> values;
        const char* text;
    };
    const std::vector<Row> rows {
        { {}, "0." },
        { { 0.0f }, "4......." },
        // 1.0f = 0x3F800000: group 3 holds bit 23 (value 32, 'f'), group 4 bits 24-29 (63, '+').
        { { 1.0f }, "4....f+." },
        // -2.0f = 0xC0000000: only bits 30 and 31, which land in group 5 as value 3 ('C').
        { { -2.0f }, "4......C" },
        // Two floats run on in one stream: the sign bits of -2 end up in group 10 as 12 ('L').
        { { 1.0f, -2.0f }, "8....f+.....L" },
    };
    for (const auto& r : rows)
    {
        EXPECT_EQ (statecodec::encodeFloats (r.values.data(), (int) r.values.size()), juce::String (r.text));

        std::vector<float> back (r.values.size(), 99.0f);
        const auto d = statecodec::decodeFloats (r.text, back.data(), (int) back.size());
        EXPECT_EQ (d.status, statecodec::DecodeStatus::ok) << r.text;
        EXPECT_EQ (back, r.values) << r.text;
    }
}

TEST (StateCodec, FrameworkByteEncodingMatchesHandWorkedVectors)
{
    // The saved state depends on this exact framework encoding; pin it byte by byte.
    const juce::uint8 ff[] = { 0xff };
    const juce::uint8 abc[] = { 0x01, 0x02, 0x03 };
    EXPECT_EQ (juce::MemoryBlock (ff, 1).toBase64Encoding(), "1.+C");
    EXPECT_EQ (juce::MemoryBlock (abc, 3).toBase64Encoding(), "3.AHv.");
}

TEST (StateCodec, DecodeRefusesTextsThatAreNotExactlyTheExpectedSize)
{
    struct Row
    {
        const char* text;
        statecodec::DecodeStatus status;
        std::int64_t declared;
    };
    using S = statecodec::DecodeStatus;
    const std::vector<Row> rows {
        { "", S::noFullStop, 0 },
        { "8AAAAAAAAAAA", S::noFullStop, 0 },
        { "100.AAAA", S::sizeMismatch, 100 },
        { "4.AAAAAA", S::sizeMismatch, 4 },
        { "-8.AAAAAAAAAAA", S::sizeMismatch, -8 },          // must not size a block from it
        { "4294967304.AAAAAAAAAAA", S::sizeMismatch, 4294967304 }, // 2^32 + 8 must not wrap to 8
        { " 8....f+.....L", S::ok, 8 },
    };
    for (const auto& r : rows)
    {
        std::vector<float> dest (2, 42.0f);
        const auto d = statecodec::decodeFloats (r.text, dest.data(), 2);
        EXPECT_EQ (d.status, r.status) << r.text;
        EXPECT_EQ (d.declaredBytes, r.declared) << r.text;
        if (r.status != S::ok)
            EXPECT_EQ (dest, std::vector<float> (2, 42.0f)) << "untouched on failure: " << r.text;
    }
}

TEST (StateCodec, LeadingIntegerReadsLikeTheStateFormatSays)
{
    const std::vector<std::pair<const char*, int>> rows {
        { "1", 1 }, { "  42abc", 42 }, { "-7", -7 }, { "+3", 3 }, { "", 0 }, { "x1", 0 },
        { "1.9", 1 }, { "99999999999", std::numeric_limits<int>::max() }, { "-99999999999", std::numeric_limits<int>::min() },
    };
    for (const auto& [text, value] : rows)
        EXPECT_EQ (statecodec::leadingInteger (text), value) << text;
}
