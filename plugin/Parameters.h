#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <optional>
#include <vector>

// The plug-in's parameters, in the order the host sees them. The enumerator names the row of
// the table below; the identifier strings live only in that table.
enum class Param : int
{
    tarvishAmount, outputGain, isLearning, nrEnabled,
    eq1En, eq1Type, eq1Freq, eq1Gain, eq1Q,
    eq2En, eq2Freq, eq2Gain, eq2Q,
    eq3En, eq3Freq, eq3Gain, eq3Q,
    eq4En, eq4Type, eq4Freq, eq4Gain, eq4Q,
    resoEnabled, resoAmount, resoLowFreq, resoHighFreq,
    artifactGuard, noiseTracking, humRemoval, resoTracking
};

constexpr int numParameters = 30;

constexpr size_t paramIndex (Param p) noexcept { return (size_t) p; }

enum class ParamKind
{
    floating,
    toggle // off below or at one half, on above
};

// What the processor must do when a parameter changes, beyond the audio thread reading the
// new value at its next block.
enum class ParamReaction
{
    none,
    startsLearning,    // switching it on starts a noise-learning pass
    redesignsEqualiser // the equaliser coefficients are out of date
};

struct ParameterSpec
{
    Param param;
    const char* id;
    const char* name; // as the host shows it
    ParamKind kind;
    float minimum, maximum, interval, skew; // floating only; a toggle is 0 .. 1
    float defaultValue;
    ParamReaction reaction;
};

namespace paramtable
{
constexpr ParameterSpec floating (Param p, const char* id, const char* name, float minimum, float maximum,
                                  float interval, float skew, float defaultValue,
                                  ParamReaction reaction = ParamReaction::none)
{
    return { p, id, name, ParamKind::floating, minimum, maximum, interval, skew, defaultValue, reaction };
}

// Every toggle starts off.
constexpr ParameterSpec toggle (Param p, const char* id, const char* name, ParamReaction reaction = ParamReaction::none)
{
    return { p, id, name, ParamKind::toggle, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, reaction };
}

constexpr auto eq = ParamReaction::redesignsEqualiser;
} // namespace paramtable

// The one definition of every parameter: identifier, host name, kind, range, step, skew,
// default, and the reaction its change needs.
inline constexpr std::array<ParameterSpec, numParameters> parameterTable { {
    paramtable::floating (Param::tarvishAmount, "tarvishAmount", "Noise Amount", 0.0f, 1.0f, 0.01f, 1.0f, 1.0f),
    paramtable::floating (Param::outputGain, "outputGain", "Output Gain", -24.0f, 24.0f, 0.1f, 1.0f, 0.0f),
    paramtable::toggle (Param::isLearning, "isLearning", "Learn", ParamReaction::startsLearning),
    paramtable::toggle (Param::nrEnabled, "nrEnabled", "Noise Enabled"),

    paramtable::toggle (Param::eq1En, "eq1En", "EQ Band1 Enable"),
    paramtable::toggle (Param::eq1Type, "eq1Type", "EQ Band1 Type", paramtable::eq),
    paramtable::floating (Param::eq1Freq, "eq1Freq", "EQ Band1 Freq", 20.0f, 20000.0f, 0.1f, 0.3f, 100.0f, paramtable::eq),
    paramtable::floating (Param::eq1Gain, "eq1Gain", "EQ Band1 Gain", -18.0f, 18.0f, 0.1f, 1.0f, 0.0f, paramtable::eq),
    paramtable::floating (Param::eq1Q, "eq1Q", "EQ Band1 Q", 0.1f, 10.0f, 0.01f, 0.35f, 0.707f, paramtable::eq),

    paramtable::toggle (Param::eq2En, "eq2En", "EQ Band2 Enable"),
    paramtable::floating (Param::eq2Freq, "eq2Freq", "EQ Band2 Freq", 20.0f, 20000.0f, 0.1f, 0.3f, 1000.0f, paramtable::eq),
    paramtable::floating (Param::eq2Gain, "eq2Gain", "EQ Band2 Gain", -18.0f, 18.0f, 0.1f, 1.0f, 0.0f, paramtable::eq),
    paramtable::floating (Param::eq2Q, "eq2Q", "EQ Band2 Q", 0.1f, 10.0f, 0.01f, 0.35f, 1.0f, paramtable::eq),

    paramtable::toggle (Param::eq3En, "eq3En", "EQ Band3 Enable"),
    paramtable::floating (Param::eq3Freq, "eq3Freq", "EQ Band3 Freq", 20.0f, 20000.0f, 0.1f, 0.3f, 2000.0f, paramtable::eq),
    paramtable::floating (Param::eq3Gain, "eq3Gain", "EQ Band3 Gain", -18.0f, 18.0f, 0.1f, 1.0f, 0.0f, paramtable::eq),
    paramtable::floating (Param::eq3Q, "eq3Q", "EQ Band3 Q", 0.1f, 10.0f, 0.01f, 0.35f, 1.0f, paramtable::eq),

    paramtable::toggle (Param::eq4En, "eq4En", "EQ Band4 Enable"),
    paramtable::toggle (Param::eq4Type, "eq4Type", "EQ Band4 Type", paramtable::eq),
    paramtable::floating (Param::eq4Freq, "eq4Freq", "EQ Band4 Freq", 20.0f, 20000.0f, 0.1f, 0.3f, 8000.0f, paramtable::eq),
    paramtable::floating (Param::eq4Gain, "eq4Gain", "EQ Band4 Gain", -18.0f, 18.0f, 0.1f, 1.0f, 0.0f, paramtable::eq),
    paramtable::floating (Param::eq4Q, "eq4Q", "EQ Band4 Q", 0.1f, 10.0f, 0.01f, 0.35f, 0.707f, paramtable::eq),

    paramtable::toggle (Param::resoEnabled, "resoEnabled", "Resonance Enabled"),
    paramtable::floating (Param::resoAmount, "resoAmount", "Resonance Amount", 0.0f, 1.0f, 0.01f, 1.0f, 0.5f),
    paramtable::floating (Param::resoLowFreq, "resoLowFreq", "Resonance Low Freq", 20.0f, 20000.0f, 1.0f, 0.3f, 200.0f),
    paramtable::floating (Param::resoHighFreq, "resoHighFreq", "Resonance High Freq", 20.0f, 20000.0f, 1.0f, 0.3f, 8000.0f),

    // Added after the first release, so it comes last: a state saved before it has no value
    // for it and restores with the guard off, the sound of that release.
    paramtable::toggle (Param::artifactGuard, "artifactGuard", "Artifact Guard"),
    // Likewise each of these: off in an older state, and off is that release's sound.
    paramtable::toggle (Param::noiseTracking, "noiseTracking", "Noise Tracking"),
    paramtable::toggle (Param::humRemoval, "humRemoval", "Hum Removal"),
    paramtable::toggle (Param::resoTracking, "resoTracking", "Resonance Tracking"),
} };

constexpr const ParameterSpec& specOf (Param p) noexcept { return parameterTable[paramIndex (p)]; }

namespace paramtable
{
constexpr bool rowsFollowTheEnumeration()
{
    for (size_t i = 0; i < parameterTable.size(); ++i)
        if (paramIndex (parameterTable[i].param) != i)
            return false;
    return true;
}
static_assert (rowsFollowTheEnumeration(), "each row must sit at its enumerator's position");
static_assert (paramIndex (Param::resoTracking) + 1 == numParameters, "one row per enumerator");
} // namespace paramtable

// The parameters of one equaliser band. Only bands 1 and 4 have a shape switch (off: high-
// or low-pass, on: peak); bands 2 and 3 are always peaks.
struct EqBandParams
{
    Param enabled, frequency, gain, q;
    std::optional<Param> type;
};

inline constexpr std::array<EqBandParams, 4> eqBandParams { {
    { Param::eq1En, Param::eq1Freq, Param::eq1Gain, Param::eq1Q, Param::eq1Type },
    { Param::eq2En, Param::eq2Freq, Param::eq2Gain, Param::eq2Q, std::nullopt },
    { Param::eq3En, Param::eq3Freq, Param::eq3Gain, Param::eq3Q, std::nullopt },
    { Param::eq4En, Param::eq4Freq, Param::eq4Gain, Param::eq4Q, Param::eq4Type },
} };

// Every part of the plug-in addresses its parameters through these identifiers: creation,
// lookup, listener registration, the saved state and the editor's controls. They are made
// from the table, once per module.
namespace ParameterIDs
{
constexpr int count = numParameters;

const juce::ParameterID& of (Param p);

// Table order, which is also the order the host sees.
const std::array<const juce::ParameterID*, count>& all();

inline const juce::ParameterID& tarvishAmount = of (Param::tarvishAmount);
inline const juce::ParameterID& outputGain = of (Param::outputGain);
inline const juce::ParameterID& isLearning = of (Param::isLearning);
inline const juce::ParameterID& nrEnabled = of (Param::nrEnabled);
inline const juce::ParameterID& eq1En = of (Param::eq1En);
inline const juce::ParameterID& eq1Type = of (Param::eq1Type);
inline const juce::ParameterID& eq1Freq = of (Param::eq1Freq);
inline const juce::ParameterID& eq1Gain = of (Param::eq1Gain);
inline const juce::ParameterID& eq1Q = of (Param::eq1Q);
inline const juce::ParameterID& eq2En = of (Param::eq2En);
inline const juce::ParameterID& eq2Freq = of (Param::eq2Freq);
inline const juce::ParameterID& eq2Gain = of (Param::eq2Gain);
inline const juce::ParameterID& eq2Q = of (Param::eq2Q);
inline const juce::ParameterID& eq3En = of (Param::eq3En);
inline const juce::ParameterID& eq3Freq = of (Param::eq3Freq);
inline const juce::ParameterID& eq3Gain = of (Param::eq3Gain);
inline const juce::ParameterID& eq3Q = of (Param::eq3Q);
inline const juce::ParameterID& eq4En = of (Param::eq4En);
inline const juce::ParameterID& eq4Type = of (Param::eq4Type);
inline const juce::ParameterID& eq4Freq = of (Param::eq4Freq);
inline const juce::ParameterID& eq4Gain = of (Param::eq4Gain);
inline const juce::ParameterID& eq4Q = of (Param::eq4Q);
inline const juce::ParameterID& resoEnabled = of (Param::resoEnabled);
inline const juce::ParameterID& resoAmount = of (Param::resoAmount);
inline const juce::ParameterID& resoLowFreq = of (Param::resoLowFreq);
inline const juce::ParameterID& resoHighFreq = of (Param::resoHighFreq);
inline const juce::ParameterID& artifactGuard = of (Param::artifactGuard);
inline const juce::ParameterID& noiseTracking = of (Param::noiseTracking);
inline const juce::ParameterID& humRemoval = of (Param::humRemoval);
inline const juce::ParameterID& resoTracking = of (Param::resoTracking);
} // namespace ParameterIDs

// The table's parameters, each its own unique_ptr in table order (no groups).
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// The rows whose change needs an action, in table order: the processor listens to these.
const std::vector<const juce::ParameterID*>& reactingParameters();

// The reaction a change of this identifier needs (none for an unknown one). No allocation.
ParamReaction reactionOf (const juce::String& parameterID) noexcept;

// Raw (unnormalised) parameter values for the audio thread: plain atomic loads, no tree
// lookups, no locks. A lookup that found nothing leaves its pointer null, and reading it
// gives the parameter's default.
class ParameterCache
{
public:
    void fill (juce::AudioProcessorValueTreeState& tree);

    std::atomic<float>* operator[] (Param p) const noexcept { return values[paramIndex (p)]; }

    float load (Param p) const noexcept
    {
        const auto* v = values[paramIndex (p)];
        return v != nullptr ? v->load (std::memory_order_relaxed) : specOf (p).defaultValue;
    }

    // Toggles count as on strictly above one half.
    bool isOn (Param p) const noexcept { return load (p) > 0.5f; }

private:
    std::array<std::atomic<float>*, numParameters> values {};
};
