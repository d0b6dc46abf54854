// qv3-picture: renders the QV-3 editor to a PNG without a display.
//
// Builds a processor and its editor, feeds generated audio through the processor while the
// editor's refresh runs at its real 33 ms pace (in audio time), optionally shows a given
// learning or delta state, and writes the editor as it would look on screen.

#include "editor/PluginEditor.h"
#include "plugin/PluginProcessor.h"

#include <cmath>
#include <iostream>
#include <random>

namespace
{
void usage()
{
    std::cerr <<
        "usage: qv3-picture --out FILE.png [options]\n"
        "  --rate HZ            sample rate (48000)\n"
        "  --seconds S          seconds of generated audio fed before the picture (2)\n"
        "  --param ID=VALUE     set a parameter to a plain value (repeatable), e.g. eq2Gain=6\n"
        "  --learning P         show a learning pass at progress P (0..1)\n"
        "  --ready              show a ready noise profile\n"
        "  --completed-ms T     with --ready: T ms after learning completed (flash and fade)\n"
        "  --delta              switch the delta monitor on\n"
        "  --dimmed             dim the bottom controls\n"
        "  --band N             open the panel of equaliser band N (1..4)\n"
        "  --clock MS           animation clock of the picture (123456)\n";
}

// Music-like test material: a harmonic tone with a slow tremolo over a steady noise floor.
class Generator
{
public:
    explicit Generator (double fs) : sampleRate (fs) {}

    float next()
    {
        // Time comes from the sample counter rather than from a running sum, so rounding errors do
        // not build up over a long run.
        const double t = (double) n++ / sampleRate;
        double tone = 0.0;
        // Harmonics run from 196 to 2352 Hz, below half of even the lowest accepted rate (8000
        // Hz). Their weights fall from 1 / 1.6 to about 1 / 87.
        for (int h = 1; h <= 12; ++h)
            tone += std::sin (juce::MathConstants<double>::twoPi * 196.0 * h * t) / (h * h * 0.6 + 1.0);
        // Swings between 0.1 and 1.0, so the tone never vanishes entirely.
        const double tremolo = 0.55 + 0.45 * std::sin (juce::MathConstants<double>::twoPi * 0.7 * t);
        return (float) (0.18 * tone * tremolo) + noise (rng);
    }

private:
    double sampleRate;
    juce::int64 n = 0;
    // The fixed seed repeats the same noise on each run, which keeps pictures made with the same
    // options comparable.
    std::mt19937 rng { 17 };
    std::normal_distribution<float> noise { 0.0f, 0.01f };
};

// Splits at the first "=", so "eq2Gain=6" gives the ID eq2Gain and the value 6. Without an "=" the
// whole text becomes the ID and could still name a parameter, hence the separate test for the
// sign. Text that is no number reads as 0.
bool setParameter (BrevaneAudioProcessor& p, const juce::String& assignment)
{
    const auto id = assignment.upToFirstOccurrenceOf ("=", false, false).trim();
    auto* param = p.parameters.getParameter (id);
    if (param == nullptr || ! assignment.contains ("="))
    {
        std::cerr << "qv3-picture: unknown parameter or missing value: " << assignment << "\n";
        return false;
    }
    const float plain = assignment.fromFirstOccurrenceOf ("=", false, false).getFloatValue();
    // The host-facing setter takes a normalised 0..1 value, so the plain one goes through the
    // parameter's own range first.
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
    return true;
}
} // namespace

int main (int argc, char* argv[])
{
    // Declared first so that it is destroyed last: the editor and its components need JUCE's GUI
    // state for their whole lives.
    const juce::ScopedJuceInitialiser_GUI gui;

    juce::File outFile;
    double rate = 48000.0, seconds = 2.0;
    // Negative means the option was not given, since 0 is a valid progress. completedMs uses -1 in
    // the same way.
    float learningProgress = -1.0f;
    bool ready = false, delta = false, dimmed = false;
    int band = 0, completedMs = -1;
    juce::uint32 clock = 123456;
    juce::StringArray assignments;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        // Advances the loop's own index, so the value taken is not parsed again as an option. A
        // missing value ends the program with code 2, as other usage errors do.
        auto value = [&]() -> juce::String {
            if (i + 1 >= argc)
            {
                std::cerr << "qv3-picture: " << arg << " needs a value\n";
                std::exit (2);
            }
            return argv[++i];
        };
        if (arg == "--out") outFile = juce::File::getCurrentWorkingDirectory().getChildFile (value());
        else if (arg == "--rate") rate = value().getDoubleValue();
        else if (arg == "--seconds") seconds = value().getDoubleValue();
        else if (arg == "--param") assignments.add (value());
        else if (arg == "--learning") learningProgress = juce::jlimit (0.0f, 1.0f, value().getFloatValue());
        else if (arg == "--ready") ready = true;
        else if (arg == "--completed-ms") completedMs = value().getIntValue();
        else if (arg == "--delta") delta = true;
        else if (arg == "--dimmed") dimmed = true;
        else if (arg == "--band") band = value().getIntValue();
        else if (arg == "--clock") clock = (juce::uint32) value().getLargeIntValue();
        else
        {
            usage();
            return 2;
        }
    }
    // An empty file means --out was missing. Zero seconds is allowed and feeds no audio at all.
    if (outFile == juce::File() || rate < 8000.0 || rate > 768000.0 || seconds < 0.0)
    {
        usage();
        return 2;
    }

    BrevaneAudioProcessor processor;
    // Parameters are set before the processor is prepared and the editor created, so both start
    // from the requested values.
    for (const auto& a : assignments)
        if (! setParameter (processor, a))
            return 2;

    constexpr int blockSize = 512;
    processor.setPlayConfigDetails (2, 2, rate, blockSize);
    processor.prepareToPlay (rate, blockSize);

    // The pointer owns the editor and is declared after the processor, so the editor is destroyed
    // first. The cast below only borrows it.
    std::unique_ptr<juce::AudioProcessorEditor> created (processor.createEditor());
    auto* editor = dynamic_cast<BrevaneAudioProcessorEditor*> (created.get());
    if (editor == nullptr)
    {
        std::cerr << "qv3-picture: the processor did not create its editor\n";
        return 1;
    }
    editor->stopTimer(); // ticks are driven below, in audio time
    // The clocks read the local variable by reference, so the animation depends on --clock instead
    // of real time, and the later shift of the variable reaches the controls.
    editor->learnButton.millisecondClock = [&clock] { return clock; };
    editor->noiseKnob.millisecondClock = editor->resonanceKnob.millisecondClock = [&clock] { return clock; };

    if (delta)
    {
        editor->deltaButton.isOn = true; // as a press on it would
        editor->setDeltaMonitor (true);
    }

    // Feed audio and tick every 33 ms of audio time, as a host playing a track would.
    Generator generator (rate);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    const auto totalSamples = (juce::int64) (seconds * rate);
    // At 48 kHz and 33 ms this is 1584 samples.
    const auto samplesPerTick = (juce::int64) (rate * BrevaneAudioProcessorEditor::refreshIntervalMs / 1000.0);
    juce::int64 nextTick = samplesPerTick;
    // Whole blocks only: 2 s at 48 kHz is 96000 samples, which takes 188 blocks, or 96256 samples.
    for (juce::int64 done = 0; done < totalSamples; done += blockSize)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const float s = generator.next();
            buffer.setSample (0, i, s);
            buffer.setSample (1, i, s);
        }
        processor.processBlock (buffer, midi);
        // A tick waits for the end of the block that reaches it. At 48 kHz the first, due at 1584,
        // runs after 2048 samples, and the second, due at 3168, after 3584.
        if (done + blockSize >= nextTick)
        {
            editor->timerCallback();
            nextTick += samplesPerTick;
        }
    }

    // States are shown to the editor after the audio, without running a pass, so that they
    // cannot change the picture's spectra.
    BrevaneAudioProcessor::LearningStatus shown = processor.getLearningStatus();
    editor->learningStatus = [&shown] { return shown; };
    auto showFlags = [&] (bool learning, bool profile, float progress) {
        shown.learning = learning;
        shown.profileReady = profile;
        shown.progress = progress;
    };
    // Takes precedence over --ready, which then only marks a profile as already present while the
    // pass runs.
    if (learningProgress >= 0.0f)
    {
        showFlags (true, ready, learningProgress);
        editor->timerCallback();
    }
    else if (ready)
    {
        // Stages the end of a pass at an earlier clock time. The two paints go to a scratch image
        // that is thrown away; they matter only for the change the button sees between them.
        if (completedMs >= 0)
        {
            showFlags (true, false, 1.0f);
            editor->timerCallback();
            juce::Image scratch (juce::Image::ARGB, 84, 36, true);
            juce::Graphics g (scratch);
            // With the clock at 123456 and T = 200, both paints happen at 123256 and the final
            // picture at 123456, 200 ms later. Unsigned wraparound cancels out when T exceeds the
            // clock.
            clock -= (juce::uint32) completedMs;
            editor->learnButton.paintEntireComponent (g, false); // sees the pass still running
            showFlags (false, true, 1.0f);
            editor->learnButton.paintEntireComponent (g, false); // sees it complete
            clock += (juce::uint32) completedMs;
        }
        showFlags (false, true, 1.0f);
        editor->timerCallback();
    }

    // Bands count from 1 on the command line and from 0 in the curve. The default 0, like other
    // values out of range, selects none.
    if (band >= 1 && band <= 4)
        editor->eqCurve.setSelectedBand (band - 1);
    if (dimmed)
        editor->setControlsDimmed (true);

    // Draws the component straight into an image, so no window is needed. At scale 1 the picture
    // has the editor's own size in pixels.
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    // JUCE's file stream appends to an existing file, so an old picture has to go first or the new
    // PNG would land behind its bytes.
    outFile.deleteFile();
    juce::FileOutputStream stream (outFile);
    juce::PNGImageFormat png;
    // The open check comes first, so nothing is encoded into a stream that failed to open.
    // Failures from here return 1, unlike the 2 of a usage error.
    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
    {
        std::cerr << "qv3-picture: cannot write " << outFile.getFullPathName() << "\n";
        return 1;
    }
    std::cout << outFile.getFullPathName() << " (" << image.getWidth() << " x " << image.getHeight() << ")\n";
    return 0;
}
