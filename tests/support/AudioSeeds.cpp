/*
 * Synthesises a short signal and encodes it in memory once per format, bit depth and channel
 * count. make walks a table of kinds and hands each combination to encode, which returns a
 * finished file's bytes, or an empty block when no writer could be made; make leaves such
 * combinations out. The random generator starts from a fixed number, so repeated runs encode the
 * same samples.
 */
#include "support/AudioSeeds.h"

#include <cmath>

namespace audioseeds
{
juce::MemoryBlock encode (const juce::String& extension, int bitsPerSample, int numChannels, int numSamples,
                          double sampleRate)
{
    juce::AudioBuffer<float> audio (numChannels, numSamples);
    juce::Random rng (1234);
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            audio.setSample (ch, i, 0.3f * std::sin (0.05f * (float) i * (float) (ch + 1)) + 0.01f * (rng.nextFloat() - 0.5f));

    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    // An extension that is neither .flac nor .aiff, even a misspelt one, ends up as WAV.
    juce::AudioFormat* format = extension == ".flac" ? static_cast<juce::AudioFormat*> (&flac)
                                : extension == ".aiff" ? static_cast<juce::AudioFormat*> (&aiff)
                                                       : static_cast<juce::AudioFormat*> (&wav);
    juce::MemoryBlock bytes;
    auto* stream = new juce::MemoryOutputStream (bytes, false);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream, sampleRate, (unsigned) numChannels, bitsPerSample, {}, 0));
    if (writer == nullptr)
    {
        // The writer owns the stream once it exists; when creation fails, the stream is still ours
        // to delete.
        delete stream;
        return {};
    }
    writer->writeFromAudioSampleBuffer (audio, 0, numSamples);
    writer.reset(); // finishes the header
    return bytes;
}

std::vector<Seed> make()
{
    struct Kind
    {
        const char* extension;
        std::vector<int> depths;
    };
    const Kind kinds[] = { { ".wav", { 8, 16, 24, 32 } }, { ".aiff", { 8, 16, 24 } }, { ".flac", { 16, 24 } } };

    std::vector<Seed> seeds;
    for (const auto& kind : kinds)
        for (int bits : kind.depths)
            for (int channels : { 1, 2 })
            {
                const auto name = juce::String (kind.extension).substring (1) + "-" + juce::String (bits) + "-"
                                  + (channels == 1 ? "mono" : "stereo") + kind.extension;
                // 2500 samples at the default 48 kHz last about 52 ms.
                auto bytes = encode (kind.extension, bits, channels, 2500);
                if (bytes.getSize() > 0)
                    seeds.push_back ({ name.toStdString(), std::move (bytes) });
            }
    return seeds;
}
} // namespace audioseeds
