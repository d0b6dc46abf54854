#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

// Every part of the plug-in addresses its parameters through these identifiers: creation,
// lookup, listener registration, the saved state and the editor's controls.
namespace ParameterIDs
{
inline const juce::ParameterID tarvishAmount { "tarvishAmount", 1 };
inline const juce::ParameterID outputGain { "outputGain", 1 };
inline const juce::ParameterID isLearning { "isLearning", 1 };
inline const juce::ParameterID nrEnabled { "nrEnabled", 1 };
inline const juce::ParameterID eq1En { "eq1En", 1 };
inline const juce::ParameterID eq1Type { "eq1Type", 1 };
inline const juce::ParameterID eq1Freq { "eq1Freq", 1 };
inline const juce::ParameterID eq1Gain { "eq1Gain", 1 };
inline const juce::ParameterID eq1Q { "eq1Q", 1 };
inline const juce::ParameterID eq2En { "eq2En", 1 };
inline const juce::ParameterID eq2Freq { "eq2Freq", 1 };
inline const juce::ParameterID eq2Gain { "eq2Gain", 1 };
inline const juce::ParameterID eq2Q { "eq2Q", 1 };
inline const juce::ParameterID eq3En { "eq3En", 1 };
inline const juce::ParameterID eq3Freq { "eq3Freq", 1 };
inline const juce::ParameterID eq3Gain { "eq3Gain", 1 };
inline const juce::ParameterID eq3Q { "eq3Q", 1 };
inline const juce::ParameterID eq4En { "eq4En", 1 };
inline const juce::ParameterID eq4Type { "eq4Type", 1 };
inline const juce::ParameterID eq4Freq { "eq4Freq", 1 };
inline const juce::ParameterID eq4Gain { "eq4Gain", 1 };
inline const juce::ParameterID eq4Q { "eq4Q", 1 };
inline const juce::ParameterID resoEnabled { "resoEnabled", 1 };
inline const juce::ParameterID resoAmount { "resoAmount", 1 };
inline const juce::ParameterID resoLowFreq { "resoLowFreq", 1 };
inline const juce::ParameterID resoHighFreq { "resoHighFreq", 1 };

constexpr int count = 26;

// Layout order, which is also the order the host sees.
const std::array<const juce::ParameterID*, count>& all();
} // namespace ParameterIDs

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// Raw (unnormalised) parameter values for the audio thread: plain atomic loads, no tree
// lookups, no locks. A lookup that found nothing leaves its pointer null.
struct ParameterCache
{
    std::atomic<float>* tarvishAmount = nullptr;
    std::atomic<float>* outputGain = nullptr;
    std::atomic<float>* isLearning = nullptr;
    std::atomic<float>* nrEnabled = nullptr;
    std::atomic<float>* eq1En = nullptr;
    std::atomic<float>* eq1Type = nullptr;
    std::atomic<float>* eq1Freq = nullptr;
    std::atomic<float>* eq1Gain = nullptr;
    std::atomic<float>* eq1Q = nullptr;
    std::atomic<float>* eq2En = nullptr;
    std::atomic<float>* eq2Freq = nullptr;
    std::atomic<float>* eq2Gain = nullptr;
    std::atomic<float>* eq2Q = nullptr;
    std::atomic<float>* eq3En = nullptr;
    std::atomic<float>* eq3Freq = nullptr;
    std::atomic<float>* eq3Gain = nullptr;
    std::atomic<float>* eq3Q = nullptr;
    std::atomic<float>* eq4En = nullptr;
    std::atomic<float>* eq4Type = nullptr;
    std::atomic<float>* eq4Freq = nullptr;
    std::atomic<float>* eq4Gain = nullptr;
    std::atomic<float>* eq4Q = nullptr;
    std::atomic<float>* resoEnabled = nullptr;
    std::atomic<float>* resoAmount = nullptr;
    std::atomic<float>* resoLowFreq = nullptr;
    std::atomic<float>* resoHighFreq = nullptr;

    void fill (juce::AudioProcessorValueTreeState& tree);

    // The value behind a pointer, or the fallback when the parameter is absent.
    static float load (const std::atomic<float>* p, float fallback) noexcept
    {
        return p != nullptr ? p->load (std::memory_order_relaxed) : fallback;
    }

    // Booleans count as on strictly above one half.
    static bool isOn (const std::atomic<float>* p) noexcept { return load (p, 0.0f) > 0.5f; }
};
