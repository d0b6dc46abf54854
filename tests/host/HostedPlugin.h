#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

// Loads the built VST3 bundle through JUCE's VST3 hosting, as a host would.
namespace hostedplugin
{
inline juce::PluginDescription describe()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, QV3_VST3_PATH);
    if (types.isEmpty())
    {
        ADD_FAILURE() << "no plug-in found in " << QV3_VST3_PATH;
        return {};
    }
    return *types[0];
}

inline std::unique_ptr<juce::AudioPluginInstance> create (double sampleRate, int blockSize)
{
    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());
    juce::String error;
    auto instance = formats.createPluginInstance (describe(), sampleRate, blockSize, error);
    if (instance == nullptr)
        ADD_FAILURE() << "could not instantiate: " << error;
    return instance;
}

// Latency and parameter notifications reach the host asynchronously.
inline void pumpMessages (int milliseconds = 200)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
} // namespace hostedplugin
