#pragma once

#include <juce_core/juce_core.h>

#include <ostream>

namespace qv3cli
{
// One-line progress bar for a terminal: "rendering [#####.......]  42%", optionally followed
// by a detail ("17/40 files, 1:05 left"). Redraws only when the shown text changes and wipes
// itself when finished; finish() also makes room for a message, and the next update draws the
// bar again. A disabled bar prints nothing.
class ProgressBar
{
public:
    ProgressBar (std::ostream& stream, const juce::String& label, bool enabled);
    ~ProgressBar();

    void update (double fraction, const juce::String& detail = {});
    void finish();

    // The text of one redraw, without the carriage return.
    static juce::String formatLine (const juce::String& label, double fraction, int width = 30);

    // A time left as "0:42", "12:05" or "3:20:00".
    static juce::String formatDuration (double seconds);

private:
    std::ostream& out;
    juce::String label;
    bool enabled;
    int shownPercent = -1;
    juce::String shownDetail;
    size_t lastLength = 0;
};
} // namespace qv3cli
