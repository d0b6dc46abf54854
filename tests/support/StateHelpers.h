#pragma once

#include "plugin/PluginProcessor.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Building, reading and tampering with saved states in tests.
namespace teststate
{
// Collects every line the plug-in logs while it is alive (installed as the current logger).
class LogCapture : public juce::Logger
{
public:
    LogCapture() { juce::Logger::setCurrentLogger (this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger (nullptr); }

    std::vector<juce::String> lines() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return captured;
    }

    void clear()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        captured.clear();
    }

protected:
    void logMessage (const juce::String& message) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        captured.push_back (message);
    }

private:
    mutable std::mutex mutex;
    std::vector<juce::String> captured;
};

juce::MemoryBlock save (BrevaneAudioProcessor& p);
void restore (BrevaneAudioProcessor& p, const juce::MemoryBlock& state);

std::unique_ptr<juce::XmlElement> parse (const juce::MemoryBlock& state);
juce::MemoryBlock pack (const juce::XmlElement& xml);

// A copy of a state with its XML changed by edit.
juce::MemoryBlock edited (const juce::MemoryBlock& state, const std::function<void (juce::XmlElement&)>& edit);

// Plain values of all 27 parameters, in layout order.
std::vector<float> parameterValues (BrevaneAudioProcessor& p);

// A recognisable profile: every value depends on the bin and the seed, all finite and >= 0.
std::vector<float> makeProfile (float seed);

// The element createProfileXml would write for these values.
std::unique_ptr<juce::XmlElement> profileElement (const char* name, const std::vector<float>& values, bool ready);

// Gives both engines the profiles through a restore of their elements (the way a host restore does).
void giveProfiles (BrevaneAudioProcessor& p, const std::vector<float>& left, const std::vector<float>& right, bool ready = true);

// The decoded "profile" attribute of a saved state's element, with its "ready" flag.
struct SavedProfile
{
    std::vector<float> values;
    bool ready = false;
    juce::String text;
};
SavedProfile savedProfile (const juce::MemoryBlock& state, const char* elementName);
} // namespace teststate
