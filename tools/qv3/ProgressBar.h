#pragma once

#include <juce_core/juce_core.h>

#include <ostream>

namespace qv3cli
{
// One-line progress bar for a terminal: "rendering [#####.......]  42%". Redraws only when
// the shown percentage changes and wipes itself when finished. A disabled bar prints nothing.
class ProgressBar
{
public:
    ProgressBar (std::ostream& stream, const juce::String& label, bool enabled);
    ~ProgressBar();

    void update (double fraction);
    void finish();

    // The text of one redraw, without the carriage return.
    static juce::String formatLine (const juce::String& label, double fraction, int width = 30);

private:
    std::ostream& out;
    juce::String label;
    bool enabled;
    int shownPercent = -1;
    size_t lastLength = 0;
};
} // namespace qv3cli
