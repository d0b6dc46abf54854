#pragma once

#include <cstdint>
#include <cstring>

namespace orderstats
{
// Maps a float's bits to an unsigned key with the same order (negatives below positives,
// -0 just below +0). Without a branch, so that loops over it run on vectors.
inline std::uint32_t sortableKey (float v) noexcept
{
    std::uint32_t u;
    std::memcpy (&u, &v, sizeof u);
    const auto flip = (std::uint32_t) ((std::int32_t) u >> 31) | 0x80000000u;
    return u ^ flip;
}

// The values at ascending positions kLow and kHigh (0 <= kLow <= kHigh < n) of n finite or
// infinite floats, exactly as std::nth_element would place them. The values are read, not
// reordered; `scratch` holds n floats. Allocates nothing.
//
// Cost: one pass to bucket the values over the range they take and a selection inside the
// two buckets that hold the wanted positions, which are small unless many values are nearly
// equal (then it falls back on selecting among that bucket's values).
void selectTwo (const float* values, int n, int kLow, int kHigh, float* scratch,
                float& low, float& high) noexcept;
} // namespace orderstats
