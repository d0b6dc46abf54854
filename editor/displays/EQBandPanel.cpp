/*
 * Lays out and paints the panel of one equaliser band. drawBandPanel() first works out the panel's
 * position and stores the row, toggle and button rectangles in members, then paints from them, so
 * drawing and hit-testing work from the same geometry. layoutBandRow() and the format functions
 * hold no state and can be used without a component.
 */
#include "editor/displays/EQCurveComponent.h"

#include "editor/LookAndFeel_QV3.h"
#include "editor/displays/EQCurveDetail.h"

#include <cmath>

// The selected band's panel: its areas (kept for the mouse handling to hit-test), its title,
// on/off toggle, value rows and, for bands 1 and 4, the shape buttons; and the texts it shows.

using namespace eqcurve;

namespace
{
// The fixed offsets in drawBandPanel() depend on this width: the rows are 158 px wide with 2 px
// left on either side.
constexpr float panelWidth = 162.0f;

void drawValueRow (juce::Graphics& g, juce::Rectangle<float> row, const juce::String& label,
                   const juce::String& value, bool highlighted)
{
    // The tint must come first, as the three texts are drawn over it.
    if (highlighted)
    {
        g.setColour (colourAt (0x14d0aa75u));
        g.fillRoundedRectangle (row, 3.0f);
    }

    const auto layout = layoutBandRow (row);

    g.setFont (getInterBold (11.0f));
    g.setColour (colourAt (0x73d0aa75u));
    g.drawText (label, layout.label, juce::Justification::centredLeft, true);

    g.setFont (getInterBold (16.0f));
    g.setColour (colourAt (0xebf0d296u));
    g.drawText (value, layout.value, juce::Justification::centredRight, true);

    g.setFont (getInterRegular (8.5f));
    g.setColour (colourAt (0x4cd0aa75u));
    g.drawText ("< >", layout.hint, juce::Justification::centred, true);
}

// Selection changes only the colours; the geometry stays the same, so a button does not shift when
// chosen.
void drawTypeButton (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& label, bool selected)
{
    g.setColour (colourAt (selected ? 0x40d0aa75u : 0x59000000u));
    g.fillRoundedRectangle (area, 3.0f);
    g.setColour (colourAt (selected ? 0x99d0aa75u : 0x47d0aa75u));
    g.drawRoundedRectangle (area, 3.0f, 1.0f);
    g.setFont (getInterBold (10.0f));
    g.setColour (colourAt (selected ? 0xf2f0d296u : 0x85d0aa75u));
    g.drawText (label, area.toNearestInt(), juce::Justification::centred, true);
}
} // namespace

// Splits a row into label, value and hint boxes on whole pixels. The value takes what remains
// between the other two: a row from x = 68.15 to 226.15 gives the label x = 76, the hint x = 206
// and a value box from 114, 206 - 4 - 114 = 88 px wide.
BandRowLayout layoutBandRow (juce::Rectangle<float> row) noexcept
{
    const int lx = juce::roundToInt (row.getX() + 8.0f);
    const int ly = juce::roundToInt (row.getY() + 4.0f);
    const int hintX = juce::roundToInt (row.getRight()) - 20;
    constexpr int hintGap = 4;

    const int valueX = lx + 38;
    return { { lx, ly, 38, 10 },
             { valueX, ly - 3, hintX - hintGap - valueX, 18 },
             { hintX, ly, 16, 10 } };
}

juce::String formatBandFrequency (float hz)
{
    // From 1000 up the text switches to kHz with two decimals, so 1250 reads "1.25 kHz". Below
    // that the fraction is cut, not rounded: 999.9 reads "999 Hz".
    if (hz >= 1000.0f)
        return juce::String (hz / 1000.0f, 2) + " kHz";
    return juce::String ((int) hz) + " Hz";
}

juce::String formatBandGain (float db)
{
    // Round first, so a snapped value a hair below zero still reads "+0.0", never "-0.0".
    float shown = std::round (db * 10.0f) / 10.0f;
    // Negative zero compares equal to zero, so this assignment swaps it for positive zero. A gain
    // of -0.04 rounds to -0.0 and reaches this case.
    if (shown == 0.0f)
        shown = 0.0f;
    // Only the plus needs adding, since the number brings its own minus: 3.14 reads "+3.1 dB" and
    // -2.5 reads "-2.5 dB".
    return (shown >= 0.0f ? "+" : "") + juce::String (shown, 1) + " dB";
}

juce::String formatBandQ (float q)
{
    return juce::String (q, 2);
}

void EQCurveComponent::drawBandPanel (juce::Graphics& g, int band)
{
    const auto W = (float) getWidth();
    // Bands count from 0 and their panels step from left to right. The outer two mirror each other
    // with a 7% margin: at W = 945 the four start at about 66, 274, 454 and 717, and the last ends
    // 66 px short of the right edge.
    const float x0 = band == 0 ? 0.07f * W
                   : band == 1 ? 0.35f * (W - panelWidth)
                   : band == 2 ? 0.58f * (W - panelWidth)
                               : (W - panelWidth) - 0.07f * W;
    const bool typeChoice = hasTypeChoice (band);
    // The taller panel makes room for the shape buttons, which end at y = 186, inside its bottom
    // edge at 191.
    const float ph = typeChoice ? 130.0f : 103.0f;

    panelArea = { x0, 61.0f, panelWidth, ph };
    // The three rows are 23 px high and spaced 23 px apart, so they meet without gaps or overlap
    // from y = 88 to 157.
    freqRowArea = { x0 + 2.0f, 88.0f, 158.0f, 23.0f };
    gainRowArea = { x0 + 2.0f, 111.0f, 158.0f, 23.0f };
    qRowArea = { x0 + 2.0f, 134.0f, 158.0f, 23.0f };
    enableToggleArea = { x0 + 139.0f, 64.0f, 17.0f, 17.0f };
    if (typeChoice)
    {
        typeButtonArea = { x0 + 8.0f, 163.0f, 69.0f, 23.0f };
        peakButtonArea = { x0 + 81.0f, 163.0f, 69.0f, 23.0f };
    }
    else
    {
        typeButtonArea = { x0 + 8.0f, 163.0f, 146.0f, 23.0f };
    }

    // Background
    g.setGradientFill (juce::ColourGradient (colourAt (0xd1121a2au), x0, 61.0f,
                                             colourAt (0xc70a101eu), x0 + panelWidth, 61.0f + ph, false));
    g.fillRoundedRectangle (panelArea, 8.0f);

    // Title
    g.setFont (getInterBold (12.5f));
    g.setColour (colourAt (0xbfd0aa75u));
    g.drawText ("BAND " + juce::String (band + 1), juce::roundToInt (x0 + 10.0f), 65, 80, 16,
                juce::Justification::centredLeft, true);

    // On/off toggle with its power symbol
    {
        const bool on = isBandEnabled (band);
        // The centre of enableToggleArea: 139 + 8.5 across and 64 + 8.5 down. Move both together.
        const float cx = x0 + 147.5f, cy = 72.5f;

        // An opaque dark disc lies under the translucent tint, so the panel's gradient does not
        // show through the toggle.
        g.setColour (colourAt (0xff020508u));
        fillCircle (g, enableToggleArea);
        g.setColour (colourAt (on ? 0x40d0aa75u : 0x2ed0aa75u));
        fillCircle (g, enableToggleArea);
        g.setColour (colourAt (on ? 0xffd0aa75u : 0x73d0aa75u));
        g.drawEllipse (enableToggleArea, on ? 2.0f : 1.5f);

        const float r = 8.5f * 0.55f;
        juce::Path icon;
        icon.startNewSubPath (cx, cy - r - 1.5f);
        icon.lineTo (cx, cy - 0.25f * r);
        // Angles run clockwise from twelve o'clock, so 0.45 to 2 pi - 0.45 leaves a gap at the top
        // for the stem. The final true starts a new sub-path; otherwise a line would join stem and
        // arc.
        icon.addCentredArc (cx, cy, r, r, 0.0f, 0.45f, 5.8331857f, true);
        g.setColour (juce::Colour (0xffd0aa75u).withAlpha ((juce::uint8) (on ? 255 : 153)));
        g.strokePath (icon, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    g.setColour (colourAt (0x1affffffu));
    g.drawLine (x0 + 8.0f, 84.0f, x0 + 154.0f, 84.0f, 1.0f);

    auto highlighted = [this, band] (int row)
    {
        // The band is compared too, so a drag on one band does not light the same row in another
        // band's panel.
        return isValueDragging && valueDragBand == band && valueDragRow == row;
    };
    drawValueRow (g, freqRowArea, "FREQ", formatBandFrequency (getBandFrequency (band)), highlighted (freqRow));
    drawValueRow (g, gainRowArea, "GAIN", formatBandGain (getBandGain (band)), highlighted (gainRow));
    drawValueRow (g, qRowArea, "Q", formatBandQ (getBandQ (band)), highlighted (qRow));

    if (typeChoice)
    {
        g.setColour (colourAt (0x1ad0aa75u));
        g.drawLine (x0 + 8.0f, 160.0f, x0 + 154.0f, 160.0f, 1.0f);

        // One flag drives both buttons, so exactly one of them appears selected.
        const bool peak = isBandPeak (band);
        drawTypeButton (g, typeButtonArea, band == 0 ? "HPF" : "LPF", ! peak);
        drawTypeButton (g, peakButtonArea, "PEAK", peak);
    }
}
