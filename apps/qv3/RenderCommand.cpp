/*
 * Cleans one audio file through the plug-in's processor and reports what happened. runRender
 * checks the settings, resolves the paths and calls renderFile, which fills a shared
 * FileRenderResult that runRender turns into messages and an exit status. renderFile does its
 * path, rate and range checks before the processor sees a sample, then prepares the processor,
 * lets it learn the noise if asked, and streams audio from a reading callback to a writing one.
 * Output goes to pending files committed only near the end, so a failed or interrupted render
 * returns before anything is committed.
 */
#include "qv3/RenderCommand.h"

#include "analysis/Measurements.h"
#include "audiofiles/OutputFiles.h"
#include "qv3/ProgressBar.h"
#include "render/ParameterSettings.h"
#include "render/Render.h"
#include "render/StateFile.h"

#include <cmath>

namespace qv3cli
{
namespace
{
// Files shorter than this render too fast for a progress bar to be worth drawing.
constexpr double progressMinimumSeconds = 5.0;

// Copies what reading a file found wrong into the result on every way out of a render, so a
// render that fails still tells what was wrong with its files.
class DamageReport
{
public:
    DamageReport (const AudioInput& in, juce::StringArray& out, const juce::String& prefix = {})
        : input (in), lines (out), linePrefix (prefix)
    {
    }

    // Runs while renderFile returns, so the lines are complete only once the caller has the status
    // back. They land behind lines already in the list, such as the one about NaN samples. A
    // repeated line is added once, compared with its prefix.
    ~DamageReport()
    {
        for (const auto& d : input.getDamage())
            lines.addIfNotAlreadyThere (linePrefix + d);
    }

private:
    // Read in the destructor, so the AudioInput has to outlive this object: declare the report
    // after the input it watches.
    const AudioInput& input;
    juce::StringArray& lines;
    // Kept by value, because renderFile builds the noise file's prefix as a temporary.
    const juce::String linePrefix;

    JUCE_DECLARE_NON_COPYABLE (DamageReport)
};

// Any channel count other than 1 reads as stereo, and sampleRate must not be zero. 2 channels,
// 48000 Hz and 120000 samples give "stereo, 48000 Hz, 2.50 s".
juce::String describeLayout (int numChannels, double sampleRate, juce::int64 numSamples)
{
    return juce::String (numChannels == 1 ? "mono" : "stereo") + ", " + juce::String (sampleRate, 0) + " Hz, "
           + juce::String ((double) numSamples / sampleRate, 2) + " s";
}
} // namespace

juce::StringArray FileRenderResult::allWarnings() const
{
    // Damage comes before the render's own warnings. formatNote is not among them; runRender
    // prints it separately as a note.
    auto all = inputDamage;
    all.addArray (noiseDamage);
    all.addArray (warnings);
    return all;
}

// Stops at the first setting that fails. Values are only parsed here, not set on the probe;
// renderFile applies them to the real processor later.
Status checkRenderSettings (const RenderOptions& o)
{
    // A throwaway processor knows the parameter layout; nothing is opened or written yet.
    ProcessorInstance probe;
    for (const auto& s : o.settings)
    {
        auto* parameter = probe->parameters.getParameter (s.id);
        if (parameter == nullptr)
            return applyParameterSettings (probe->parameters, { s }); // builds the message
        float value = 0.0f;
        const auto st = parseParameterValue (*parameter, s, value);
        if (! st.ok())
            return st;
    }

    // Each file learns its own noise: a profile from the state would be thrown away unheard.
    if (o.learnAuto && o.stateFile.isNotEmpty())
    {
        // Loading the state here also reports an unreadable one before any audio file is opened.
        const auto stateFile = resolvePath (o.stateFile);
        if (auto st = loadStateFile (*probe, stateFile); ! st.ok())
            return st;
        // The layout, rate and block size only serve to get the probe prepared; no audio passes
        // through it.
        prepareProcessor (*probe, 2, 48000.0, 512); // installs a restored profile
        if (probe->getLearningStatus().profileReady)
            return Status::failure (exitUsage, "--learn-auto learns each input's own noise, but the state file '"
                                                   + stateFile.getFullPathName()
                                                   + "' holds a learned noise profile: use one or the other (see 'qv3 help')");
    }
    return Status::success();
}

// result is filled step by step, so after a failure it holds whatever was known by then. Each
// return before the commits leaves the pending files uncommitted.
Status renderFile (const RenderOptions& o, const juce::File& inputFile, const juce::File& outputFile,
                   ProcessorSlot& slot, FileRenderResult& result, const ProgressCallback& progress,
                   const std::function<bool()>& stopRequested)
{
    std::unique_ptr<AudioInput> input;
    if (auto st = openAudioFile (inputFile, "input", input); ! st.ok())
        return st;

    // Declared right after the input opens, so that every later return reports its damage, and
    // destroyed before the input it refers to.
    const DamageReport inputDamage (*input, result.inputDamage);
    const auto& inputReader = input->getReader();
    const int numChannels = (int) inputReader.numChannels;
    const double sampleRate = inputReader.sampleRate;
    juce::int64 length = inputReader.lengthInSamples;
    // Set before any work because runRender's progress callback asks result for the duration while
    // the render is still running.
    result.numChannels = numChannels;
    result.sampleRate = sampleRate;
    result.length = length;

    // Collects every file this render reads, so that the output paths can be checked against all
    // of them.
    juce::Array<juce::File> inputs { inputFile };
    std::unique_ptr<AudioInput> noise;
    std::unique_ptr<DamageReport> noiseDamage;
    if (o.learnFile.isNotEmpty())
    {
        const auto noiseFile = resolvePath (o.learnFile);
        if (auto st = openAudioFile (noiseFile, "noise file", noise); ! st.ok())
            return st;
        noiseDamage = std::make_unique<DamageReport> (*noise, result.noiseDamage, "noise file '" + noiseFile.getFullPathName() + "': ");
        const double noiseRate = noise->getReader().sampleRate;
        // Rates may differ by up to half a hertz, which lets a rounded header value through:
        // 48000.3 against 48000 passes, 44100 against 48000 fails.
        if (std::abs (noiseRate - sampleRate) > 0.5)
            return Status::failure (exitInput, "noise file '" + noiseFile.getFullPathName() + "' is at "
                                                   + juce::String (noiseRate, 0) + " Hz but the input is at "
                                                   + juce::String (sampleRate, 0) + " Hz; the noise must be at the input's rate");
        inputs.add (noiseFile);
    }

    juce::int64 learnFrom = 0, learnTo = 0;
    if (o.learnsFromRange())
    {
        // The small tolerance accepts an end equal to the file's length despite rounding in the
        // division. At 48000 Hz a range of 0.5 to 2 s becomes samples 24000 up to, but not
        // including, 96000.
        const double seconds = (double) length / sampleRate;
        if (*o.learnEnd > seconds + 1.0e-9)
            return Status::failure (exitUsage, "--learn-range " + juce::String (*o.learnStart) + " " + juce::String (*o.learnEnd)
                                                   + " reaches past the end of the input (" + juce::String (seconds, 3) + " s)");
        learnFrom = (juce::int64) std::llround (*o.learnStart * sampleRate);
        learnTo = juce::jmin (length, (juce::int64) std::llround (*o.learnEnd * sampleRate));
        // A range shorter than a sample can round to the same position at both ends, which would
        // leave nothing to learn from.
        if (learnTo <= learnFrom)
            return Status::failure (exitUsage, "--learn-range selects no samples");
    }

    if (o.stateFile.isNotEmpty())
        inputs.add (resolvePath (o.stateFile));

    // Comes after the noise and state files have joined the list, and before anything is created
    // for the output.
    if (auto st = checkOutputPath (outputFile, inputs, "output"); ! st.ok())
        return st;

    std::unique_ptr<PendingFile> pendingState;
    if (o.saveStateFile.isNotEmpty())
    {
        const auto stateOut = resolvePath (o.saveStateFile);
        // The state output must also differ from the audio output, so that path joins the files it
        // is checked against.
        auto others = inputs;
        others.add (outputFile);
        if (auto st = checkOutputPath (stateOut, others, "state output"); ! st.ok())
            return st;
        pendingState = std::make_unique<PendingFile> (stateOut);
    }

    // Open the output before any work, so an unwritable path fails at once.
    const auto format = chooseOutputFormat (outputFile, inputReader, o.bitDepth);
    result.formatName = format.format->getFormatName();
    result.bitsPerSample = format.bitsPerSample;
    result.formatNote = format.note;
    // Declared before the writer, so on an early return the writer is destroyed first and has let
    // go of the file by the time the pending file is cleaned up.
    PendingFile pendingOutput (outputFile);
    std::unique_ptr<juce::AudioFormatWriter> writer;
    if (auto st = createWriter (pendingOutput, format, sampleRate, numChannels, writer); ! st.ok())
        return st;

    // The processor, set up as a host would: layout and rate first, then the saved state,
    // then the parameter values typed on the command line (which win over the state).
    auto& processor = slot.acquire();
    prepareProcessor (processor, numChannels, sampleRate, o.blockSize);

    if (o.stateFile.isNotEmpty())
        if (auto st = loadStateFile (processor, resolvePath (o.stateFile)); ! st.ok())
            return st;

    if (auto st = applyParameterSettings (processor.parameters, o.settings); ! st.ok())
        return st;

    // The measured stretches: the learn range, or the passages a file learned from.
    std::vector<juce::Range<juce::int64>> measured;
    // Stays empty when the noise comes from a separate file or nothing is learned; the before and
    // after measurement is then skipped.
    if (o.learnsFromRange())
        measured.push_back ({ learnFrom, learnTo });

    LearningMaterial quietPassages;
    if (o.learnAuto)
    {
        // Reads through the input once before the render. The passages are positions in the input,
        // which is what the measurement needs, while the audio they hold is gathered in a buffer
        // for learning.
        if (auto st = findLearningMaterial (length, sampleRate, numChannels, fileReader (*input, numChannels), quietPassages); ! st.ok())
            return st;
        result.learnedFrom = measured = quietPassages.passages;
    }

    if (noise != nullptr || o.learnsFromRange() || o.learnAuto)
    {
        // material and materialLength choose their source by the same conditions in the same
        // order; change both together, or the length will not match the reader. For a range, the
        // reader starts at learnFrom, so its length is learnTo - learnFrom.
        const auto material = noise != nullptr ? fileReader (*noise, numChannels)
                              : o.learnAuto    ? bufferReader (quietPassages.audio)
                                               : fileReader (*input, numChannels, learnFrom);
        const auto materialLength = noise != nullptr ? noise->getReader().lengthInSamples
                                    : o.learnAuto    ? (juce::int64) quietPassages.audio.getNumSamples()
                                                     : learnTo - learnFrom;
        if (auto st = learnNoiseProfile (processor, materialLength, material, o.blockSize, result.warnings); ! st.ok())
            return st;

        // The render starts from a fresh signal state, as after a host's transport restart;
        // the learned profile survives this.
        processor.prepareToPlay (sampleRate, o.blockSize);
    }

    processor.setDeltaMonitor (o.delta);

    // Counts values per channel: a stereo frame with NaN on both sides adds 2.
    juce::int64 nonFinite = 0;

    // The learn range or passages measured before and after: what the render took out of the noise.
    StretchPower noiseBefore (measured), noiseAfter (measured);
    const auto readInput = fileReader (*input, numChannels);
    const SampleReader measuredInput = [&] (juce::AudioBuffer<float>& dest, int destStart, juce::int64 position, int n)
    {
        // A read may deliver fewer samples than asked for, so only the first got samples are
        // examined and measured.
        const int got = readInput (dest, destStart, position, n);
        // A float file can hold NaN or infinity; the processor silences such samples, and
        // the user hears of it.
        for (int ch = 0; ch < dest.getNumChannels(); ++ch)
        {
            const auto* x = dest.getReadPointer (ch, destStart);
            for (int i = 0; i < got; ++i)
                nonFinite += std::isfinite (x[i]) ? 0 : 1;
        }
        if (! measured.empty())
            noiseBefore.add (dest, destStart, position, got);
        return got;
    };

    // Integer formats clip; count how often, so the user hears about it.
    const bool clips = ! writer->isFloatingPoint();
    juce::int64 clipped = 0, written = 0;
    bool stopped = false;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    // Starts as the length the header claims and is read back after renderStream, which may have
    // found less audio than that.
    juce::int64 rendered = length;
    const auto st = renderStream (
        processor, rendered, measuredInput,
        [&] (const juce::AudioBuffer<float>& buffer, int startSample, int n)
        {
            // Asked before the chunk is written. Returning false ends the stream, and the flag
            // tells this apart from a failed write, which also returns false.
            if (stopRequested && stopRequested())
            {
                stopped = true;
                return false;
            }
            if (clips)
                for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                {
                    const auto* x = buffer.getReadPointer (ch, startSample);
                    // Exactly full scale does not count: 1.0 adds nothing, while 1.2 and -1.5 add
                    // one each.
                    for (int i = 0; i < n; ++i)
                        clipped += std::abs (x[i]) > 1.0f ? 1 : 0;
                }
            // Must come before written advances, as it needs the position of the chunk's first
            // sample. The output is aligned with the input, so both measurements cover the same
            // stretches.
            if (! measured.empty())
                noiseAfter.add (buffer, startSample, written, n);
            written += n;
            return writer->writeFromAudioSampleBuffer (buffer, startSample, n);
        },
        o.blockSize, progress);
    // Checked before st, so that an interruption gets its own exit code instead of whatever status
    // the ended stream returned.
    if (stopped)
        return Status::failure (exitInterrupted, "interrupted before it was finished");
    // What the input turned out to hold, whether or not the render got to its end.
    result.length = rendered;
    // Only a completed stream is finished off; damage that turns up here still reaches the result
    // through the report's destructor.
    if (st.ok())
        input->finishReading();
    if (! st.ok())
        return st;
    // Milliseconds to seconds. The clock started just before renderStream, so opening, searching
    // for passages and learning are not included.
    result.renderSeconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    // Tracking starts from the profile there is (learned, or from the state), else from the signal.
    if (processor.parameters.getRawParameterValue (ParameterIDs::noiseTracking.getParamID())->load() > 0.5f)
        result.noiseEstimate = processor.getLearningStatus().profileReady ? "tracked from the profile" : "tracked from the signal";

    // The writer finishes the file (headers, final frames) when it is destroyed.
    writer.reset();

    if (pendingState != nullptr)
    {
        // Taken from the processor that did the render, so the typed settings and a newly learned
        // profile go into the saved state.
        const auto blob = saveState (processor);
        if (blob.isEmpty())
            return Status::failure (exitProcessingFailed, "the plug-in produced no state to save");
        if (! pendingState->getTemporaryFile().replaceWithData (blob.getData(), blob.getSize()))
            return Status::failure (exitOutput, "cannot write state output '" + pendingState->getTarget().getFullPathName() + "'");
    }

    // The audio goes first: if its commit fails, the state is not committed either.
    if (auto commitStatus = pendingOutput.commit(); ! commitStatus.ok())
        return commitStatus;
    if (pendingState != nullptr)
        if (auto commitStatus = pendingState->commit(); ! commitStatus.ok())
            return commitStatus;

    // Filed as damage rather than as a warning, so runRender ends with exitDamaged although the
    // output was written.
    if (nonFinite > 0)
        result.inputDamage.add (juce::String (nonFinite) + " samples are NaN or infinite; they were rendered as silence");
    if (clipped > 0)
        result.warnings.add (juce::String (clipped) + " samples clipped at full scale; lower outputGain to avoid it");
    if (! measured.empty())
        result.noiseAttenuationDb = powerRatioDb (noiseBefore.mean(), noiseAfter.mean());
    return Status::success();
}

Status runRender (const RenderOptions& o, std::ostream& out, std::ostream& err, bool showProgress)
{
    if (auto st = checkRenderSettings (o); ! st.ok())
        return st;

    const auto inputFile = resolvePath (o.inputs[0]);
    const auto outputFile = resolvePath (o.output);
    if (inputFile.isDirectory())
        return Status::failure (exitInput, "cannot read input '" + inputFile.getFullPathName()
                                               + "': it is a folder (--out-dir DIR renders every file in it)");
    // Comes after the settings check, so a bad setting fails even if the output exists. The input
    // is not opened, so its damage goes unreported.
    if (o.skipExisting && outputFile.existsAsFile())
    {
        out << "skipped " << outputFile.getFullPathName() << " (it exists)" << std::endl;
        return Status::success();
    }

    FileRenderResult result;
    ProcessorSlot slot;
    std::unique_ptr<ProgressBar> bar;
    const auto st = renderFile (o, inputFile, outputFile, slot, result, [&] (double fraction)
    {
        // Created on the first progress call, because the duration is known only after renderFile
        // has opened the input. A file of exactly 5 s gets no visible bar.
        if (bar == nullptr)
            bar = std::make_unique<ProgressBar> (err, "rendering", showProgress && result.durationSeconds() > progressMinimumSeconds);
        bar->update (fraction);
    });
    // Ends the bar before the messages below go to the same stream.
    bar.reset();

    // Notes and warnings are printed before the status is looked at, so a failed render shows them
    // too.
    if (result.formatNote.isNotEmpty())
        err << "qv3: note: " << result.formatNote << std::endl;
    for (const auto& d : result.inputDamage)
        err << "qv3: warning: " << inputFile.getFullPathName() << ": " << d << std::endl;
    for (const auto& w : result.noiseDamage)
        err << "qv3: warning: " << w << std::endl;
    for (const auto& w : result.warnings)
        err << "qv3: warning: " << w << std::endl;
    if (! st.ok())
        return st;

    if (o.learnAuto)
        out << "learned from " << describePassages (result.learnedFrom, result.sampleRate) << std::endl;
    const double seconds = result.durationSeconds();
    const double elapsed = result.renderSeconds;
    out << "wrote " << outputFile.getFullPathName() << " ("
        << describeLayout (result.numChannels, result.sampleRate, result.length) << ", " << result.formatName << " "
        << result.bitsPerSample << "-bit) in " << juce::String (elapsed, 2) << " s";
    // Guards the division and leaves the speed out for an empty file. 60 s rendered in 2.5 s
    // prints "24x real time".
    if (elapsed > 0.0 && seconds > 0.0)
        out << ", " << juce::roundToInt (seconds / elapsed) << "x real time";
    out << std::endl;
    if (o.saveStateFile.isNotEmpty())
        out << "wrote state " << resolvePath (o.saveStateFile).getFullPathName() << std::endl;
    if (result.isDamaged())
        return Status::failure (exitDamaged, "rendered, but damage was found in what was read (see the warnings above)");
    return Status::success();
}
} // namespace qv3cli
