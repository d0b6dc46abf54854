/*
 * Turns mouse input on a rotary knob into changes of two host parameters and paints the knob from
 * what those parameters hold. The mouse handlers write through the parameters and paint reads them
 * back, so the amount and the on/off state have no second copy here. A drag opens a host gesture
 * in mouseDown and closes it in mouseUp, or in the destructor, with isDragging recording that one
 * is open. paint also stores the label strip's rectangle, which mouseDown uses to tell a click on
 * the switch from a grab of the knob.
 */
#include "editor/displays/ReductionKnob.h"

#include "editor/LookAndFeel_QV3.h"

#include <cmath>

namespace
{
// Colour `rgb` (0xRRGGBB) at opacity `alpha`, clamped like the rest of the drawing code.
juce::Colour rgbAt (juce::uint32 rgb, float alpha)
{
    return juce::Colour (0xff000000u | rgb).withAlpha (juce::jlimit (0.0f, 1.0f, alpha));
}

// Takes opacity as a byte from 0 to 255, so it needs no clamp: 76 is about 30 %. Passed to rgbAt,
// the same 76 would be clamped to fully opaque.
juce::Colour rgbAtByte (juce::uint32 rgb, juce::uint8 alpha)
{
    return juce::Colour (0xff000000u | rgb).withAlpha (alpha);
}

const juce::Colour transparent { 0x00000000u };

struct Scheme
{
    // Full ARGB with its own opacity (0x26 is about 15 %) and used as it stands. The other colours
    // here are plain RGB and get their opacity from rgbAt or rgbAtByte.
    juce::uint32 face;
    // ring glow: centre, three stops, edge (colour, alpha factor of g)
    juce::uint32 ringCentre; float ringCentreAlpha;
    // The number in the name is the stop's position along the gradient, 0.38 of the face radius
    // here; paint repeats it in addColour, so the two must change together.
    juce::uint32 ring38; float ring38Alpha;
    juce::uint32 ring66; float ring66Alpha;
    juce::uint32 ring84; float ring84Alpha;
    juce::uint32 ringEdge; float ringEdgeAlpha;
    juce::uint32 blob, deep, core, dot;
};

// Filled by position, so a field added to or moved within Scheme needs the same change in both
// schemes.
const Scheme noiseScheme { 0x26000008u,
                           0x000514u, 0.45f, 0x010e34u, 0.16f, 0x08349eu, 0.42f, 0x1258d7u, 0.45f, 0x05236cu, 0.30f,
                           0x50b4ffu, 0x1e64dcu, 0xa0e6ffu, 0x00d4ffu };

const Scheme resonanceScheme { 0x26040008u,
                               0x0a0019u, 0.33f, 0x190546u, 0.12f, 0x370882u, 0.30f, 0x6e14c8u, 0.33f, 0x500fa0u, 0.22f,
                               0xb428ffu, 0x780fc8u, 0xd28cffu, 0xc850ffu };

void fillCircle (juce::Graphics& g, float x, float y, float radius)
{
    g.fillEllipse (x - radius, y - radius, 2.0f * radius, 2.0f * radius);
}
} // namespace

// Measures the label at the nominal height and scales the height by the ratio of free to needed
// width. In a strip 80 wide, 72 are free, so a label measuring 90 gets 13 * 72 / 90 = 10.4.
juce::Font reductionKnobLabelFont (const juce::String& label, float stripWidth)
{
    constexpr float nominalHeight = 13.0f;
    constexpr float endClearance = 4.0f; // each end: the strip's corners are 5.1 px round

    auto font = getInterBold (nominalHeight);
    const float available = stripWidth - 2.0f * endClearance;
    const float width = font.getStringWidthFloat (label);
    // A strip of 8 px or less has no free width; the second test then keeps the nominal height
    // instead of a zero or negative one.
    if (width > available && available > 0.0f)
        font = getInterBold (nominalHeight * available / width);
    return font;
}

// The radii follow the width alone, while the height only moves the centre and the strip. For 80 x
// 110: areaHeight 80.5, cy 44.25, arcRadius 33.6, bodyRadius 31.6, faceRadius 30.6 and 23 dots,
// with the strip from y 84.5 to 101.5.
ReductionKnobGeometry computeReductionKnobGeometry (float width, float height) noexcept
{
    ReductionKnobGeometry k;
    k.cx = width / 2.0f;
    k.areaHeight = height - 19.0f - 10.5f;
    k.cy = k.areaHeight / 2.0f + 4.0f;
    k.arcRadius = juce::jmin (0.42f * width, 34.0f);
    k.bodyRadius = k.arcRadius - 2.0f;
    k.faceRadius = k.bodyRadius - 1.0f;
    // With the arc radius capped at 34 this gives 16 to 23 dots. The lower limit also keeps
    // paint's division by n - 1 away from zero.
    k.dotCount = juce::jlimit (16, 36, juce::roundToInt (0.68f * k.arcRadius));
    k.dotRadius = juce::jlimit (1.0f, 1.25f, 0.036f * k.arcRadius);
    k.toggleArea = { 7.5f, k.areaHeight + 4.0f, width - 15.0f, 17.0f };
    return k;
}

// An identifier the tree doesn't know leaves a null pointer, which the methods check before use:
// the section then reads as off, or the amount as 0. The tree owns the parameters, so it must
// outlive the knob, whose destructor may still call one.
ReductionKnob::ReductionKnob (juce::AudioProcessorValueTreeState& tree,
                              const juce::String& amountParameterID,
                              const juce::String& enabledParameterID,
                              const juce::String& labelText,
                              bool useResonanceStyle)
    : valueTreeState (tree),
      amountParameter (tree.getParameter (amountParameterID)),
      enabledParameter (tree.getParameter (enabledParameterID)),
      label (labelText),
      resonanceStyle (useResonanceStyle)
{
}

ReductionKnob::~ReductionKnob()
{
    // A window closed in the middle of a drag must not leave the host's gesture open.
    if (isDragging && amountParameter != nullptr)
        amountParameter->endChangeGesture();
}

bool ReductionKnob::isSectionOn() const
{
    return enabledParameter != nullptr && enabledParameter->getValue() > 0.5f;
}

// This is the normalised value, whatever range the parameter has, so paint can use it directly as
// a percentage and as a fraction of the dot arc.
float ReductionKnob::getAmount() const
{
    return amountParameter != nullptr ? juce::jlimit (0.0f, 1.0f, amountParameter->getValue()) : 0.0f;
}

void ReductionKnob::mouseDown (const juce::MouseEvent& event)
{
    if (! event.mods.isLeftButtonDown())
        return;

    // The rectangle comes from the last paint. Before the first one it is empty and contains no
    // point, so a press anywhere would start a drag.
    if (toggleArea.contains (event.position))
    {
        if (enabledParameter != nullptr)
            enabledParameter->setValueNotifyingHost (isSectionOn() ? 0.0f : 1.0f);
        repaint();
        // Leaves isDragging false, so the mouseUp that follows a click on the strip doesn't end a
        // gesture that was never begun.
        return;
    }

    isDragging = true;
    dragStartY = event.position.y;
    // Taken once per drag; pressing alone doesn't change the amount.
    dragStartValue = getAmount();

    // Grabbing the knob of a switched-off section switches it on.
    if (enabledParameter != nullptr && ! isSectionOn())
        enabledParameter->setValueNotifyingHost (1.0f);

    if (amountParameter != nullptr)
        amountParameter->beginChangeGesture();
}

void ReductionKnob::mouseDrag (const juce::MouseEvent& event)
{
    if (! isDragging || amountParameter == nullptr)
        return;

    // A travel of 180 px covers the full range, and since y grows downwards, moving up raises the
    // value: from 0.5, 45 px up gives 0.75. The distance counts from the press, not from the last
    // event, so a drag that overshoots by 30 px must come back 30 px before the value moves again.
    const float v = juce::jlimit (0.0f, 1.0f, dragStartValue + (dragStartY - event.position.y) / 180.0f);
    amountParameter->setValueNotifyingHost (v);
    repaint();
}

// Also arrives after presses that started no drag, such as a right click, hence the test before
// ending the gesture.
void ReductionKnob::mouseUp (const juce::MouseEvent&)
{
    if (isDragging && amountParameter != nullptr)
        amountParameter->endChangeGesture();
    isDragging = false;
}

// Paints from back to front, so the order of the numbered steps matters: the vignette has to
// darken the glow but not the readout or the dots.
void ReductionKnob::paint (juce::Graphics& g)
{
    const auto W = (float) getWidth();
    const auto H = (float) getHeight();
    const auto k = computeReductionKnobGeometry (W, H);
    const auto& scheme = resonanceStyle ? resonanceScheme : noiseScheme;

    const bool enabled = isSectionOn();
    const float v = getAmount();
    // Runs from 0.33 at amount 0 to 1 at full amount, so a section that is on glows even at 0 %.
    // Off gives 0, which skips the whole of step 5.
    const float glow = enabled ? 0.33f + 0.67f * v : 0.0f;
    const float T = (float) millisecondClock() * 0.001f;

    const float cx = k.cx, cy = k.cy, r1 = k.bodyRadius, D = 2.0f * r1, Hr = k.faceRadius;

    // 1-3: body, outline, inner ring
    {
        // The gradient's centre lies up and to the left of the knob's, as if lit from there. A
        // radial gradient reaches as far as the distance between its two points, about 1.47 r1
        // here, so the stops spread across the whole body.
        juce::ColourGradient body (juce::Colour (0x592a3340u), cx - r1 + 0.36f * D, cy - r1 + 0.28f * D,
                                   juce::Colour (0x59040810u), cx, cy + r1, true);
        body.addColour (0.28, juce::Colour (0x59181e2au));
        body.addColour (0.58, juce::Colour (0x590d1318u));
        body.addColour (0.8, juce::Colour (0x59080c12u));
        g.setGradientFill (body);
        g.fillEllipse (cx - r1, cy - r1, D, D);

        g.setColour (juce::Colour (0xcc000000u));
        g.drawEllipse (cx - r1, cy - r1, D, D, 1.0f);

        g.setColour (juce::Colour (0x12d0aa75u));
        g.drawEllipse (cx - r1 + 5.3f, cy - r1 + 5.3f, D - 10.6f, D - 10.6f, 1.0f);
    }

    // 4: face
    g.setColour (juce::Colour (scheme.face));
    fillCircle (g, cx, cy, Hr);

    // 5: glow, animated from the millisecond counter so it needs no state of its own
    if (glow > 0.005f)
    {
        juce::ColourGradient ring (rgbAt (scheme.ringCentre, scheme.ringCentreAlpha * glow), cx, cy,
                                   rgbAt (scheme.ringEdge, scheme.ringEdgeAlpha * glow), cx, cy + Hr, true);
        ring.addColour (0.38, rgbAt (scheme.ring38, scheme.ring38Alpha * glow));
        ring.addColour (0.66, rgbAt (scheme.ring66, scheme.ring66Alpha * glow));
        ring.addColour (0.84, rgbAt (scheme.ring84, scheme.ring84Alpha * glow));
        g.setGradientFill (ring);
        fillCircle (g, cx, cy, Hr);

        constexpr float twoPi = juce::MathConstants<float>::twoPi;

        // Seven large blobs share one cycle of about 14 s, each a seventh of it apart, and drift
        // inwards as p grows: at full glow from 0.75 to 0.2 of the face radius.
        for (int b = 0; b < 7; ++b)
        {
            const float p = std::fmod (0.07f * T + (float) b / 7.0f, 1.0f);
            // Fades in over the first 15 % of the cycle, holds until half, then falls to 0 at p =
            // 1. The blob is therefore invisible when p wraps and it jumps back outwards. At p =
            // 0.75 the factor is 0.5, giving 0.16 * glow.
            const float a = (p > 0.5f ? 1.0f - 2.0f * (p - 0.5f) : 1.0f) * (p < 0.15f ? p / 0.15f : 1.0f) * 0.32f * glow;
            if (a < 0.005f)
                continue;

            const float theta = twoPi * (float) b / 7.0f;
            const float s = (b % 2 == 0) ? 1.0f : -1.0f;
            // Even and odd blobs circle in opposite directions, with a sine sway of up to 0.18
            // radians on top.
            const float phi = theta + s * 0.045f * T + 0.18f * std::sin (1.7f * theta + 0.22f * T);
            const float d = (0.75f - 0.55f * p * glow) * Hr;
            const float x = cx + d * std::cos (phi);
            const float y = cy + d * std::sin (phi);
            const float r = (0.8f + 0.3f * p + 0.12f * glow) * Hr;
            const float s2 = 1.2f + 0.15f * std::sin (theta + 0.15f * T);

            juce::ColourGradient blob (rgbAt (scheme.blob, a), x, y, transparent, x + r, y, true);
            blob.addColour (0.42, rgbAt (scheme.deep, 0.35f * a));
            g.setGradientFill (blob);
            g.fillEllipse (x - r, y - s2 * r, 2.0f * r, 2.0f * s2 * r);
        }

        for (int j = 0; j < 4; ++j)
        {
            const float p = std::fmod (0.05f * T + 0.25f * (float) j + 0.125f, 1.0f);
            // The half sine is 0 at both ends of the 20 s cycle, which hides the jump when p
            // wraps, as with the large blobs.
            const float a = 0.2f * glow * std::sin (juce::MathConstants<float>::pi * p);
            if (a < 0.005f)
                continue;

            const float angle = twoPi * 0.25f * (float) j + 0.03f * T;
            const float d = (1.0f - 0.5f * p) * 0.3f * Hr;
            const float x = cx + d * std::cos (angle);
            const float y = cy + d * std::sin (angle);
            const float radius = 0.35f * Hr;

            g.setGradientFill (juce::ColourGradient (rgbAt (scheme.blob, a), x, y, transparent, x + radius, y, true));
            fillCircle (g, x, y, radius);
        }

        const float rc = (0.55f + 0.25f * glow) * Hr;
        juce::ColourGradient core (rgbAt (scheme.core, 0.09f * glow), cx, cy, transparent, cx, cy + rc, true);
        core.addColour (0.5, rgbAt (scheme.core, 0.04f * glow));
        g.setGradientFill (core);
        fillCircle (g, cx, cy, rc);
    }

    // 6: vignette
    {
        juce::ColourGradient vignette (transparent, cx, cy, juce::Colour (0x8c000000u), cx, cy + Hr, true);
        // Keeps the inner 70 % untouched; the darkening grows only from there to the rim.
        vignette.addColour (0.7, transparent);
        g.setGradientFill (vignette);
        fillCircle (g, cx, cy, Hr);
    }

    // 7: readout
    {
        const auto text = juce::String (juce::roundToInt (100.0f * v)) + "%";
        const int bx = juce::roundToInt (cx - 21.0f);
        const int by = juce::roundToInt (cy - 7.0f);
        g.setFont (getInterBold (12.0f));

        if (enabled)
        {
            // Two faint copies, shifted one pixel up-left and down-right, form a halo beneath the
            // white text.
            g.setColour (juce::Colour (0x5938e8ffu));
            g.drawText (text, bx - 1, by - 1, 42, 15, juce::Justification::centred, true);
            g.drawText (text, bx + 1, by + 1, 42, 15, juce::Justification::centred, true);
            g.setColour (juce::Colour (0xf5ffffffu));
            g.drawText (text, bx, by, 42, 15, juce::Justification::centred, true);
        }
        else
        {
            g.setColour (juce::Colour (0x40ffffffu));
            g.drawText (text, bx, by, 42, 15, juce::Justification::centred, true);
        }
    }

    // 8: amount dots over 270 degrees, the gap at the bottom
    {
        const int n = k.dotCount;
        const float l = k.dotRadius;
        const float R = k.arcRadius;

        for (int i = 0; i < n; ++i)
        {
            // Runs from 0 to exactly 1, so the first dot is lit whenever the section is on, even
            // at 0 %, and the last only at full amount. With 23 dots and v = 0.5, dots 0 to 11
            // light up.
            const float f = (float) i / (float) (n - 1);
            // Starts at 135 degrees and sweeps 270. With y pointing down, that runs clockwise from
            // the lower left over the top to the lower right.
            const float a = 2.3561945f + 4.712389f * f;
            const float x = cx + R * std::cos (a);
            const float y = cy + R * std::sin (a);

            if (enabled && f <= v)
            {
                g.setColour (rgbAtByte (scheme.dot, 76));
                fillCircle (g, x, y, 2.5f * l);
                g.setColour (rgbAtByte (scheme.dot, 148));
                fillCircle (g, x, y, l);
            }
            else
            {
                g.setColour (rgbAtByte (0xffffffu, enabled ? 31 : 15));
                fillCircle (g, x, y, l);
            }
        }
    }

    // 9: label strip, which is also the on/off switch
    toggleArea = k.toggleArea;
    {
        const float top = toggleArea.getY();
        const float right = toggleArea.getRight();

        g.setColour (juce::Colour (enabled ? 0xff1c1000u : 0xff0e1622u));
        g.fillRoundedRectangle (toggleArea, 5.1f);

        g.setColour (juce::Colour (0x12ffffffu));
        g.drawHorizontalLine ((int) top, 10.5f, right - 3.0f);

        g.setColour (juce::Colour (0xcc000000u));
        g.drawRoundedRectangle (toggleArea, 5.1f, 1.0f);

        g.setColour (juce::Colour (0x26ffffffu));
        g.drawHorizontalLine ((int) (top + 1.0f), 9.5f, right - 2.0f);

        if (enabled)
        {
            g.setColour (juce::Colour (0x1fd0aa75u));
            // Inset 2 px from the strip on each side; the jmax stops a component narrower than 19
            // px from producing a negative width.
            g.fillRoundedRectangle (9.5f, top + 2.0f, juce::jmax (W - 19.0f, 0.0f), 13.0f, 4.0f);
        }

        g.setFont (reductionKnobLabelFont (label, toggleArea.getWidth()));
        g.setColour (juce::Colour (enabled ? 0xfff0ca95u : 0x73c89b5au));
        g.drawText (label, toggleArea, juce::Justification::centred, true);
    }
}
