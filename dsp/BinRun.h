#pragma once

#include <algorithm>

// A run of neighbouring bins, from .. to inclusive; empty when to < from.
struct BinRun
{
    int from = 0, to = -1;
};

// Moves `run` to `next`: leave (bin) for every bin that only the old run holds, enter (bin)
// for every bin that only the new one holds.
template <typename Leave, typename Enter>
inline void moveRun (BinRun& run, BinRun next, Leave&& leave, Enter&& enter) noexcept
{
    if (next.to < next.from || run.to < run.from || next.from > run.to || next.to < run.from)
    {
        // Nothing in common (or one of them empty).
        for (int j = run.from; j <= run.to; ++j)
            leave (j);
        for (int j = next.from; j <= next.to; ++j)
            enter (j);
    }
    else
    {
        // Overlapping runs differ at their ends only.
        for (int j = run.from; j < next.from; ++j)
            leave (j);
        for (int j = next.from; j < run.from; ++j)
            enter (j);
        for (int j = next.to + 1; j <= run.to; ++j)
            leave (j);
        for (int j = run.to + 1; j <= next.to; ++j)
            enter (j);
    }
    run = next;
}

// The bins that the neighbourhoods of bins from .. to hold, of either half-width, in a
// spectrum of n bins (bins 0 and n - 1 belong to none).
inline BinRun reachOf (const int* narrowHalfWidth, const int* wideHalfWidth, int from, int to, int n) noexcept
{
    int reach = 0;
    for (int i = from; i <= to; ++i)
        reach = std::max ({ reach, narrowHalfWidth[i], wideHalfWidth[i] });
    return { std::max (1, from - reach), std::min (n - 2, to + reach) };
}
