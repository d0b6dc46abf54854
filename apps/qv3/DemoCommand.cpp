/*
 * Generates noisy demo material, cleans it with the plug-in's processor, measures the result, and
 * writes two WAV files and a picture. runDemo handles folders, files and the printed summary,
 * while renderDemo does the processing and fills in the figures without touching the disk itself.
 * The noise profile is learned from the material's own lead-in. demoNoiseMeasureRange gives both
 * functions the same stretch of samples, so the range that is printed is the one that was
 * measured.
 */
#include "qv3/DemoCommand.h"

#include "analysis/Measurements.h"
#include "audiofiles/OutputFiles.h"
#include "pictures/SpectrogramPicture.h"
#include "render/ParameterSettings.h"
#include "render/Render.h"

#include <ctime>

namespace qv3cli
{
namespace
{
constexpr int demoBlockSize = 512;

// The demo's settings, applied exactly like '--set' on the command line.
const std::vector<ParameterSetting>& demoSettings()
{
    namespace id = ParameterIDs;
    // Built once, on the first call, and shared afterwards. The summary in runDemo spells out
    // these values as fixed text (amounts 1 and 0.7, 300 to 5000 Hz, 100 Hz), so a change here
    // needs the same change there.
    static const std::vector<ParameterSetting> settings {
        { id::nrEnabled.getParamID(), "1" },   { id::tarvishAmount.getParamID(), "1" },
        { id::resoEnabled.getParamID(), "1" }, { id::resoAmount.getParamID(), "0.7" },
        { id::resoLowFreq.getParamID(), "300" }, { id::resoHighFreq.getParamID(), "5000" },
        { id::eq1En.getParamID(), "1" },       { id::eq1Type.getParamID(), "0" },
        { id::eq1Freq.getParamID(), "100" },
    };
    return settings;
}

juce::String dbText (double db, int decimals = 1) { return juce::String (db, decimals) + " dB"; }
} // namespace

juce::Range<int> demoNoiseMeasureRange (const DemoMaterial& m)
{
    // Starts at sample number sampleRate, which is one second in, and ends with the lead-in. At
    // 48000 Hz, a lead-in of 144000 samples would give 48000 to 144000, two seconds. The lead-in
    // has to be longer than one second for anything to remain.
    return { (int) m.sampleRate, m.leadInSamples };
}

Status renderDemo (const DemoMaterial& m, juce::AudioBuffer<float>& after, DemoFigures& figures)
{
    BrevaneAudioProcessor processor;
    const int channels = m.mix.getNumChannels();
    prepareProcessor (processor, channels, m.sampleRate, demoBlockSize);
    if (auto st = applyParameterSettings (processor.parameters, demoSettings()); ! st.ok())
        return st;

    juce::StringArray warnings;
    // Learning runs after the settings are applied and is given the length of the lead-in, so the
    // voice that follows is not meant to enter the profile.
    if (auto st = learnNoiseProfile (processor, m.leadInSamples, bufferReader (m.mix), demoBlockSize, warnings); ! st.ok())
        return st;
    // Prepared a second time, so that the timed render starts from a newly prepared processor and
    // not straight from the learning pass.
    processor.prepareToPlay (m.sampleRate, demoBlockSize);

    // CPU time of this thread, so that other work on a busy machine does not count; the
    // wall clock is reported next to it.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto cpuStart = std::clock();
    after = renderBuffer (processor, m.mix, demoBlockSize);
    figures.renderSeconds = (double) (std::clock() - cpuStart) / CLOCKS_PER_SEC;
    figures.wallSeconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    const double seconds = m.mix.getNumSamples() / m.sampleRate;
    // Seconds of audio per second of CPU time: 10 s rendered in 0.05 s gives 200. If the clock did
    // not advance, the factor is 0 instead of a division by zero.
    figures.realTimeFactor = figures.renderSeconds > 0.0 ? seconds / figures.renderSeconds : 0.0;

    const auto noiseRange = demoNoiseMeasureRange (m);
    // Before and after are measured over the same samples, and both SNR figures below use this
    // noise range too, which makes them comparable.
    figures.noiseAttenuationDb = powerRatioDb (meanPower (m.mix, noiseRange), meanPower (after, noiseRange));
    figures.snrBeforeDb = passageSnrDb (m.mix, m.voicedRegions, noiseRange);
    figures.snrAfterDb = passageSnrDb (after, m.voicedRegions, noiseRange);
    return Status::success();
}

Status runDemo (const DemoOptions& options, std::ostream& out, std::ostream& err, bool)
{
    const auto dir = resolvePath (options.outDir);
    // Checked ahead of createDirectory so that the message can say what is in the way. A folder
    // that already exists is fine and is used again.
    if (dir.existsAsFile())
        return Status::failure (exitOutput, "cannot write into '" + dir.getFullPathName() + "': it is a file");
    if (auto r = dir.createDirectory(); r.failed())
        return Status::failure (exitOutput, "cannot create '" + dir.getFullPathName() + "': " + r.getErrorMessage());

    const DemoSettings settings;
    const auto material = generateDemoMaterial (settings);

    juce::AudioBuffer<float> after;
    DemoFigures f;
    // Rendering comes before the first write, so if it fails, no output file has been touched.
    if (auto st = renderDemo (material, after, f); ! st.ok())
        return st;

    const auto beforeFile = dir.getChildFile ("before.wav");
    const auto afterFile = dir.getChildFile ("after.wav");
    const auto pictureFile = dir.getChildFile ("spectrogram.png");
    if (auto st = writeWavFile (beforeFile, material.mix, material.sampleRate, 24); ! st.ok())
        return st;
    if (auto st = writeWavFile (afterFile, after, material.sampleRate, 24); ! st.ok())
        return st;

    const auto picture = drawSpectrogramComparison (material.mix, after, material.sampleRate,
                                                    "QV-3 demo: before (top) and after (bottom)");
    {
        // The picture is drawn into a temporary file, and commit() is reached only once writePng
        // has succeeded. The block ends the life of pending before the summary is printed.
        PendingFile pending (pictureFile);
        if (! writePng (picture, pending.getTemporaryFile()))
            return Status::failure (exitOutput, "cannot write '" + pictureFile.getFullPathName() + "'");
        if (auto st = pending.commit(); ! st.ok())
            return st;
    }

    const double seconds = material.mix.getNumSamples() / material.sampleRate;
    const auto noiseRange = demoNoiseMeasureRange (material);
    // The summary comes last, after all three files are written, so its "wrote" lines are printed
    // only on success. The improvement is the difference of the two SNR figures: 5.0 dB before and
    // 17.5 dB after would give 12.5 dB.
    out << "QV-3 demo\n"
        << "  material   " << juce::String (seconds, 1) << " s stereo at " << juce::String (material.sampleRate / 1000.0, 1)
        << " kHz: a speech-like voice with a resonance at " << juce::String (settings.resonanceHz, 0) << " Hz,\n"
        << "             " << juce::String (settings.humHz, 0) << " Hz mains hum with harmonics ("
        << juce::String (settings.humDb, 0) << " dBFS), hiss (" << juce::String (settings.hissRmsDb, 0)
        << " dBFS RMS), a " << juce::String (settings.leadInSeconds, 1) << " s noise-only lead-in\n"
        << "  learned    the noise profile from the lead-in (0 to " << juce::String (settings.leadInSeconds, 1)
        << " s, looped) in one learning pass\n"
        << "  rendered   noise reduction (amount 1), resonance suppression (amount 0.7, 300 to 5000 Hz),\n"
        << "             EQ band 1 as a 100 Hz high-pass\n"
        << "  noise attenuation  " << dbText (f.noiseAttenuationDb) << " (noise-only lead-in, "
        << juce::String (noiseRange.getStart() / material.sampleRate, 0) << " to "
        << juce::String (noiseRange.getEnd() / material.sampleRate, 0) << " s)\n"
        << "  SNR                " << dbText (f.snrBeforeDb) << " -> " << dbText (f.snrAfterDb) << " (improvement "
        << dbText (f.snrAfterDb - f.snrBeforeDb) << "; voiced passages against the noise-only lead-in)\n"
        << "  real-time factor   " << juce::roundToInt (f.realTimeFactor) << "x (rendered " << juce::String (seconds, 1)
        << " s of stereo in " << juce::String (f.renderSeconds, 3) << " s of CPU time, "
        << juce::String (f.wallSeconds, 3) << " s by the clock)\n"
        << "wrote " << beforeFile.getFullPathName() << "\n"
        << "      " << afterFile.getFullPathName() << "\n"
        << "      " << pictureFile.getFullPathName() << std::endl;
    juce::ignoreUnused (err);
    return Status::success();
}
} // namespace qv3cli
