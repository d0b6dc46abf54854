#pragma once

#include "qv3/CommandLine.h"
#include "signals/DemoMaterial.h"

#include <ostream>

namespace qv3cli
{
// Measured outcome of the demo render.
struct DemoFigures
{
    double noiseAttenuationDb = 0.0; // noise-only lead-in, before against after
    double snrBeforeDb = 0.0, snrAfterDb = 0.0;
    double realTimeFactor = 0.0;
    double renderSeconds = 0.0; // CPU time of the render
    double wallSeconds = 0.0;
};

// The stretch of the lead-in whose attenuation is reported: it leaves out the first second,
// in which the reduction settles after the start.
juce::Range<int> demoNoiseMeasureRange (const DemoMaterial& material);

// Learns from the lead-in and renders the material with noise reduction, resonance
// suppression and a high-pass EQ band on, through the same code as 'qv3 render'.
Status renderDemo (const DemoMaterial& material, juce::AudioBuffer<float>& after, DemoFigures& figures);

// 'qv3 demo': generates the material, renders it, writes before.wav, after.wav and
// spectrogram.png into the folder and prints what it did with the measured figures.
Status runDemo (const DemoOptions& options, std::ostream& out, std::ostream& err, bool interactive);
} // namespace qv3cli
