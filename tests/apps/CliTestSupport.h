#pragma once

#include "audiofiles/OutputFiles.h"
#include "qv3/Cli.h"

#include <gtest/gtest.h>

#include <sstream>

#include <unistd.h>

// Runs qv3 in-process on files in a scratch folder.
namespace clitest
{
struct Run
{
    int exitCode = 0;
    std::string out, err;
};

inline Run runQv3 (const juce::StringArray& args)
{
    std::ostringstream out, err;
    Run r;
    r.exitCode = qv3cli::runCli (args, out, err, false);
    r.out = out.str();
    r.err = err.str();
    return r;
}

// A fresh folder per test, removed afterwards. CTest runs test processes side by side, and a
// name that is merely unused now can be picked by two of them (and removed under one by the
// other's tear-down): the process id keeps their folders apart.
class ScratchFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto prefix = "qv3-cli-test-" + juce::String ((int) ::getpid()) + "-";
        dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile (prefix, "", false);
        ASSERT_TRUE (dir.createDirectory().wasOk()) << dir.getFullPathName();
    }

    void TearDown() override { dir.deleteRecursively(); }

    juce::String path (const juce::String& name) const { return dir.getChildFile (name).getFullPathName(); }

    // Every entry of the folder, hidden ones included (a left-over temporary output is one).
    juce::StringArray fileNames() const
    {
        juce::StringArray names;
        for (const auto& f : dir.findChildFiles (juce::File::findFilesAndDirectories, false))
            names.add (f.getFileName());
        names.sort (false);
        return names;
    }

    juce::File dir;
};

inline void writeAudio (const juce::String& path, const juce::AudioBuffer<float>& audio, double sampleRate, int bits)
{
    const juce::File file (path);
    auto* format = qv3cli::audioFormats().findFormatForFileExtension (file.getFileExtension());
    ASSERT_NE (format, nullptr);
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    ASSERT_TRUE (stream->openedOk());
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
}

struct LoadedAudio
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
    int bitsPerSample = 0;
    bool isFloat = false;
    juce::String formatName;
};

inline LoadedAudio readAudio (const juce::String& path)
{
    LoadedAudio a;
    auto input = qv3cli::AudioInput::open (juce::File (path));
    if (input == nullptr)
        return a;
    auto* reader = &input->getReader();
    a.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&a.audio, 0, (int) reader->lengthInSamples, 0, true, true);
    a.sampleRate = reader->sampleRate;
    a.bitsPerSample = (int) reader->bitsPerSample;
    a.isFloat = reader->usesFloatingPointData;
    a.formatName = reader->getFormatName();
    return a;
}

inline juce::AudioBuffer<float> noiseBuffer (int channels, int samples, float rms, unsigned seed)
{
    juce::AudioBuffer<float> b (channels, samples);
    juce::Random rng ((juce::int64) seed);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            b.setSample (ch, i, rms * 1.7320508f * (2.0f * rng.nextFloat() - 1.0f)); // uniform with this RMS
    return b;
}
} // namespace clitest
