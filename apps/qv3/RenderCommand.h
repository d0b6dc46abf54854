#pragma once

#include "qv3/CommandLine.h"
#include "analysis/QuietPassages.h"
#include "render/Render.h"

#include <optional>
#include <ostream>

namespace qv3cli
{
// What rendering one file did, for the messages and a batch's report.
struct FileRenderResult
{
    int numChannels = 0;
    double sampleRate = 0.0;
    juce::int64 length = -1; // samples; negative while the input is not open
    juce::String formatName;
    int bitsPerSample = 0;

    juce::String formatNote;    // the output's bit depth differs from the one asked for
    juce::StringArray warnings; // a channel without a profile, clipped samples
    // What was wrong with the files read: the input's damage (its output holds only the audio
    // it really has) and the noise file's, each line naming its file.
    juce::StringArray inputDamage, noiseDamage;
    std::optional<double> noiseAttenuationDb; // over the learn range or passages, when there are some
    std::vector<Passage> learnedFrom;         // --learn-auto: the passages the noise was learned from
    double renderSeconds = 0.0;               // the render itself, by the clock
    juce::String noiseEstimate;               // with noise tracking: where its estimate started

    bool isDamaged() const noexcept { return ! inputDamage.isEmpty() || ! noiseDamage.isEmpty(); }
    juce::StringArray allWarnings() const;

    bool knowsDuration() const noexcept { return length >= 0 && sampleRate > 0.0; }
    double durationSeconds() const noexcept { return knowsDuration() ? (double) length / sampleRate : 0.0; }
};

// Refuses settings no render could use (unknown parameters, values out of range) before any
// file is opened.
Status checkRenderSettings (const RenderOptions& options);

// Renders input into output with the options' settings on the slot's processor (in the state
// a new one starts in): the core of both 'qv3 render' forms. Nothing is written unless the whole render succeeds (then the
// state of --save-state too). stopRequested, when given, is asked between chunks; a true
// answer abandons the file with exitInterrupted.
Status renderFile (const RenderOptions& options, const juce::File& input, const juce::File& output,
                   ProcessorSlot& slot, FileRenderResult& result, const ProgressCallback& progress = {},
                   const std::function<bool()>& stopRequested = {});

// 'qv3 render INPUT -o OUTPUT': one file in, the processor as a host would run it, one file
// out. Reports on out, progress (when showProgress) and warnings on err. A damaged input is
// rendered as far as its audio goes and ends with exitDamaged.
Status runRender (const RenderOptions& options, std::ostream& out, std::ostream& err, bool showProgress);
} // namespace qv3cli
