/*
 * Checks the editor's passive layers: the analyser scale, the bottom panel and the header.
 * Placement is tested through static functions that take a size and return bounds or centres, with
 * expected values worked out by hand. What can only be seen in the drawing is tested by rendering
 * the component into a transparent image and probing single pixels. The tests also make sure that
 * these layers leave the mouse to others.
 */
#include <gtest/gtest.h>

#include "editor/AnalyzerScaleComponent.h"
#include "editor/BottomPanelBg.h"
#include "editor/HeaderComponent.h"

namespace
{
// Starts from a cleared image, so any alpha or colour found later was drawn by the component.
juce::Image render (juce::Component& c, int w, int h)
{
    c.setSize (w, h);
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, false);
    return image;
}
} // namespace

TEST (AnalyzerScale, FrequencyLabelsSitOnTheLogAxisAlongTheBottom)
{
    // The axis runs over three decades from 20 Hz: x = 945 * log10 (f / 20) / 3, so 200 Hz lands
    // at 315. The box is 38 wide and centred on x, hence its left edge at 315 - 19 = 296.
    const std::pair<float, juce::Rectangle<int>> cases[] = {
        { 50.0f, { 106, 444, 38, 17 } },    // x = 125.35
        { 200.0f, { 296, 444, 38, 17 } },   // x = 315.0
        { 1000.0f, { 516, 444, 38, 17 } },  // x = 535.18
        { 10000.0f, { 831, 444, 38, 17 } }, // x = 850.17
    };
    for (const auto& [f, box] : cases)
        EXPECT_EQ (AnalyzerScaleComponent::frequencyLabelBounds (f, 945.0f, 462.0f), box) << f << " Hz";
}

TEST (AnalyzerScale, LevelLabelsFollowTheEighteenDecibelAxis)
{
    // y before rounding: 77.5, 154.5, 308.5, 385.5 (halves round to even).
    const std::pair<float, int> cases[] = { { 12.0f, 70 }, { 6.0f, 146 }, { -6.0f, 300 }, { -12.0f, 378 } };
    // The boxes are 16 high and centred on y. For 12 dB, 231 - 231 * 12 / 18 = 77, plus 0.5 is
    // 77.5; less 8 that is 69.5, which rounds to 70.
    for (const auto& [db, top] : cases)
        EXPECT_EQ (AnalyzerScaleComponent::levelLabelBounds (db, 462.0f), juce::Rectangle<int> (2, top, 26, 16)) << db << " dB";

    std::vector<std::string> texts;
    for (const auto& l : AnalyzerScaleComponent::levelLabels)
        texts.push_back (l.text);
    EXPECT_EQ (texts, (std::vector<std::string> { " 12", " 6", "-6", "-12" }));
}

TEST (AnalyzerScale, DrawsTheZeroLineAndLetsClicksThrough)
{
    AnalyzerScaleComponent scale;
    // Both start as true, so the check passes only if the call really clears them.
    bool self = true, children = true;
    scale.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self || children);
    const auto image = render (scale, 945, 462);
    // Row 231 is half of 462, where 0 dB lies. Column 600 is clear of the level labels, which end
    // at x = 28.
    EXPECT_GT (image.getPixelAt (600, 231).getAlpha(), image.getPixelAt (600, 228).getAlpha());
    EXPECT_EQ (image.getPixelAt (600, 120).getAlpha(), 0);
}

TEST (BottomPanel, TitleAndGlowsSitAboveTheKnobs)
{
    EXPECT_EQ (BottomPanelBg::titleBounds (317.0f, 122.0f), juce::Rectangle<int> (110, 8, 200, 105));
    const auto centres = BottomPanelBg::glowCentres (317.0f, 122.0f);
    // The centres are 95 apart, the same distance as between the two knobs in the editor.
    EXPECT_NEAR (centres[0].x, 162.833f, 1e-3f);
    EXPECT_NEAR (centres[1].x, 257.833f, 1e-3f);
    EXPECT_FLOAT_EQ (centres[0].y, 57.0f);
    BottomPanelBg panel;
    bool self = true, children = true;
    panel.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self || children);
}

TEST (BottomPanel, ARowOfSwitchesBelowLeavesTitleAndGlowsInPlace)
{
    // The first row with title ink, and the glow's brightest row under the first knob.
    auto landmarks = [] (BottomPanelBg& panel, int height) {
        const auto image = render (panel, 317, height);
        int titleTop = -1, glowRow = -1;
        float glowPeak = -1.0f;
        for (int y = 0; y < 80; ++y)
        {
            for (int x = 180; x < 240 && titleTop < 0; ++x)
                if (image.getPixelAt (x, y).getRed() > 100)
                    titleTop = y;
            // Column 163 runs through the first glow's centre at x = 162.833. Rows up to 30 are
            // left out of the peak search.
            const float b = image.getPixelAt (163, y).getFloatGreen();
            if (y > 30 && b > glowPeak)
                glowPeak = b, glowRow = y;
        }
        return std::pair (titleTop, glowRow);
    };
    BottomPanelBg plain, withRow;
    withRow.setSwitchRowHeight (22.0f);
    const auto expected = landmarks (plain, 122);
    // Without this, two renders with no title at all would both give -1 and compare equal.
    EXPECT_GT (expected.first, 0);
    // 144 is the plain height of 122 plus the 22 of the switch row.
    EXPECT_EQ (landmarks (withRow, 144), expected);
}

TEST (Header, NeverTakesTheMouseAndCentresTheTitleGroup)
{
    HeaderComponent header;
    for (const auto p : { juce::Point<int> (0, 0), juce::Point<int> (472, 20), juce::Point<int> (944, 54) })
        EXPECT_FALSE (header.hitTest (p.x, p.y));

    const auto image = render (header, 945, 55);
    const int titleLeft = (int) HeaderComponent::titleGroupLeft (945.0f);
    EXPECT_GT (titleLeft, 300);
    EXPECT_LT (titleLeft, 472);
    // Opaque ink of the title lies right of its left edge, none well left of it.
    int firstInk = -1;
    // Scans column by column, so the first match is the leftmost ink. If nothing is found,
    // firstInk stays -1 and the lower bound below fails.
    for (int x = 0; x < 945 && firstInk < 0; ++x)
        for (int y = 3; y < 31; ++y)
            if (image.getPixelAt (x, y).getRed() > 150)
            {
                firstInk = x;
                break;
            }
    EXPECT_GE (firstInk, titleLeft - 1);
    EXPECT_LE (firstInk, titleLeft + 4);
}
