#include "editor/displays/EQCurveComponent.h"

#include "editor/LookAndFeel_QV3.h"
#include "plugin/Parameters.h"

#include <cmath>

namespace
{
constexpr float lnFrequencySpan = 6.90776f; // ln (20000 / 20)
constexpr float handleReach = 21.0f;
constexpr float panelWidth = 162.0f;

// Bands 1 and 4 switch between a pass filter and a peak; bands 2 and 3 are always peaks.
bool hasTypeChoice (int band) noexcept
{
    return band >= 0 && band < (int) eqBandParams.size() && eqBandParams[(size_t) band].type.has_value();
}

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

// Writes a plain value, clamped to the range's ends and snapped, as a normalised value.
void setPlainValue (juce::RangedAudioParameter& p, float value)
{
    const auto& range = p.getNormalisableRange();
    const float clamped = juce::jlimit (range.start, range.end, value);
    p.setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (clamped)));
}

juce::Colour colourAt (juce::uint32 argb) { return juce::Colour (argb); }

void fillCircle (juce::Graphics& g, juce::Rectangle<float> box) { g.fillEllipse (box); }

void drawValueRow (juce::Graphics& g, juce::Rectangle<float> row, const juce::String& label,
                   const juce::String& value, bool highlighted)
{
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

//==============================================================================
juce::RangedAudioParameter* EQCurveComponent::rowParameter (int band, int row) const
{
    if (band < 0 || band >= numBands)
        return nullptr;
    switch (row)
    {
        case freqRow: return frequencyParameters[(size_t) band];
        case gainRow: return gainParameters[(size_t) band];
        case qRow:    return qParameters[(size_t) band];
        default:      return nullptr;
    }
}

void EQCurveComponent::mouseDown (const juce::MouseEvent& event)
{
    const auto p = event.position;

    if (selectedBand >= 0 && panelArea.contains (p))
    {
        // The press belongs to the panel; handles hidden under it are never tested.
        const auto b = (size_t) selectedBand;

        if (enableToggleArea.contains (p))
        {
            auto* enabled = enabledParameters[b];
            enabled->beginChangeGesture();
            enabled->setValueNotifyingHost (isBandEnabled (selectedBand) ? 0.0f : 1.0f);
            enabled->endChangeGesture();
            repaint();
            return;
        }

        if (hasTypeChoice (selectedBand) && (typeButtonArea.contains (p) || peakButtonArea.contains (p)))
        {
            if (auto* type = typeParameters[b])
            {
                type->beginChangeGesture();
                type->setValueNotifyingHost (peakButtonArea.contains (p) ? 1.0f : 0.0f);
                type->endChangeGesture();
            }
            repaint();
            return;
        }

        int row = -1;
        if (freqRowArea.contains (p))      row = freqRow;
        else if (gainRowArea.contains (p)) row = gainRow;
        else if (qRowArea.contains (p))    row = qRow;

        valueDragRow = row;
        if (row < 0)
            return;

        auto* parameter = rowParameter (selectedBand, row);
        valueDragStartX = p.x;
        isValueDragging = true;
        valueDragBand = selectedBand;
        valueDragStartValue = parameter->getValue();
        parameter->beginChangeGesture();
        return;
    }

    const int band = findBandAt (p);

    if (band < 0)
    {
        selectedBand = -1;
        if (onBackgroundClick)
            onBackgroundClick();
        repaint();
        return;
    }

    selectedBand = draggedBand = band;
    frequencyParameters[(size_t) band]->beginChangeGesture();
    gainParameters[(size_t) band]->beginChangeGesture();
    repaint();
}

void EQCurveComponent::mouseDrag (const juce::MouseEvent& event)
{
    const auto p = event.position;

    if (isValueDragging && valueDragBand >= 0)
    {
        auto* parameter = rowParameter (valueDragBand, valueDragRow);
        if (parameter == nullptr)
            return;

        const float pixelsForRange = valueDragRow == freqRow ? 300.0f : 200.0f;
        const float v = juce::jlimit (0.0f, 1.0f, valueDragStartValue + (p.x - valueDragStartX) / pixelsForRange);
        parameter->setValueNotifyingHost (v);
        repaint();
        return;
    }

    if (draggedBand >= 0 && getWidth() > 0 && getHeight() > 0)
    {
        setPlainValue (*frequencyParameters[(size_t) draggedBand], xToFrequency (p.x));
        setPlainValue (*gainParameters[(size_t) draggedBand], yToGain (p.y));
        repaint();
    }
}

void EQCurveComponent::mouseUp (const juce::MouseEvent&)
{
    if (isValueDragging && valueDragBand >= 0)
    {
        if (auto* parameter = rowParameter (valueDragBand, valueDragRow))
            parameter->endChangeGesture();
        isValueDragging = false;
        valueDragRow = valueDragBand = -1;
        repaint();
    }
    else if (draggedBand >= 0)
    {
        frequencyParameters[(size_t) draggedBand]->endChangeGesture();
        gainParameters[(size_t) draggedBand]->endChangeGesture();
        draggedBand = -1;
    }
}

void EQCurveComponent::mouseDoubleClick (const juce::MouseEvent& event)
{
    // Both presses of a double-click inside the open panel already went to the panel; the
    // click must not also switch a handle hidden beneath it, nor change the selection.
    if (selectedBand >= 0 && panelArea.contains (event.position))
        return;

    const int band = findBandAt (event.position);
    if (band < 0)
        return;

    auto* enabled = enabledParameters[(size_t) band];
    enabled->beginChangeGesture();
    enabled->setValueNotifyingHost (enabled->getValue() >= 0.5f ? 0.0f : 1.0f);
    enabled->endChangeGesture();
    selectedBand = band;
    repaint();
}

void EQCurveComponent::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // The wheel is consumed even without a selection: it never scrolls anything behind.
    if (selectedBand < 0)
        return;

    auto& q = *qParameters[(size_t) selectedBand];
    q.beginChangeGesture();
    setPlainValue (q, getBandQ (selectedBand) + 0.5f * wheel.deltaY);
    q.endChangeGesture();
    repaint();
}

//==============================================================================
juce::String formatBandFrequency (float hz)
{
    if (hz >= 1000.0f)
        return juce::String (hz / 1000.0f, 2) + " kHz";
    return juce::String ((int) hz) + " Hz";
}

juce::String formatBandGain (float db)
{
    // Round first, so a snapped value a hair below zero still reads "+0.0", never "-0.0".
    float shown = std::round (db * 10.0f) / 10.0f;
    if (shown == 0.0f)
        shown = 0.0f;
    return (shown >= 0.0f ? "+" : "") + juce::String (shown, 1) + " dB";
}

juce::String formatBandQ (float q)
{
    return juce::String (q, 2);
}

void EQCurveComponent::paint (juce::Graphics& g)
{
    const auto W = (float) getWidth();

    // Gain grid and its labels
    {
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
                const double f = 20.0 * std::exp ((double) lnFrequencySpan * t);
                double sum = 0.0;
                for (int b = 0; b < numBands; ++b)
                    if (on[(size_t) b])
                        sum += getMagnitudeDb (coefficients[(size_t) b], f);

                const float x = (float) t * W;
                const float y = gainToY ((float) sum);
                if (i == 0)
                    curve.startNewSubPath (x, y);
                else
                    curve.lineTo (x, y);
            }

            // The fill spans the area between the curve and the 0 dB line only.
            const float y0 = gainToY (0.0f);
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
                fillCircle (g, { centre.x - 21.0f, centre.y - 21.0f, 42.0f, 42.0f });
            }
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

    if (selectedBand >= 0)
        drawBandPanel (g, selectedBand);
}

void EQCurveComponent::drawBandPanel (juce::Graphics& g, int band)
{
    const auto W = (float) getWidth();
    const float x0 = band == 0 ? 0.07f * W
                   : band == 1 ? 0.35f * (W - panelWidth)
                   : band == 2 ? 0.58f * (W - panelWidth)
                               : (W - panelWidth) - 0.07f * W;
    const bool typeChoice = hasTypeChoice (band);
    const float ph = typeChoice ? 130.0f : 103.0f;

    panelArea = { x0, 61.0f, panelWidth, ph };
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
        const float cx = x0 + 147.5f, cy = 72.5f;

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
        icon.addCentredArc (cx, cy, r, r, 0.0f, 0.45f, 5.8331857f, true);
        g.setColour (juce::Colour (0xffd0aa75u).withAlpha ((juce::uint8) (on ? 255 : 153)));
        g.strokePath (icon, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    g.setColour (colourAt (0x1affffffu));
    g.drawLine (x0 + 8.0f, 84.0f, x0 + 154.0f, 84.0f, 1.0f);

    auto highlighted = [this, band] (int row)
    {
        return isValueDragging && valueDragBand == band && valueDragRow == row;
    };
    drawValueRow (g, freqRowArea, "FREQ", formatBandFrequency (getBandFrequency (band)), highlighted (freqRow));
    drawValueRow (g, gainRowArea, "GAIN", formatBandGain (getBandGain (band)), highlighted (gainRow));
    drawValueRow (g, qRowArea, "Q", formatBandQ (getBandQ (band)), highlighted (qRow));

    if (typeChoice)
    {
        g.setColour (colourAt (0x1ad0aa75u));
        g.drawLine (x0 + 8.0f, 160.0f, x0 + 154.0f, 160.0f, 1.0f);

        const bool peak = isBandPeak (band);
        drawTypeButton (g, typeButtonArea, band == 0 ? "HPF" : "LPF", ! peak);
        drawTypeButton (g, peakButtonArea, "PEAK", peak);
    }
}
