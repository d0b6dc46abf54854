#include "dsp/SharedTables.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>

std::array<float, sharedTableSize> log10Table {};
std::array<float, sharedTableSize> expIntegralTable {};

namespace
{
double expIntegralSeries (double x) noexcept
{
    // E1 (x) = -gamma - ln x - sum (-x)^k / (k k!). Twelve terms leave an error below 1e-11
    // for x <= 1.
    double sum = 0.0, power = 1.0, factorial = 1.0;
    for (int k = 1; k <= 12; ++k)
    {
        power *= -x;
        factorial *= k;
        sum += power / (k * factorial);
    }
    return -0.57721566490153286 - std::log (x) - sum;
}

double expIntegralContinuedFraction (double x) noexcept
{
    // E1 (x) = e^-x / (x + 1 - 1 / (x + 3 - 4 / (x + 5 - ...))), evaluated by the modified
    // Lentz method. The asymptotic series is no substitute here: its terms k! / x^k grow
    // from the start just above 1, so a truncated sum there is off by orders of magnitude.
    constexpr double tiny = 1.0e-300;
    double b = x + 1.0;
    double c = 1.0 / tiny;
    double d = 1.0 / b;
    double h = d;
    for (int i = 1; i < 1000; ++i)
    {
        const double an = -(double) i * i;
        b += 2.0;
        d = 1.0 / (an * d + b);
        c = b + an / c;
        const double delta = c * d;
        h *= delta;
        if (std::abs (delta - 1.0) < 1.0e-15)
            break;
    }
    return h * std::exp (-x);
}

void buildTables()
{
    for (int i = 0; i < sharedTableSize; ++i)
        log10Table[(size_t) i] = (float) std::log10 (1.0 + i / 1024.0);

    for (int i = 0; i < sharedTableSize; ++i)
    {
        const double x = std::exp2 ((double) i / 1024.0 * expIntegralGridSpan + expIntegralGridStart);
        expIntegralTable[(size_t) i] = (float) exactExpIntegral (x);
    }
}

std::once_flag tablesBuilt;
} // namespace

double exactExpIntegral (double x) noexcept
{
    return x <= 1.0 ? expIntegralSeries (x) : expIntegralContinuedFraction (x);
}

void initialiseSharedTables()
{
    std::call_once (tablesBuilt, buildTables);
}

float expIntegral (float x) noexcept
{
    if (! (x > expIntegralLowest)) // also NaN
        return expIntegralTable[0];
    if (x >= expIntegralHighest)
        return 0.0f;

    return expIntegralAt (expIntegralPosition (x));
}
