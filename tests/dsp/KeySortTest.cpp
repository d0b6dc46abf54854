#include <gtest/gtest.h>

#include "dsp/KeySort.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

// The vector sort against std::sort at every size the rank sort pads to, and past the
// largest (which std::sort takes over), on keys shaped like the rank sort's and on the
// orders and repetitions that trip up sorting networks written wrongly.
TEST (KeySort, MatchesStdSort)
{
    if (! keysort::wideSortAvailable())
        GTEST_SKIP() << "no 512-bit vectors on this processor";

    using Key = std::uint64_t;
    const std::vector<std::pair<std::string, std::function<Key (int, int, std::mt19937_64&)>>> fixtures {
        { "random", [] (int, int, std::mt19937_64& r) { return r(); } },
        { "value and index", [] (int i, int, std::mt19937_64& r) { return ((r() & 0xffffffffu) << 32) | (Key) i; } },
        { "few distinct", [] (int, int, std::mt19937_64& r) { return r() % 3; } },
        { "all equal", [] (int, int, std::mt19937_64&) { return Key { 42 }; } },
        { "ascending", [] (int i, int, std::mt19937_64&) { return (Key) i; } },
        { "descending", [] (int i, int n, std::mt19937_64&) { return (Key) (n - i); } },
        { "top bit and all ones", [] (int i, int, std::mt19937_64& r) { return i % 3 == 0 ? ~Key { 0 } : r() | (Key { 1 } << 63); } },
    };

    std::mt19937_64 rng (11);
    for (int count : { 1, 3, 8, 9, 16, 20, 32, 33, 100, 255, 256, 300, 512, 513, 1000, 1023, 1024, 1500 })
    {
        const int padded = keysort::paddedCount (count);
        ASSERT_GE (padded, std::max (count, 8)) << count;
        ASSERT_EQ (padded & (padded - 1), 0) << count;
        ASSERT_LT (padded / 2, std::max (count, 8)) << count;

        for (const auto& [name, key] : fixtures)
        {
            std::vector<Key> keys ((size_t) padded, ~Key { 0 });
            for (int i = 0; i < count; ++i)
                keys[(size_t) i] = key (i, count, rng);
            auto expected = keys;
            std::sort (expected.begin(), expected.end());

            keysort::sortWide (keys.data(), padded);
            ASSERT_EQ (keys, expected) << name << ", " << count << " keys";
        }
    }
}
