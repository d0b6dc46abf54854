/*
 * Renders one audio file through a BrevaneAudioProcessor and reports the result. Settings,
 * readers, learn range and output paths are checked first, then the processor is prepared, loaded
 * with state and settings, and optionally taught a noise profile. Audio next flows from the input
 * reader through renderStream, whose callbacks count clipped samples, write the output and move
 * the progress bar. Results collect in PendingFile objects that are committed at the end, so an
 * early return skips the commits. A failing Status from a step is handed straight back to the
 * caller.
 */
#include "qv3/RenderCommand.h"

#include "qv3/AudioFiles.h"
#include "qv3/ParameterSettings.h"
#include "qv3/ProgressBar.h"
#include "qv3/Render.h"
#include "qv3/StateFile.h"

#include <cmath>

namespace qv3cli
{
namespace
{
// Files shorter than this render too fast for a progress bar to be worth drawing.
constexpr double progressMinimumSeconds = 5.0;

juce::String describeLayout (int numChannels, double sampleRate, juce::int64 numSamples)
{
    // The cast makes the duration fractional: 66150 samples at 44100 Hz read as 1.50 s.
    return juce::String (numChannels == 1 ? "mono" : "stereo") + ", " + juce::String (sampleRate, 0) + " Hz, "
           + juce::String ((double) numSamples / sampleRate, 2) + " s";
}

// Stops at the first bad setting, in the order given. The parsed values are thrown away; runRender
// applies the settings again to the real processor, after any saved state is loaded.
Status checkSettingsUpFront (const RenderOptions& o)
{
    // A throwaway processor knows the parameter layout; nothing is opened or written yet.
    BrevaneAudioProcessor probe;
    for (const auto& s : o.settings)
    {
        auto* parameter = probe.parameters.getParameter (s.id);
        if (parameter == nullptr)
            return applyParameterSettings (probe.parameters, { s }); // builds the message
        float value = 0.0f;
        const auto st = parseParameterValue (*parameter, s, value);
        if (! st.ok())
            return st;
    }
    return Status::success();
}
} // namespace

Status runRender (const RenderOptions& o, std::ostream& out, std::ostream& err, bool showProgress)
{
    if (auto st = checkSettingsUpFront (o); ! st.ok())
        return st;

    const auto inputFile = resolvePath (o.input);
    const auto outputFile = resolvePath (o.output);

    std::unique_ptr<juce::AudioFormatReader> input;
    if (auto st = openAudioFile (inputFile, "input", input); ! st.ok())
        return st;

    const int numChannels = (int) input->numChannels;
    const double sampleRate = input->sampleRate;
    const juce::int64 length = input->lengthInSamples;

    // Grows with each further file the run reads. Noise and state files must join it before
    // checkOutputPath receives it, or the output would be checked against an incomplete list.
    juce::Array<juce::File> inputs { inputFile };
    std::unique_ptr<juce::AudioFormatReader> noise;
    if (o.learnFile.isNotEmpty())
    {
        const auto noiseFile = resolvePath (o.learnFile);
        if (auto st = openAudioFile (noiseFile, "noise file", noise); ! st.ok())
            return st;
        // Nothing here resamples the noise, so the rates must agree to within half a hertz:
        // 44100.4 against 44100 passes, 48000 does not.
        if (std::abs (noise->sampleRate - sampleRate) > 0.5)
            return Status::failure (exitInput, "noise file '" + noiseFile.getFullPathName() + "' is at "
                                                   + juce::String (noise->sampleRate, 0) + " Hz but the input is at "
                                                   + juce::String (sampleRate, 0) + " Hz; the noise must be at the input's rate");
        inputs.add (noiseFile);
    }

    juce::int64 learnFrom = 0, learnTo = 0;
    if (o.learnsFromRange())
    {
        const double seconds = (double) length / sampleRate;
        // The small slack accepts an end typed as the exact file length despite floating-point
        // error; the jmin below then holds learnTo within the file.
        if (*o.learnEnd > seconds + 1.0e-9)
            return Status::failure (exitUsage, "--learn-range " + juce::String (*o.learnStart) + " " + juce::String (*o.learnEnd)
                                                   + " reaches past the end of the input (" + juce::String (seconds, 3) + " s)");
        // The range is half open, with learnTo excluded. For example, 0.5 to 1.25 s at 48000 Hz
        // becomes samples 24000 to 60000, a length of 36000.
        learnFrom = (juce::int64) std::llround (*o.learnStart * sampleRate);
        learnTo = juce::jmin (length, (juce::int64) std::llround (*o.learnEnd * sampleRate));
        // Rounding can empty a tiny range: 0 to 0.00001 s at 48000 Hz is 0.48 of a sample, so both
        // ends become 0.
        if (learnTo <= learnFrom)
            return Status::failure (exitUsage, "--learn-range selects no samples");
    }

    if (o.stateFile.isNotEmpty())
        inputs.add (resolvePath (o.stateFile));

    if (auto st = checkOutputPath (outputFile, inputs, "output"); ! st.ok())
        return st;

    std::unique_ptr<PendingFile> pendingState;
    if (o.saveStateFile.isNotEmpty())
    {
        const auto stateOut = resolvePath (o.saveStateFile);
        auto others = inputs;
        // The audio output does not exist as an input, but the state must be checked against it
        // too, since both are produced by the same run.
        others.add (outputFile);
        if (auto st = checkOutputPath (stateOut, others, "state output"); ! st.ok())
            return st;
        pendingState = std::make_unique<PendingFile> (stateOut);
    }

    // Open the output before any work, so an unwritable path fails at once.
    const auto format = chooseOutputFormat (outputFile, *input, o.bitDepth);
    // Declared before the writer so that, on an early return, the writer is destroyed first and
    // the pending file after it.
    PendingFile pendingOutput (outputFile);
    std::unique_ptr<juce::AudioFormatWriter> writer;
    if (auto st = createWriter (pendingOutput, format, sampleRate, numChannels, writer); ! st.ok())
        return st;
    if (format.note.isNotEmpty())
        err << "qv3: note: " << format.note << std::endl;

    // The processor, set up as a host would: layout and rate first, then the saved state,
    // then the parameter values typed on the command line (which win over the state).
    BrevaneAudioProcessor processor;
    prepareProcessor (processor, numChannels, sampleRate, o.blockSize);

    if (o.stateFile.isNotEmpty())
        if (auto st = loadStateFile (processor, resolvePath (o.stateFile)); ! st.ok())
            return st;

    if (auto st = applyParameterSettings (processor.parameters, o.settings); ! st.ok())
        return st;

    if (noise != nullptr || o.learnsFromRange())
    {
        juce::StringArray warnings;
        // A noise file takes precedence over a range when both are given. For a range, the reader
        // starts at learnFrom and the length below limits it; the render later makes its own
        // reader without that offset.
        const auto material = noise != nullptr ? fileReader (*noise, numChannels) : fileReader (*input, numChannels, learnFrom);
        const auto materialLength = noise != nullptr ? noise->lengthInSamples : learnTo - learnFrom;
        if (auto st = learnNoiseProfile (processor, materialLength, material, o.blockSize, warnings); ! st.ok())
            return st;
        for (const auto& w : warnings)
            err << "qv3: warning: " << w << std::endl;

        // The render starts from a fresh signal state, as after a host's transport restart;
        // the learned profile survives this.
        processor.prepareToPlay (sampleRate, o.blockSize);
    }

    processor.setDeltaMonitor (o.delta);

    // Integer formats clip; count how often, so the user hears about it.
    const bool clips = ! writer->isFloatingPoint();
    // Counts samples per channel, not frames: a stereo frame that is over on both sides adds 2.
    juce::int64 clipped = 0;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    {
        // The enclosing block destroys the bar before later messages reach err, so its line is
        // wiped first. This also holds when the render fails and returns from inside the block.
        ProgressBar bar (err, "rendering", showProgress && (double) length / sampleRate > progressMinimumSeconds);
        const auto st = renderStream (
            processor, length, fileReader (*input, numChannels),
            [&] (const juce::AudioBuffer<float>& buffer, int startSample, int n)
            {
                if (clips)
                    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                    {
                        const auto* x = buffer.getReadPointer (ch, startSample);
                        // Measured on the float values before the writer converts them. Exactly
                        // 1.0 or -1.0 is not counted, while 1.2 and -1.2 are.
                        for (int i = 0; i < n; ++i)
                            clipped += std::abs (x[i]) > 1.0f ? 1 : 0;
                    }
                return writer->writeFromAudioSampleBuffer (buffer, startSample, n);
            },
            o.blockSize, [&] (double f) { bar.update (f); });
        if (! st.ok())
            return st;
    }
    // Covers the streaming pass alone; learning happens before the clock starts, and closing the
    // writer happens after it stops.
    const double elapsed = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;

    // The writer finishes the file (headers, final frames) when it is destroyed.
    writer.reset();

    if (pendingState != nullptr)
    {
        // Taken from the processor that did the render, after loading, settings and learning have
        // all acted on it.
        const auto blob = saveState (processor);
        if (blob.isEmpty())
            return Status::failure (exitProcessingFailed, "the plug-in produced no state to save");
        // Goes to the temporary file, so a failure here ends the run before either output is
        // committed.
        if (! pendingState->getTemporaryFile().replaceWithData (blob.getData(), blob.getSize()))
            return Status::failure (exitOutput, "cannot write state output '" + pendingState->getTarget().getFullPathName() + "'");
    }

    if (auto st = pendingOutput.commit(); ! st.ok())
        return st;
    if (pendingState != nullptr)
        if (auto st = pendingState->commit(); ! st.ok())
            return st;

    // Clipping is reported as a warning and leaves the command successful.
    if (clipped > 0)
        err << "qv3: warning: " << clipped << " samples clipped at full scale; lower outputGain to avoid it" << std::endl;

    const double seconds = (double) length / sampleRate;
    out << "wrote " << outputFile.getFullPathName() << " (" << describeLayout (numChannels, sampleRate, length) << ", "
        << format.format->getFormatName() << " " << format.bitsPerSample << "-bit) in " << juce::String (elapsed, 2)
        << " s";
    // Guards the division and leaves the speed out for empty input. A 60 s file rendered in 2 s
    // prints 30x.
    if (elapsed > 0.0 && seconds > 0.0)
        out << ", " << juce::roundToInt (seconds / elapsed) << "x real time";
    out << std::endl;
    if (pendingState != nullptr)
        out << "wrote state " << pendingState->getTarget().getFullPathName() << std::endl;
    return Status::success();
}
} // namespace qv3cli
