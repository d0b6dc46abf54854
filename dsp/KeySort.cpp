#include "dsp/KeySort.h"

#include <algorithm>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
 #include <immintrin.h>
 #define QV3_KEYSORT_WIDE 1
#else
 #define QV3_KEYSORT_WIDE 0
#endif

namespace keysort
{
int paddedCount (int count) noexcept
{
    int padded = 8;
    while (padded < count)
        padded *= 2;
    return padded;
}

#if QV3_KEYSORT_WIDE
namespace
{
#define QV3_KEYSORT_TARGET __attribute__ ((target ("avx512f")))
using Keys = __m512i;

// The lanes of a vector against their partners: the smaller key of each pair stays in
// the lanes not in `upper`, the larger goes to those in it.
QV3_KEYSORT_TARGET inline Keys exchange (Keys x, Keys partner, __mmask8 upper) noexcept
{
    return _mm512_mask_blend_epi64 (upper, _mm512_min_epu64 (x, partner), _mm512_max_epu64 (x, partner));
}

// Lane l's partner is lane l ^ 1, l ^ 2, l ^ 4, l ^ 3 or l ^ 7.
QV3_KEYSORT_TARGET inline Keys swapOnes (Keys x) noexcept { return _mm512_permutex_epi64 (x, 0xb1); }
QV3_KEYSORT_TARGET inline Keys swapTwos (Keys x) noexcept { return _mm512_permutex_epi64 (x, 0x4e); }
QV3_KEYSORT_TARGET inline Keys swapFours (Keys x) noexcept { return _mm512_shuffle_i64x2 (x, x, 0x4e); }
QV3_KEYSORT_TARGET inline Keys reverseFours (Keys x) noexcept { return _mm512_permutex_epi64 (x, 0x1b); }
QV3_KEYSORT_TARGET inline Keys reverse (Keys x) noexcept
{
    return _mm512_permutexvar_epi64 (_mm512_set_epi64 (0, 1, 2, 3, 4, 5, 6, 7), x);
}

// The eight keys of one vector in ascending lane order.
QV3_KEYSORT_TARGET inline Keys sortEight (Keys x) noexcept
{
    x = exchange (x, swapOnes (x), 0xaa);
    x = exchange (x, reverseFours (x), 0xcc);
    x = exchange (x, swapOnes (x), 0xaa);
    x = exchange (x, reverse (x), 0xf0);
    x = exchange (x, swapTwos (x), 0xcc);
    return exchange (x, swapOnes (x), 0xaa);
}

// The last three steps of a merge, inside each vector.
QV3_KEYSORT_TARGET inline Keys mergeWithin (Keys x) noexcept
{
    x = exchange (x, swapFours (x), 0xf0);
    x = exchange (x, swapTwos (x), 0xcc);
    return exchange (x, swapOnes (x), 0xaa);
}

QV3_KEYSORT_TARGET inline Keys load (const std::uint64_t* p) noexcept { return _mm512_loadu_si512 (p); }
QV3_KEYSORT_TARGET inline void store (std::uint64_t* p, Keys x) noexcept { _mm512_storeu_si512 (p, x); }

QV3_KEYSORT_TARGET inline void order (Keys& low, Keys& high) noexcept
{
    const Keys l = _mm512_min_epu64 (low, high);
    high = _mm512_max_epu64 (low, high);
    low = l;
}

// The first step of merging two sorted runs: each key of the first against its mirror in
// the second (the second's vector read back to front).
QV3_KEYSORT_TARGET inline void orderMirrored (Keys& low, Keys& high) noexcept
{
    const Keys h = reverse (high);
    high = reverse (_mm512_max_epu64 (low, h));
    low = _mm512_min_epu64 (low, h);
}

// The end of a merge over four vectors whose first and second halves are already in
// order against each other: the pairs within each half, then inside each vector.
QV3_KEYSORT_TARGET inline void finishFour (Keys& a, Keys& b, Keys& c, Keys& d) noexcept
{
    order (a, b);
    order (c, d);
    a = mergeWithin (a);
    b = mergeWithin (b);
    c = mergeWithin (c);
    d = mergeWithin (d);
}

// 32 keys, four vectors, sorted in registers.
QV3_KEYSORT_TARGET inline void sortFour (Keys& a, Keys& b, Keys& c, Keys& d) noexcept
{
    a = sortEight (a);
    b = sortEight (b);
    c = sortEight (c);
    d = sortEight (d);
    orderMirrored (a, b);
    orderMirrored (c, d);
    a = mergeWithin (a);
    b = mergeWithin (b);
    c = mergeWithin (c);
    d = mergeWithin (d);
    orderMirrored (a, d);
    orderMirrored (b, c);
    finishFour (a, b, c, d);
}

QV3_KEYSORT_TARGET void sortVectors (std::uint64_t* keys, int count) noexcept
{
    if (count < 4)
    {
        Keys a = sortEight (load (keys));
        if (count == 1)
        {
            store (keys, a);
            return;
        }
        Keys b = sortEight (load (keys + 8));
        orderMirrored (a, b);
        store (keys, mergeWithin (a));
        store (keys + 8, mergeWithin (b));
        return;
    }

    // Runs of four vectors are sorted in registers; then they merge in pairs, each key of
    // the first run against its mirror in the second, and the halves are cleaned at ever
    // shorter distances, the last four vectors at a time in registers.
    for (int i = 0; i < count; i += 4)
    {
        Keys a = load (keys + 8 * i), b = load (keys + 8 * i + 8), c = load (keys + 8 * i + 16), d = load (keys + 8 * i + 24);
        sortFour (a, b, c, d);
        store (keys + 8 * i, a);
        store (keys + 8 * i + 8, b);
        store (keys + 8 * i + 16, c);
        store (keys + 8 * i + 24, d);
    }

    for (int run = 4; run < count; run *= 2)
    {
        for (int first = 0; first < count; first += 2 * run)
        {
            std::uint64_t* const v = keys + 8 * first;
            for (int j = 0; j < run; ++j)
            {
                Keys low = load (v + 8 * j), high = load (v + 8 * (2 * run - 1 - j));
                orderMirrored (low, high);
                store (v + 8 * j, low);
                store (v + 8 * (2 * run - 1 - j), high);
            }
            for (int stride = run / 2; stride >= 4; stride /= 2)
            {
                for (int group = 0; group < 2 * run; group += 2 * stride)
                {
                    for (int j = group; j < group + stride; ++j)
                    {
                        Keys low = load (v + 8 * j), high = load (v + 8 * (j + stride));
                        order (low, high);
                        store (v + 8 * j, low);
                        store (v + 8 * (j + stride), high);
                    }
                }
            }
            for (int j = 0; j < 2 * run; j += 4)
            {
                std::uint64_t* const g = v + 8 * j;
                Keys a = load (g), b = load (g + 8), c = load (g + 16), d = load (g + 24);
                order (a, c);
                order (b, d);
                finishFour (a, b, c, d);
                store (g, a);
                store (g + 8, b);
                store (g + 16, c);
                store (g + 24, d);
            }
        }
    }
}
} // namespace

bool wideSortAvailable() noexcept
{
    // Checks the processor's flag and that the operating system saves the 512-bit state.
    // The explicit initialisation makes the answer right even before static constructors
    // have run.
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx512f");
}

QV3_KEYSORT_TARGET void sortWide (std::uint64_t* keys, int paddedCount) noexcept
{
    if (paddedCount <= 8 * 128)
        sortVectors (keys, paddedCount / 8);
    else
        std::sort (keys, keys + paddedCount);
}
#else
bool wideSortAvailable() noexcept
{
    return false;
}

void sortWide (std::uint64_t* keys, int paddedCount) noexcept
{
    std::sort (keys, keys + paddedCount);
}
#endif
} // namespace keysort
