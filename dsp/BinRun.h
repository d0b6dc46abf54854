#pragma once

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
