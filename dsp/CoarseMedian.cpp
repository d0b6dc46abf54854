/*
 * Finds medians by counting bucket numbers instead of sorting values. compute buckets the bins in
 * reach, then slide runs one pass per half-width array, each with its own counts. Within a pass
 * the window and its median move on from bin to bin, so a step costs only the bins that change.
 * The counts persist between calls and must be all zero whenever a pass starts.
 */
#include "dsp/CoarseMedian.h"
#include "dsp/BinRun.h"

#include <algorithm>
#include <cstring>

int CoarseMedian::bucketOf (float value) noexcept
{
    std::uint32_t u;
    std::memcpy (&u, &value, sizeof u);
    if ((u >> 31) != 0)
        return 0;
    // 1.0f has the bits 0x3f800000, which shift to 508 and give bucket 509; 2.0f gives 513. The
    // cap puts infinity and positive NaNs together in nonFinite.
    return (int) std::min (u >> bucketShift, (std::uint32_t) nonFinite - 1) + 1;
}

CoarseMedian::CoarseMedian (int numValues)
    : n (std::max (numValues, 3)),
      bucketOfBin ((size_t) n, 0),
      narrowCounts ((size_t) nonFinite + 1, 0),
      wideCounts ((size_t) nonFinite + 1, 0)
{
}

void CoarseMedian::slideOne (const int* halfWidth, int from, int to, std::int32_t* count, std::uint16_t* out) noexcept
{
    const int first = 1, last = n - 2;
    const std::uint16_t* const bucket = bucketOfBin.data();
    int median = bucket[from], below = 0, members = 0;
    const auto enter = [&] (int bin)
    {
        ++count[bucket[bin]];
        below += bucket[bin] < median ? 1 : 0;
        ++members;
    };
    const auto leave = [&] (int bin)
    {
        --count[bucket[bin]];
        below -= bucket[bin] < median ? 1 : 0;
        --members;
    };
    const auto find = [&]
    {
        // Invariant: below is the number of members in buckets under median. With 4 members wanted
        // is 2, so the search stops at the bucket of the third smallest.
        const int wanted = members / 2;
        while (below > wanted)
            below -= count[--median];
        while (below + count[median] <= wanted)
            below += count[median++];
        return (std::uint16_t) median;
    };
    BinRun low, high;
    for (int i = from; i <= to;)
    {
        const int h = halfWidth[i];
        // Bin i and its direct neighbours stay out of the window, so a half-width under 2 leaves
        // it empty and the bin's own bucket is the result.
        moveRun (low, { std::max (first, i - h), i - 2 }, leave, enter);
        moveRun (high, { i + 2, std::min (last, i + h) }, leave, enter);
        out[i] = members == 0 ? bucket[i] : find();
        ++i;
        // The short loop below removes bin i - h - 1 unconditionally, so that bin must have been a
        // member, not cut off at the lower edge.
        if (h < 2 || i - h <= first)
            continue;
        const int stepsFrom = i;
        for (; i <= to && i + 1 <= last && halfWidth[i] == h; ++i)
        {
            // With h = 3, going from bin 9 to 10 drops 6 and 11 and adds 8 and 13.
            leave (i - h - 1);
            enter (i - 2);
            leave (i + 1);
            if (i + h <= last)
                enter (i + h);
            out[i] = find();
        }
        // The short loop bypasses low and high, so they are set to the window of the last bin done
        // before moveRun uses them again.
        if (i > stepsFrom)
        {
            low = { i - 1 - h, i - 3 };
            high = { i + 1, std::min (last, i - 1 + h) };
        }
    }
    // Emptying both runs brings every count back to zero for the next call without clearing the
    // whole table.
    moveRun (low, {}, leave, enter);
    moveRun (high, {}, leave, enter);
}

void CoarseMedian::slide (const int* narrowHalfWidth, const int* wideHalfWidth, int from, int to,
                          std::uint16_t* narrowOut, std::uint16_t* wideOut) noexcept
{
    slideOne (narrowHalfWidth, from, to, narrowCounts.data(), narrowOut);
    slideOne (wideHalfWidth, from, to, wideCounts.data(), wideOut);
}

void CoarseMedian::compute (const float* values,
                            const int* narrowHalfWidth, const int* wideHalfWidth,
                            int from, int to, std::uint16_t* narrowOut, std::uint16_t* wideOut) noexcept
{
    from = std::max (from, 1);
    to = std::min (to, n - 2);
    if (to < from)
        return;

    // Entries outside the reach keep buckets of earlier calls; the passes never read them.
    const auto reach = reachOf (narrowHalfWidth, wideHalfWidth, from, to, n);
    for (int j = reach.from; j <= reach.to; ++j)
        bucketOfBin[(size_t) j] = (std::uint16_t) bucketOf (values[j]);

    slide (narrowHalfWidth, wideHalfWidth, from, to, narrowOut, wideOut);
}
