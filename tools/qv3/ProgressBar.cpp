/*
 * Redraws one terminal line in place by returning to its start and writing over it; shownPercent
 * stays at -1 while nothing is on screen.
 */
#include "qv3/ProgressBar.h"

namespace qv3cli
{
ProgressBar::ProgressBar (std::ostream& stream, const juce::String& l, bool e)
    : out (stream), label (l), enabled (e)
{
}

ProgressBar::~ProgressBar() { finish(); }

juce::String ProgressBar::formatLine (const juce::String& label, double fraction, int width)
{
    const double f = juce::jlimit (0.0, 1.0, fraction);
    // Rounding down keeps the last cell open until the end: 0.42 of 30 gives 12 hashes and 18
    // dots.
    const int filled = (int) std::floor (f * width);
    return label + " [" + juce::String::repeatedString ("#", filled) + juce::String::repeatedString (".", width - filled)
           + "] " + juce::String ((int) std::floor (f * 100.0)).paddedLeft (' ', 3) + "%";
}

void ProgressBar::update (double fraction)
{
    if (! enabled)
        return;
    const int percent = (int) std::floor (juce::jlimit (0.0, 1.0, fraction) * 100.0);
    if (percent == shownPercent)
        return;
    shownPercent = percent;
    const auto line = formatLine (label, fraction).toStdString();
    lastLength = line.size();
    out << '\r' << line << std::flush;
}

void ProgressBar::finish()
{
    // A second call does nothing, such as the destructor's after an explicit finish.
    if (! enabled || shownPercent < 0)
        return;
    out << '\r' << std::string (lastLength, ' ') << '\r' << std::flush;
    shownPercent = -1;
}
} // namespace qv3cli
