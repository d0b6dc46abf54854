#include "editor/displays/PostSpectrumComponent.h"

#include "editor/SpectrumDisplayData.h"

#include <cmath>

namespace
{
constexpr float lnFrequencySpan = 6.90776f; // ln (20000 / 20)
constexpr int frameSize = 2048;

// Grid frequencies; both lists share one colour, so all lines look alike.
constexpr float gridFrequencies[] = { 20, 30, 40, 60, 70, 80, 90, 300, 400, 600, 700, 800, 900,
                                      3000, 4000, 6000, 7000, 8000, 9000, 20000,
                                      50, 100, 200, 500, 1000, 2000, 5000, 10000 };

// Before the host has configured the processor the editor may hand over a rate of 0.
float usableRate (float sampleRate) noexcept
{
    return (std::isfinite (sampleRate) && sampleRate > 0.0f) ? sampleRate : 44100.0f;
}
} // namespace

float spectrumBinPositionForColumn (float column, float width, float sampleRate) noexcept
{
    const float f = 20.0f * std::exp (lnFrequencySpan * (column + 0.5f) / width);
    return f / (usableRate (sampleRate) / (float) frameSize);
}

float interpolateSpectrum (const float* magnitudes, int numBins, float binPosition) noexcept
{
    // Clamp before converting so no position can overflow the integer.
    const int i = (int) juce::jlimit (0.0f, (float) (numBins - 2), binPosition);
    return magnitudes[i] + (magnitudes[i + 1] - magnitudes[i]) * (binPosition - (float) i);
}

PostSpectrumComponent::PostSpectrumComponent (const SpectrumDisplayData* data)
    : displayData (data)
{
    setInterceptsMouseClicks (false, false);
    // Every pixel is painted opaquely, so whatever lies beneath (the editor's own background
    // fills the same area) need not be painted on each refresh.
    setOpaque (true);
}

PostSpectrumComponent::~PostSpectrumComponent() = default;

void PostSpectrumComponent::buildSpectrumPaths (const float* magnitudes, float W, float H, float rate,
                                                juce::Path& fillPath, juce::Path& linePath) const
{
    // Line and fill are built side by side rather than copied, so both keep their storage.
    for (int d = 0; (float) d <= W; ++d)
    {
        const float e = spectrumBinPositionForColumn ((float) d, W, rate);
        const float m = interpolateSpectrum (magnitudes, SpectrumDisplayData::numBins, e);
        const float x = (float) d;
        const float y = H - 0.92f * m * H;

        if (d == 0)
        {
            linePath.startNewSubPath (x, y);
            fillPath.startNewSubPath (x, y);
        }
        else
        {
            linePath.lineTo (x, y);
            fillPath.lineTo (x, y);
        }
    }

    if (! linePath.isEmpty())
    {
        fillPath.lineTo (W, H + 2.0f);
        fillPath.lineTo (0.0f, H + 2.0f);
        fillPath.closeSubPath();
    }
}

void PostSpectrumComponent::paintBackground (juce::Graphics& g, float W, float H)
{
    const juce::Colour transparent (0x00000000u);

    g.fillAll (juce::Colour (0xff020508u));

    // Darkened edges
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xe6000000u), 0.0f, 0.0f, transparent, 0.0f, 50.0f, false));
    g.fillRect (0.0f, 0.0f, W, 50.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xe6000000u), 0.0f, H, transparent, 0.0f, H - 50.0f, false));
    g.fillRect (0.0f, H - 50.0f, W, 50.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xb2000000u), 0.0f, 0.0f, transparent, 50.0f, 0.0f, false));
    g.fillRect (0.0f, 0.0f, 50.0f, H);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xb2000000u), W, 0.0f, transparent, W - 50.0f, 0.0f, false));
    g.fillRect (W - 50.0f, 0.0f, 50.0f, H);

    // Scan lines
    g.setColour (juce::Colour (0x0a000000u));
    for (int y = 1; (float) y < H; y += 2)
        g.fillRect (0.0f, (float) y, W, 1.0f);

    // Frequency grid; it stops short of the bottom edge where the scale's labels sit.
    if (H - 17.0f > 0.0f)
    {
        g.setColour (juce::Colour (0x38d4b481u));
        for (auto f : gridFrequencies)
        {
            const auto x = (float) juce::roundToInt (W * std::log (juce::jmax (20.0f, f) / 20.0f) / lnFrequencySpan);
            g.fillRect (x, 0.0f, 1.0f, H - 17.0f);
        }
    }
}

void PostSpectrumComponent::paint (juce::Graphics& g)
{
    const auto W = (float) getWidth();
    const auto H = (float) getHeight();

    // Everything below the curves depends only on the size. The first layer is opaque, so
    // a cached copy blitted 1:1 gives the very same pixels; on a scaled context (a high
    // density display) the layers are drawn directly instead.
    if (g.getInternalContext().getPhysicalPixelScaleFactor() == 1.0f && getWidth() > 0 && getHeight() > 0)
    {
        if (backgroundCache.getWidth() != getWidth() || backgroundCache.getHeight() != getHeight())
        {
            backgroundCache = juce::Image (juce::Image::ARGB, getWidth(), getHeight(), false);
            juce::Graphics cacheGraphics (backgroundCache);
            paintBackground (cacheGraphics, W, H);
        }
        g.drawImageAt (backgroundCache, 0, 0);
    }
    else
    {
        paintBackground (g, W, H);
    }

    inputFillPath.clear();
    inputLinePath.clear();
    outputFillPath.clear();
    outputLinePath.clear();

    if (displayData != nullptr)
    {
        buildSpectrumPaths (displayData->inputSpectrumSmoothed, W, H, sampleRate, inputFillPath, inputLinePath);
        buildSpectrumPaths (displayData->outputSpectrumSmoothed, W, H, sampleRate, outputFillPath, outputLinePath);
    }

    const juce::PathStrokeType::JointStyle bevel = juce::PathStrokeType::beveled;
    const juce::PathStrokeType::EndCapStyle butt = juce::PathStrokeType::butt;

    // While the delta monitor plays what is removed, the input curve would only mislead.
    const bool showInput = displayData != nullptr && ! displayData->deltaActive;

    if (showInput)
    {
        if (! inputFillPath.isEmpty())
        {
            g.setGradientFill (juce::ColourGradient (juce::Colour (0x7300b4dcu), 0.0f, 0.0f,
                                                     juce::Colour (0x2e003c78u), 0.0f, H, false));
            g.fillPath (inputFillPath);
        }
        if (! inputLinePath.isEmpty())
        {
            g.setColour (juce::Colour (0xbf38e8ffu));
            g.strokePath (inputLinePath, juce::PathStrokeType (1.5f, bevel, butt));
        }
    }

    if (! outputFillPath.isEmpty())
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (0x73ffa028u), 0.0f, 0.0f,
                                                 juce::Colour (0x1fb45000u), 0.0f, H, false));
        g.fillPath (outputFillPath);
    }
    if (! outputLinePath.isEmpty())
    {
        g.setColour (juce::Colour (0xd9ffb43cu));
        g.strokePath (outputLinePath, juce::PathStrokeType (2.0f, bevel, butt));
    }
}
