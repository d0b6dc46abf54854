/*
 * Restores arbitrary bytes into one processor, then feeds that processor's own save to a second
 * one. Each must produce finite audio, and the first failed check returns its message. An unclean
 * second restore is recognised only by a logged line, so the counting logger has to be current by
 * then.
 */
#include "support/StateFuzzTarget.h"

#include "plugin/PluginProcessor.h"

#include <cmath>
#include <limits>
#include <random>

namespace statefuzz
{
namespace
{
// Counts lines instead of printing them (a fuzzer restores millions of broken states).
struct CountingLogger : juce::Logger
{
    int lines = 0;
    void logMessage (const juce::String&) override { ++lines; }
};

bool processIsFinite (BrevaneAudioProcessor& p)
{
    constexpr int blockSize = 1024;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    // The fixed seed gives every call the same audio, so a result depends on the restored bytes
    // and not on the noise.
    std::minstd_rand rng (7);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);

    // Enough blocks for several frames to pass every stage and reach the output.
    for (int b = 0; b < 6; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, dist (rng));
        p.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                if (! std::isfinite (buffer.getSample (ch, i)))
                    return false;
    }
    return true;
}
} // namespace

std::string restoreAndRun (const std::uint8_t* data, std::size_t size)
{
    CountingLogger logger;
    auto* previousLogger = juce::Logger::getCurrentLogger();
    juce::Logger::setCurrentLogger (&logger);
    // Puts the old logger back on every return path. Declared after logger and before the
    // processors, it is destroyed after them, while logger still exists.
    struct Restore
    {
        juce::Logger* previous;
        ~Restore() { juce::Logger::setCurrentLogger (previous); }
    } restoreLogger { previousLogger };

    BrevaneAudioProcessor p;
    p.prepareToPlay (48000.0, 1024);
    p.setStateInformation (data, (int) std::min (size, (std::size_t) std::numeric_limits<int>::max()));

    if (! processIsFinite (p))
        return "non-finite output after restoring the input";

    // Whatever was restored, the instance's own save must restore cleanly.
    juce::MemoryBlock own;
    p.getStateInformation (own);
    // Lines logged for the broken input are expected; from here only the second instance counts.
    logger.lines = 0;
    BrevaneAudioProcessor q;
    // A different rate from the first instance, so the save must also restore cleanly across a
    // rate change.
    q.prepareToPlay (44100.0, 1024);
    q.setStateInformation (own.getData(), (int) own.getSize());
    if (logger.lines != 0)
        return "the instance's own save did not restore cleanly";
    if (! processIsFinite (q))
        return "non-finite output after restoring the instance's own save";
    return {};
}
} // namespace statefuzz
