#pragma once

#include <cstdint>

namespace orderstats
{
// Maps a float's bits to an unsigned key with the same order (negatives below positives,
// -0 just below +0).
std::uint32_t sortableKey (float v) noexcept;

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
