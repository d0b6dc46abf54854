/*
 * Redraws one terminal line in place by returning to its start and writing over it. update() keeps
 * the percent, detail and length it last drew, to drop repeats and to blank leftovers, and
 * finish() uses that length to wipe the line. The destructor calls finish(), so the stream must
 * outlive the bar.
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
    // Rounded down: 0.99 of 30 cells is 29.7 and fills 29, so the bar doesn't look full early.
    const int filled = (int) std::floor (f * width);
    return label + " [" + juce::String::repeatedString ("#", filled) + juce::String::repeatedString (".", width - filled)
           + "] " + juce::String ((int) std::floor (f * 100.0)).paddedLeft (' ', 3) + "%";
}

juce::String ProgressBar::formatDuration (double seconds)
{
    // Rounding comes before the split, so 59.6 s becomes 60 and reads "1:00", not "0:60".
    const auto total = (juce::int64) std::llround (juce::jmax (0.0, seconds));
    const auto h = total / 3600, m = (total / 60) % 60, s = total % 60;
    const auto twoDigits = [] (juce::int64 v) { return juce::String (v).paddedLeft ('0', 2); };
    return h > 0 ? juce::String (h) + ":" + twoDigits (m) + ":" + twoDigits (s) : juce::String (m) + ":" + twoDigits (s);
}

void ProgressBar::update (double fraction, const juce::String& detail)
{
    if (! enabled)
        return;
    const int percent = (int) std::floor (juce::jlimit (0.0, 1.0, fraction) * 100.0);
    if (percent == shownPercent && detail == shownDetail)
        return;
    shownPercent = percent;
    shownDetail = detail;
    auto line = formatLine (label, fraction);
    if (detail.isNotEmpty())
        line << "  " << detail;
    const auto text = line.toStdString();
    // A shorter line than the last one leaves no remains of it.
    const auto pad = lastLength > text.size() ? lastLength - text.size() : 0;
    lastLength = text.size();
    out << '\r' << text << std::string (pad, ' ') << std::flush;
}

void ProgressBar::finish()
{
    if (! enabled || shownPercent < 0)
        return;
    out << '\r' << std::string (lastLength, ' ') << '\r' << std::flush;
    // No percent equals -1, so the next update() draws even if its values are unchanged, and a
    // second finish() does nothing.
    shownPercent = -1;
}
} // namespace qv3cli
