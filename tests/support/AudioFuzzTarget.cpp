#include "support/AudioFuzzTarget.h"

#include "audiofiles/AudioInput.h"

#include <cmath>

namespace audiofuzz
{
namespace
{
// What one input may cost the fuzzer: enough for any seed, little enough for thousands of
// runs a second. A FLAC frame of silence takes a few bytes, so a small file can really hold
// minutes of audio.
constexpr juce::int64 maxSamplesRead = 1 << 20;

// Integer samples always convert to finite numbers; a float file may hold anything (qv3
// counts and silences such samples before the processor sees them).
std::string check (const juce::AudioFormatReader& reader, const juce::AudioBuffer<float>& buffer, int n)
{
    if (reader.usesFloatingPointData)
        return {};
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < n; ++i)
            if (! std::isfinite (buffer.getSample (ch, i)))
                return "a non-finite sample was read";
    return {};
}

std::string readAll (qv3cli::AudioInput& input, std::size_t size)
{
    auto& reader = input.getReader();
    if (reader.numChannels < 1 || reader.numChannels > 2 || reader.sampleRate <= 0.0)
        return {}; // qv3 refuses such files before reading them

    const auto end = input.getEndOfAudio();
    if (input.getClaimedLength() < end)
        return "more audio than the header claims";
    const bool uncompressed = reader.getFormatName() != "FLAC file";
    if (uncompressed && end > (juce::int64) size)
        return "a WAV or AIFF file of " + std::to_string (size) + " bytes claims " + std::to_string (end) + " samples";

    juce::AudioBuffer<float> buffer ((int) reader.numChannels, 4096);
    const auto limit = juce::jmin (maxSamplesRead, reader.lengthInSamples);
    for (juce::int64 pos = 0; pos < limit;)
    {
        const int n = (int) juce::jmin ((juce::int64) buffer.getNumSamples(), limit - pos);
        buffer.clear();
        reader.read (&buffer, 0, n, pos, true, true);
        const int got = input.available (pos, n);
        if (got < 0 || got > n)
            return "available() out of range";
        if (auto problem = check (reader, buffer, n); ! problem.empty())
            return problem;
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = got; i < n; ++i)
                if (buffer.getSample (ch, i) != 0.0f)
                    return "audio after the end of the audio";
        if (got < n)
            break;
        pos += n;
    }

    // A second look from the middle, as a learning pass reads its range before the render.
    const auto middle = juce::jmin (limit, input.getEndOfAudio()) / 2;
    reader.read (&buffer, 0, 1000, middle, true, true);
    if (auto problem = check (reader, buffer, 1000); ! problem.empty())
        return problem;
    reader.read (&buffer, 0, 1000, 0, true, true);

    if (limit == reader.lengthInSamples)
        input.finishReading();
    return {};
}
} // namespace

std::string openAndRead (const std::uint8_t* data, std::size_t size)
{
    static juce::AudioFormatManager formats;
    static const bool registered = [] { formats.registerBasicFormats(); return true; }();
    juce::ignoreUnused (registered);

    for (auto* format : formats)
    {
        auto stream = std::make_unique<juce::MemoryInputStream> (data, size, false);
        auto input = qv3cli::AudioInput::open (std::move (stream), *format);
        if (input == nullptr)
            continue;
        if (auto problem = readAll (*input, size); ! problem.empty())
            return format->getFormatName().toStdString() + ": " + problem;
    }
    return {};
}
} // namespace audiofuzz
