#include "editor/displays/EQCurveComponent.h"

#include "editor/displays/EQCurveDetail.h"

// The curve's mouse handling: handles are dragged and double-clicked, the open panel's rows
// dragged sideways, its toggle and type buttons pressed, and the wheel sets the selected
// band's Q. Every change is a host parameter written inside a gesture.

using namespace eqcurve;

namespace
{
// Writes a plain value, clamped to the range's ends and snapped, as a normalised value.
void setPlainValue (juce::RangedAudioParameter& p, float value)
{
    const auto& range = p.getNormalisableRange();
    const float clamped = juce::jlimit (range.start, range.end, value);
    p.setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (clamped)));
}
} // namespace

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
