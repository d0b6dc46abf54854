#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/SpectrumDisplayData.h"

#include <array>
#include <functional>

// Starts a noise-learning pass and shows its state: idle, learning with its progress, the
// moment learning completes (a flash and a fade to the ready colour), and a ready profile.
// It has no timer: the editor repaints it every tick, and each paint advances the state
// from the editor's display block and animates from the millisecond clock.
class LearnButtonComponent : public juce::Component
{
public:
    explicit LearnButtonComponent (const SpectrumDisplayData* data);
    ~LearnButtonComponent() override = default;

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    // Ready fade F at `now`: 0 is the learning blue, 1 the ready teal.
    float readyFade (juce::uint32 now) const noexcept;

    // The four stops of the progress glow for a level (progress, or 1 when ready) and fade F:
    // bright up to the level, blue at F = 0 shifting to teal at F = 1.
    struct GlowStop
    {
        float position;
        juce::Colour colour;
    };
    static std::array<GlowStop, 4> progressGlowStops (float level, float fade) noexcept;

    std::function<void()> onClick;
    const SpectrumDisplayData* displayData = nullptr;
    bool wasLearning = false;
    float flashLevel = 0.0f;
    juce::uint32 flashStartMs = 0;
    juce::uint32 readyFadeStartMs = 0;
    bool readyFadeActive = false;

    struct Streak
    {
        float yOffset, speed, phase;
    };
    static const std::array<Streak, 8> streaks;

    // The animation clock; replaceable so the state machine can be driven without waiting.
    std::function<juce::uint32()> millisecondClock = [] { return juce::Time::getMillisecondCounter(); };

    static constexpr float flashDurationMs = 350.0f;
    static constexpr float readyFadeDurationMs = 600.0f;

private:
    void advanceState (juce::uint32 now) noexcept;
};
