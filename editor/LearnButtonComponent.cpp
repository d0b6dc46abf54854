/*
 * Shows the progress of learning as a glow filling the button, then a flash and a colour fade once
 * a profile is ready. Its input is the shared display data, polled at each paint: advanceState
 * compares it with the previous frame to spot the end of learning, and the drawing derives the
 * animations from one clock reading. A press just calls onClick; the look changes when the display
 * data does.
 */
#include "editor/LearnButtonComponent.h"

#include "editor/LookAndFeel_QV3.h"

#include <cmath>

// Vertical offset from the middle, crossings per second and starting phase. A speed of 0.07 takes
// about 14 seconds to cross the button and 0.11 about 9; the phases are an eighth apart, so the
// streaks start out evenly spread.
const std::array<LearnButtonComponent::Streak, 8> LearnButtonComponent::streaks { {
    { -14.8f, 0.07f, 0.0f },
    { -11.1f, 0.09f, 0.125f },
    { -7.4f, 0.11f, 0.25f },
    { -3.7f, 0.07f, 0.375f },
    { 0.0f, 0.09f, 0.5f },
    { 3.7f, 0.11f, 0.625f },
    { 7.4f, 0.07f, 0.75f },
    { 11.1f, 0.09f, 0.875f },
} };

namespace
{
constexpr float faceCorner = 5.3f;

juce::uint8 alphaByte (float fraction)
{
    if (fraction <= 0.0f)
        return 0;
    if (fraction >= 1.0f)
        return 255;
    return (juce::uint8) juce::roundToInt (fraction * 255.0f);
}

juce::uint8 channel (float value)
{
    return (juce::uint8) juce::jlimit (0, 255, (int) value);
}

juce::Colour rgba (float r, float g, float b, float alpha)
{
    return juce::Colour::fromRGBA (channel (r), channel (g), channel (b), alphaByte (alpha));
}

float elapsedMs (juce::uint32 now, juce::uint32 start)
{
    // Unsigned subtraction stays right when the millisecond counter wraps: from 4294967290 to 10
    // is 16 ms.
    return (float) (juce::uint32) (now - start);
}
} // namespace

LearnButtonComponent::LearnButtonComponent (const SpectrumDisplayData* data)
    : displayData (data)
{
}

void LearnButtonComponent::mouseDown (const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}

// Must run once per frame before readyFade is asked. Otherwise the first frame after learning
// would report a finished fade of 1 and then jump back to 0.
void LearnButtonComponent::advanceState (juce::uint32 now) noexcept
{
    const bool learning = displayData != nullptr && displayData->learning;
    const bool ready = displayData != nullptr && displayData->profileReady;

    // The end of learning counts just when the profile is ready in the same frame. If learning
    // stops without one, the other branch clears wasLearning, and a profile arriving later appears
    // with neither flash nor fade.
    if (wasLearning && ! learning && ready)
    {
        flashStartMs = now;
        flashLevel = 1.0f;
        readyFadeStartMs = now;
        readyFadeActive = true;
        wasLearning = false;
    }
    else
    {
        wasLearning = learning;
        if (learning)
            readyFadeActive = false;
    }

    if (flashLevel > 0.0f)
    {
        // Computed from the start time rather than from the previous level, so the speed does not
        // depend on the frame rate. Squaring makes it drop quickly at first: halfway through, the
        // level is 0.25.
        const float remaining = juce::jlimit (0.0f, 1.0f, 1.0f - elapsedMs (now, flashStartMs) / flashDurationMs);
        flashLevel = remaining * remaining;
    }
}

float LearnButtonComponent::readyFade (juce::uint32 now) const noexcept
{
    // After the fade has run out this stays at 1 until learning starts again. A start time of 0
    // counts as no start and gets the steady answer below, as does a profile that was ready
    // without being learnt while the button watched.
    if (readyFadeActive && readyFadeStartMs != 0)
        return juce::jlimit (0.0f, 1.0f, elapsedMs (now, readyFadeStartMs) / readyFadeDurationMs);

    const bool learning = displayData != nullptr && displayData->learning;
    const bool ready = displayData != nullptr && displayData->profileReady;
    return ready && ! learning ? 1.0f : 0.0f;
}

// The glow's front sits at the level, and f shifts the colours from blue towards cyan. At level
// 0.5 the inner stops are at 0.35 and 0.5, and the front has an alpha of 0.71. Limiting positions
// to 0.99 keeps the stops in order before the transparent one at 1.
std::array<LearnButtonComponent::GlowStop, 4> LearnButtonComponent::progressGlowStops (float level, float f) noexcept
{
    const float lc = juce::jlimit (0.01f, 1.0f, level);
    // Fades the glow in over the first tenth, so that it does not pop up at full strength: level
    // 0.05 gives half.
    const float a1 = juce::jlimit (0.0f, 1.0f, 10.0f * lc);
    return { { { 0.0f, rgba (30.0f - 10.0f * f, 80.0f + 60.0f * f, 220.0f, 0.65f * a1) },
               { juce::jlimit (0.01f, 0.99f, 0.7f * lc), rgba (40.0f - 10.0f * f, 100.0f + 70.0f * f, 245.0f, 0.8f * a1) },
               { juce::jlimit (0.01f, 0.99f, lc), rgba (50.0f - 10.0f * f, 120.0f + 80.0f * f, 255.0f, std::sqrt (lc)) },
               { 1.0f, juce::Colour (0x00000000) } } };
}

void LearnButtonComponent::paint (juce::Graphics& g)
{
    const juce::uint32 now = millisecondClock();
    advanceState (now);

    const bool learning = displayData != nullptr && displayData->learning;
    const bool ready = displayData != nullptr && displayData->profileReady;
    const float progress = displayData != nullptr ? displayData->learnProgress : 0.0f;
    const bool showsReady = ready && ! learning;
    const float fade = readyFade (now);
    const bool active = learning || ready;
    // Once ready, the glow fills the button whatever the progress says. Learning again over an
    // existing profile goes back to following the progress.
    const float level = showsReady ? 1.0f : progress;

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    juce::Path face;
    face.addRoundedRectangle (0.0f, 0.0f, w, h, faceCorner);

    g.setColour (juce::Colour (0xff0e1622));
    g.fillPath (face);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xa6000000), w / 2.0f, 0.0f, juce::Colour (0x00000000), w / 2.0f, h / 2.0f, false));
    g.fillPath (face);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x73000000), w / 2.0f, h, juce::Colour (0x00000000), w / 2.0f, 0.6f * h, false));
    g.fillPath (face);
    g.setColour (juce::Colour (0xb20e1622));
    // The inset takes 8.4 pixels from each dimension, so the sizes are held at zero for a smaller
    // button.
    g.fillRoundedRectangle (4.2f, 4.2f, juce::jmax (0.0f, w - 8.4f), juce::jmax (0.0f, h - 8.4f), 3.2f);
    g.setColour (juce::Colour (0xcc000000));
    g.strokePath (face, juce::PathStrokeType (1.0f));
    g.setColour (juce::Colour (0x26ffffff));
    g.drawLine (5.0f, 0.5f, w - 5.0f, 0.5f, 1.0f);
    g.setColour (juce::Colour (0x1fffffff));
    g.drawLine (6.0f, 1.5f, w - 6.0f, 1.5f, 1.0f);

    if (active && level > 0.0f)
    {
        // Kept in double: near the end of the counter's range a float in seconds could move just
        // in steps of 0.5, and the streaks would jerk.
        const double t = (double) now * 0.001;
        const float lc = juce::jlimit (0.01f, 1.0f, level);
        const float s = std::sqrt (lc);
        const float f = learning ? 0.0f : fade;

        const auto stops = progressGlowStops (level, f);
        juce::ColourGradient glow (stops[0].colour, 0.0f, h / 2.0f, stops[3].colour, w, h / 2.0f, false);
        glow.addColour (stops[1].position, stops[1].colour);
        glow.addColour (stops[2].position, stops[2].colour);
        g.setGradientFill (glow);
        g.fillPath (face);

        const float k = 0.2f * s;
        for (size_t j = 0; j < streaks.size(); ++j)
        {
            const auto& streak = streaks[j];
            // The remainder sends a streak that has crossed the right edge back to the left.
            const float p = (float) std::fmod (t * streak.speed + streak.phase, 1.0);
            // Streaks weaken away from the middle: the outermost, at 14.8, keeps 7.5 per cent of
            // the central strength. An offset of 16 or more would give none and is skipped.
            const float a = (1.0f - std::abs (streak.yOffset) / 16.0f) * k;
            if (a <= 0.0f)
                continue;
            const float xc = p * w;
            const float yc = h / 2.0f + streak.yOffset;
            const float hh = j % 2 == 0 ? 3.0f : 5.0f;
            g.setGradientFill (juce::ColourGradient (rgba (48.0f, juce::jlimit (0.0f, 255.0f, 140.0f + 40.0f * f), 255.0f, 0.5f * a), xc, yc,
                                                     juce::Colour (0x00000000), xc + 0.3f * w, yc, false));
            g.fillEllipse (xc - 0.15f * w, yc - hh, 0.3f * w, 2.0f * hh);
        }

        // Darkens the full glow, so that the finished state looks calmer than learning. The flash
        // comes after this and is not dimmed.
        if (showsReady)
        {
            g.setColour (juce::Colour (0x6b000000));
            g.fillPath (face);
        }
    }

    // Below this level the flash's alpha is about 1 in 255, too faint to be worth a fill.
    if (flashLevel > 0.005f)
    {
        g.setGradientFill (juce::ColourGradient (rgba (220.0f, 250.0f, 255.0f, 0.9f * flashLevel), 0.0f, h / 2.0f,
                                                 rgba (160.0f, 230.0f, 255.0f, 0.45f * flashLevel), w / 2.0f, h / 2.0f, false));
        g.fillPath (face);
    }

    if (showsReady)
    {
        // The limits of 0.4 and 0.6 of the height keep the upper and lower sheen apart on a low
        // button: at 40 pixels the upper one ends at 16 and the lower one at 24.
        g.setGradientFill (juce::ColourGradient (juce::Colour (0x66ffffff), w / 2.0f, 2.0f,
                                                 juce::Colour (0x00ffffff), w / 2.0f, juce::jmin (22.0f, 0.4f * h), false));
        g.fillPath (face);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0x26ffffff), w / 2.0f, h - 2.0f,
                                                 juce::Colour (0x00ffffff), w / 2.0f, juce::jmax (h - 17.0f, 0.6f * h), false));
        g.fillPath (face);
    }

    // Two corner brackets, top left and bottom right, along the edge of the inset panel.
    g.setColour (juce::Colour (0x80d0aa75));
    g.drawLine (4.2f, 4.2f, 13.7f, 4.2f, 1.0f);
    g.drawLine (4.2f, 4.2f, 4.2f, 13.7f, 1.0f);
    g.drawLine (w - 13.7f, h - 4.2f, w - 4.2f, h - 4.2f, 1.0f);
    g.drawLine (w - 4.2f, h - 13.7f, w - 4.2f, h - 4.2f, 1.0f);

    // "LEARN", one letter at a time so that the letters can ripple while learning.
    const auto font = getInterBold (14.0f);
    g.setFont (font);
    const juce::String word ("LEARN");
    constexpr float letterGap = 4.2f;
    float total = 0.0f;
    // One slot per letter, so a longer word needs a larger array.
    std::array<float, 5> widths {};
    for (int i = 0; i < word.length(); ++i)
        total += (widths[(size_t) i] = font.getStringWidthFloat (word.substring (i, i + 1)));

    // Five letters have four gaps, so 16.8 pixels are added to the letter widths before centring.
    float x = w / 2.0f - (total + (float) (word.length() - 1) * letterGap) / 2.0f;
    const double u = (double) now * 0.003;
    for (int i = 0; i < word.length(); ++i)
    {
        float y = h / 2.0f - 8.4f;
        if (learning)
        {
            // Neighbouring letters are 0.8 radians apart and a full wave takes about 2.1 seconds.
            // The same value moves a letter by up to 2.5 pixels and swings its alpha between 0.4
            // and 1.
            const float q = (float) std::sin (0.8 * i + u);
            y += 2.5f * q;
            g.setColour (rgba (240.0f, 210.0f, 150.0f, (0.5f * q + 0.5f) * 0.6f + 0.4f));
        }
        else
        {
            g.setColour (juce::Colour (0xd9d0aa75));
        }
        const float letterWidth = widths[(size_t) i];
        g.drawText (word.substring (i, i + 1),
                    juce::Rectangle<float> ((float) juce::roundToInt (x), (float) juce::roundToInt (y), (float) (juce::roundToInt (letterWidth) + 1), 17.0f),
                    juce::Justification::left, true);
        // x itself stays unrounded, so rounding each letter's box does not add up along the word.
        x += letterWidth + letterGap;
    }
}
