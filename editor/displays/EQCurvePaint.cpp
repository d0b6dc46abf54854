/*
 * Each repaint reads the band parameters afresh and builds the whole picture from them, so a
 * change shows once something calls repaint. The response is summed in decibels along a log
 * frequency axis, and curve, grid and handles share gainToY for their heights. Handles are placed
 * by getHandlePosition, which findBandAt also uses, so the mouse finds them where they are drawn.
 * Layers go down back to front, each covering the last.
 */
#include "editor/displays/EQCurveComponent.h"

#include "editor/LookAndFeel_QV3.h"
#include "editor/displays/EQCurveDetail.h"

#include <cmath>

// The curve's drawing: the gain grid, the combined response of the bands that are on, the
// numbered handles and, on top, the selected band's panel (EQBandPanel.cpp).

using namespace eqcurve;

void EQCurveComponent::paint (juce::Graphics& g)
{
    const auto W = (float) getWidth();

    // Gain grid and its labels
    {
        // The height stands for -18 to +18 dB. At 200 pixels high, +12 dB gives 100 - 66.7 + 0.5 =
        // 33.8, so row 34, with its label box from 26 to 42.
        constexpr float gridGains[] = { -12.0f, -6.0f, 6.0f, 12.0f };
        const char* const gridLabels[] = { "-12", "-6", " 6", " 12" };

        for (int i = 0; i < 4; ++i)
        {
            const int row = juce::roundToInt (gainToY (gridGains[i]));
            g.setColour (colourAt (0x38d4b481u));
            g.drawHorizontalLine (row, 0.0f, W);
            g.setColour (colourAt (0x8cd0aa75u));
            g.setFont (getInterRegular (12.5f));
            g.drawText (gridLabels[i], 2, row - 8, 26, 16, juce::Justification::centredLeft, true);
        }
    }

    // Combined response of the bands that are on, designed at the fixed display rate
    {
        // Slots of bands that are off stay unfilled, so `on` must guard each read. An absent band
        // counts as off.
        std::array<EqDisplayCoefficients, numBands> coefficients;
        std::array<bool, numBands> on {};
        bool anyOn = false;

        for (int b = 0; b < numBands; ++b)
        {
            on[(size_t) b] = isBandEnabled (b);
            if (on[(size_t) b])
            {
                coefficients[(size_t) b] = makeDisplayCoefficients (b);
                anyOn = true;
            }
        }

        if (anyOn)
        {
            juce::Path curve;
            curve.preallocateSpace (3 * 205);

            for (int i = 0; i <= 200; ++i)
            {
                const double t = i / 200.0;
                // Equal steps across give equal frequency ratios, as in frequencyToX, so curve and
                // handles line up: t = 0.5 gives about 632 Hz at half width.
                const double f = 20.0 * std::exp ((double) lnFrequencySpan * t);
                double sum = 0.0;
                for (int b = 0; b < numBands; ++b)
                    if (on[(size_t) b])
                        sum += getMagnitudeDb (coefficients[(size_t) b], f);

                const float x = (float) t * W;
                // The sum is not limited to the axis: two bands adding 12 dB each at one frequency
                // make 24 dB, which lands above the top edge.
                const float y = gainToY ((float) sum);
                if (i == 0)
                    curve.startNewSubPath (x, y);
                else
                    curve.lineTo (x, y);
            }

            // The fill spans the area between the curve and the 0 dB line only.
            const float y0 = gainToY (0.0f);
            // Closing a copy keeps `curve` open, so the stroke below does not run along the 0 dB
            // line.
            juce::Path fill (curve);
            fill.lineTo (W, y0);
            fill.lineTo (0.0f, y0);
            fill.closeSubPath();

            g.setColour (colourAt (0x0fd0aa75u));
            g.fillPath (fill);
            g.setColour (colourAt (0xffd0aa75u));
            g.strokePath (curve, juce::PathStrokeType (1.5f, juce::PathStrokeType::beveled, juce::PathStrokeType::butt));
        }
    }

    // Handles, band 1 at the bottom of the stack
    const auto numberFont = getInterBold (13.0f);
    for (int b = 0; b < numBands; ++b)
    {
        if (! hasBand (b))
            continue;

        const auto centre = getHandlePosition (b);
        const auto circle = juce::Rectangle<float> (centre.x - 8.0f, centre.y - 8.0f, 16.0f, 16.0f);
        juce::Colour accent;

        if (isBandEnabled (b))
        {
            const bool selected = b == selectedBand;
            accent = colourAt (selected ? 0xf2f0d296u : 0xffd0aa75u);

            if (selected)
            {
                g.setColour (colourAt (0x26d0aa75u));
                // The halo's 21 pixel radius equals handleReach, the distance at which findBandAt
                // accepts a press.
                fillCircle (g, { centre.x - 21.0f, centre.y - 21.0f, 42.0f, 42.0f });
            }
            // An opaque disc goes first so that the curve does not show through the translucent
            // tint.
            g.setColour (colourAt (0xff020508u));
            fillCircle (g, circle);
            g.setColour (colourAt (0x40d0aa75u));
            fillCircle (g, circle);
            g.setColour (accent);
            g.drawEllipse (circle, 2.0f);
        }
        else
        {
            accent = colourAt (0x99d0aa75u);
            g.setColour (colourAt (0xff020508u));
            fillCircle (g, circle);
            g.setColour (colourAt (0x2ed0aa75u));
            fillCircle (g, circle);
            g.setColour (colourAt (0x73d0aa75u));
            g.drawEllipse (circle, 1.5f);
        }

        // Centred by advance width across and by ink up and down.
        const juce::String number (b + 1);
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (numberFont, number, 0.0f, 0.0f);
        const float w = numberFont.getStringWidthFloat (number);
        const auto ink = glyphs.getBoundingBox (0, -1, true);
        g.setColour (accent);
        glyphs.draw (g, juce::AffineTransform::translation (centre.x - w / 2.0f,
                                                            centre.y - (ink.getY() + ink.getHeight() / 2.0f)));
    }

    // Painted last because mouseDown tests the panel before the handles beneath it.
    if (selectedBand >= 0)
        drawBandPanel (g, selectedBand);
}
