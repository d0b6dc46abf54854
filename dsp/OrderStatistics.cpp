#include "dsp/OrderStatistics.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace orderstats
{
void selectTwo (const float* values, int n, int kLow, int kHigh, float* scratch,
                float& low, float& high) noexcept
{
    constexpr int numBuckets = 1024;

    std::uint32_t lowest = ~std::uint32_t { 0 }, highest = 0;
    for (int i = 0; i < n; ++i)
    {
        const auto k = sortableKey (values[i]);
        lowest = std::min (lowest, k);
        highest = std::max (highest, k);
    }

    int shift = 0;
    while (((highest - lowest) >> shift) >= (std::uint32_t) numBuckets)
        ++shift;

    std::array<int, numBuckets> count {};
    for (int i = 0; i < n; ++i)
        ++count[(size_t) ((sortableKey (values[i]) - lowest) >> shift)];

    // The bucket that holds position k, and how many values lie in the buckets before it.
    auto locate = [&count] (int k, int& bucket, int& before)
    {
        int sum = 0, b = 0;
        while (sum + count[(size_t) b] <= k)
            sum += count[(size_t) b++];
        bucket = b;
        before = sum;
    };

    int lowBucket = 0, lowBefore = 0, highBucket = 0, highBefore = 0;
    locate (kLow, lowBucket, lowBefore);
    locate (kHigh, highBucket, highBefore);

    // The low bucket's values gather at the front of the scratch, the high bucket's at the
    // back (they are the same values when both positions share a bucket).
    int front = 0, back = n;
    for (int i = 0; i < n; ++i)
    {
        const int b = (int) ((sortableKey (values[i]) - lowest) >> shift);
        if (b == lowBucket)
            scratch[front++] = values[i];
        if (b == highBucket && b != lowBucket)
            scratch[--back] = values[i];
    }

    std::nth_element (scratch, scratch + (kLow - lowBefore), scratch + front);
    low = scratch[kLow - lowBefore];

    if (highBucket == lowBucket)
    {
        // Everything above position kLow within the bucket lies after it now.
        std::nth_element (scratch + (kLow - lowBefore), scratch + (kHigh - lowBefore), scratch + front);
        high = scratch[kHigh - lowBefore];
    }
    else
    {
        std::nth_element (scratch + back, scratch + back + (kHigh - highBefore), scratch + n);
        high = scratch[back + (kHigh - highBefore)];
    }
}
} // namespace orderstats
