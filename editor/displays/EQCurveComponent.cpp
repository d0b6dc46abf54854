#include "editor/displays/EQCurveComponent.h"

#include "editor/displays/EQCurveDetail.h"
#include "plugin/Parameters.h"

#include <cmath>

// The curve's model: the band parameters it reads, the axes, the handles' hit test and the
// drawn designs. Its drawing and its mouse handling live in the files beside it.

using namespace eqcurve;

namespace
{
constexpr float handleReach = 21.0f;

juce::RangedAudioParameter* lookUp (juce::AudioProcessorValueTreeState& tree, Param p)
{
    return tree.getParameter (ParameterIDs::of (p).getParamID());
}

// Plain value of a parameter as the band functions read it; `fallback` when it is absent.
float plainValue (const juce::RangedAudioParameter* p, float fallback)
{
    if (p == nullptr)
        return fallback;
    const auto& range = p->getNormalisableRange();
    return range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, p->getValue())));
}
} // namespace

EQCurveComponent::EQCurveComponent (juce::AudioProcessorValueTreeState& tree)
    : valueTreeState (tree)
{
    static_assert (eqBandParams.size() == (size_t) numBands);
    for (size_t b = 0; b < eqBandParams.size(); ++b)
    {
        const auto& band = eqBandParams[b];
        frequencyParameters[b] = lookUp (tree, band.frequency);
        gainParameters[b] = lookUp (tree, band.gain);
        qParameters[b] = lookUp (tree, band.q);
        enabledParameters[b] = lookUp (tree, band.enabled);
        typeParameters[b] = band.type.has_value() ? lookUp (tree, *band.type) : nullptr;
    }
}

EQCurveComponent::~EQCurveComponent()
{
    // A window closed in the middle of a drag must not leave the host's gestures open.
    if (isValueDragging && valueDragBand >= 0)
    {
        if (auto* p = rowParameter (valueDragBand, valueDragRow))
            p->endChangeGesture();
    }
    else if (draggedBand >= 0)
    {
        frequencyParameters[(size_t) draggedBand]->endChangeGesture();
        gainParameters[(size_t) draggedBand]->endChangeGesture();
    }
}

//==============================================================================
bool EQCurveComponent::hasBand (int band) const
{
    if (band < 0 || band >= numBands)
        return false;
    const auto b = (size_t) band;
    return frequencyParameters[b] != nullptr && gainParameters[b] != nullptr
        && qParameters[b] != nullptr && enabledParameters[b] != nullptr;
}

float EQCurveComponent::getBandFrequency (int band) const
{
    return hasBand (band) ? plainValue (frequencyParameters[(size_t) band], 20.0f) : 20.0f;
}

float EQCurveComponent::getBandGain (int band) const
{
    return hasBand (band) ? plainValue (gainParameters[(size_t) band], 0.0f) : 0.0f;
}

float EQCurveComponent::getBandQ (int band) const
{
    return hasBand (band) ? plainValue (qParameters[(size_t) band], 0.1f) : 0.1f;
}

bool EQCurveComponent::isBandEnabled (int band) const
{
    return hasBand (band) && enabledParameters[(size_t) band]->getValue() >= 0.5f;
}

bool EQCurveComponent::isBandPeak (int band) const
{
    if (! hasTypeChoice (band))
        return true;
    // Without its type switch a band is a pass filter, as the signal path reads it.
    const auto* type = typeParameters[(size_t) band];
    return type != nullptr && type->getValue() >= 0.5f;
}

float EQCurveComponent::frequencyToX (float frequency) const
{
    return (float) getWidth() * std::log (juce::jmax (20.0f, frequency) / 20.0f) / lnFrequencySpan;
}

float EQCurveComponent::xToFrequency (float x) const
{
    return 20.0f * std::exp (lnFrequencySpan * x / (float) getWidth());
}

float EQCurveComponent::gainToY (float gainDb) const
{
    const float halfHeight = (float) getHeight() / 2.0f;
    return halfHeight - (gainDb / 18.0f) * halfHeight + 0.5f;
}

float EQCurveComponent::yToGain (float y) const
{
    const float halfHeight = (float) getHeight() / 2.0f;
    return (halfHeight + 0.5f - y) * 18.0f / halfHeight;
}

juce::Point<float> EQCurveComponent::getHandlePosition (int band) const
{
    return { frequencyToX (getBandFrequency (band)), gainToY (getBandGain (band)) };
}

int EQCurveComponent::findBandAt (juce::Point<float> point) const
{
    for (const bool enabledPass : { true, false })
        for (int b = 0; b < numBands; ++b)
            if (hasBand (b) && isBandEnabled (b) == enabledPass
                && getHandlePosition (b).getDistanceFrom (point) <= handleReach)
                return b;

    return -1;
}

void EQCurveComponent::setSelectedBand (int band)
{
    selectedBand = hasBand (band) ? band : -1;
    repaint();
}

//==============================================================================
// The curve is the band's design at the fixed display rate, without the audio path's limit
// below Nyquist (at 44.1 kHz the whole band range is drawn where it is set).
EqDisplayCoefficients EQCurveComponent::makeDisplayCoefficients (int band) const
{
    using eqdesign::Shape;
    const auto shape = isBandPeak (band) ? Shape::peak : (band == 0 ? Shape::highPass : Shape::lowPass);
    return eqdesign::makeSection<double> (shape, displaySampleRate, getBandFrequency (band), getBandQ (band), getBandGain (band));
}

double EQCurveComponent::getMagnitudeDb (const EqDisplayCoefficients& c, double frequency)
{
    const eqdesign::Angle w (juce::MathConstants<double>::twoPi * frequency / displaySampleRate);
    return eqdesign::responseDb (c, w, 1e-20);
}
