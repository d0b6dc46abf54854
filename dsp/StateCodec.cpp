/*
 * Turns float arrays into saved text and back, and reads plain integers from such text. Decoding
 * parses the byte count in front of the full stop with leadingInteger64, compares it with the
 * count the caller expects, and only then lets the framework build a block. Encoding and decoding
 * share one byte order, so a change to either needs the same change in the other.
 */
#include "dsp/StateCodec.h"

#include <cstring>
#include <limits>

namespace statecodec
{
std::int64_t leadingInteger64 (const juce::String& text) noexcept
{
    // Below this bound v * 10 + 9 still fits in 64 bits. Once v reaches it, later digits are read
    // but dropped, so twenty nines come out as eighteen.
    constexpr auto limit = std::numeric_limits<std::int64_t>::max() / 10 - 10;

    auto p = text.getCharPointer().findEndOfWhitespace();
    bool negative = false;
    if (*p == '-' || *p == '+')
    {
        negative = *p == '-';
        ++p;
    }

    std::int64_t v = 0;
    for (auto c = *p; c >= '0' && c <= '9'; c = *++p)
        if (v < limit)
            v = v * 10 + (c - '0');

    return negative ? -v : v;
}

int leadingInteger (const juce::String& text) noexcept
{
    const auto v = leadingInteger64 (text);
    // Clamping before the cast turns 4294967297 into 2147483647, where a bare cast would wrap it
    // to 1.
    return (int) juce::jlimit<std::int64_t> (std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), v);
}

int countElementOpenings (const char* text, std::size_t length, int stopAbove) noexcept
{
    int count = 0;
    // With stopAbove at 0 or more the result is at most stopAbove + 1, so "greater than stopAbove"
    // is the test for too many. A '<' as the last character counts as an opening.
    for (std::size_t i = 0; i < length && count <= stopAbove; ++i)
        if (text[i] == '<' && (i + 1 >= length || text[i + 1] != '/'))
            ++count;
    return count;
}

juce::String encodeFloats (const float* values, int count)
{
    juce::MemoryBlock bytes ((size_t) count * 4);
    auto* dest = static_cast<char*> (bytes.getData());
    for (int i = 0; i < count; ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, values + i, 4);
        bits = juce::ByteOrder::swapIfBigEndian (bits);
        std::memcpy (dest + 4 * i, &bits, 4);
    }
    return bytes.toBase64Encoding();
}

DecodeResult decodeFloats (const juce::String& text, float* dest, int count)
{
    const int dot = text.indexOfChar ('.');
    if (dot < 0)
        return { DecodeStatus::noFullStop, 0 };

    // Widened before multiplying, since 600 million floats would already overflow an int.
    const auto expectedBytes = (std::int64_t) count * 4;
    const auto declared = leadingInteger64 (text.substring (0, dot));
    if (declared != expectedBytes)
        return { DecodeStatus::sizeMismatch, declared };

    // The framework sizes its block from the number before the full stop; handing it a
    // canonical count keeps it from ever sizing the block from untrusted text.
    juce::MemoryBlock bytes;
    if (! bytes.fromBase64Encoding (juce::String (expectedBytes) + text.substring (dot))
        || (std::int64_t) bytes.getSize() != expectedBytes)
        return { DecodeStatus::sizeMismatch, (std::int64_t) bytes.getSize() };

    const auto* src = static_cast<const char*> (bytes.getData());
    for (int i = 0; i < count; ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, src + 4 * i, 4);
        bits = juce::ByteOrder::swapIfBigEndian (bits);
        std::memcpy (dest + i, &bits, 4);
    }
    return { DecodeStatus::ok, declared };
}
} // namespace statecodec
