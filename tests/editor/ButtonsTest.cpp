/*
 * Tests the noise monitor toggle and the learn button without a window or a real clock. Presses go
 * straight to mouseDown, and the learn button is painted into an off-screen image because its
 * flash and fade move on when it paints. The LearnButton fixture owns both the display data the
 * button reads and the time it sees, so a test plays a sequence by calling paintAt at successive
 * times and then reads flashLevel and readyFade.
 */
#include <gtest/gtest.h>

#include "editor/LearnButtonComponent.h"
#include "editor/NoiseMonitorButton.h"
#include "support/MouseEvents.h"

namespace
{
// The component must have its size before this call, since the image takes its width and height
// from it.
void paintOnce (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, false);
}

struct LearnButton : ::testing::Test
{
    LearnButton()
    {
        button.setSize (84, 36);
        button.millisecondClock = [this] { return now; };
    }

    // State and time are set before the paint because the button reacts to the difference between
    // this paint and the one before it.
    void paintAt (juce::uint32 t, bool learning, bool ready, float progress = 0.0f)
    {
        data.learning = learning;
        data.profileReady = ready;
        data.learnProgress = progress;
        now = t;
        paintOnce (button);
    }

    // Declared ahead of button, which takes its address on construction; now can follow, as the
    // clock lambda reads it only when called.
    SpectrumDisplayData data;
    LearnButtonComponent button { &data };
    juce::uint32 now = 0;
};
} // namespace

TEST (NoiseMonitorButton, EveryPressTogglesAndReports)
{
    NoiseMonitorButton b;
    b.setSize (63, 23);
    std::vector<bool> reported;
    b.onToggle = [&] (bool on) { reported.push_back (on); };
    b.mouseDown (testmouse::pressAt (b, { 10, 10 }));
    // The right button counts too: this press switches the monitor back off.
    b.mouseDown (testmouse::pressAt (b, { 10, 10 }, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
    b.mouseDown (testmouse::pressAt (b, { 10, 10 }));
    EXPECT_EQ (reported, (std::vector<bool> { true, false, true }));
    EXPECT_TRUE (b.isOn);
}

TEST_F (LearnButton, PressAlwaysReportsEvenWhileLearning)
{
    int clicks = 0;
    button.onClick = [&] { ++clicks; };
    button.mouseDown (testmouse::pressAt (button, { 5, 5 }));
    paintAt (1000, true, false, 0.3f);
    button.mouseDown (testmouse::pressAt (button, { 5, 5 }));
    EXPECT_EQ (clicks, 2);
}

TEST_F (LearnButton, CompletionFlashesAndFadesToReady)
{
    const juce::uint32 end = 50000;
    // Completion is a change between two paints: one that sees learning on, then one that sees it
    // off with a profile ready. Without this first paint the button would show ready at once and
    // never flash.
    paintAt (end - 33, true, false, 0.99f);
    EXPECT_EQ (button.readyFade (end - 33), 0.0f);
    paintAt (end, false, true);
    EXPECT_FLOAT_EQ (button.flashLevel, 1.0f);

    // The flash is the square of the share left of 350 ms, the fade a straight line over 600 ms.
    // After 175 ms that gives (175 / 350)^2 = 0.25 and 175 / 600; at 5000 ms both must still hold
    // their end values.
    struct Step { juce::uint32 after; float flash, fade; };
    const Step steps[] = { { 175, 0.25f, 175.0f / 600.0f }, { 300, (50.0f / 350.0f) * (50.0f / 350.0f), 0.5f },
                           { 350, 0.0f, 350.0f / 600.0f }, { 600, 0.0f, 1.0f }, { 5000, 0.0f, 1.0f } };
    for (const auto& s : steps)
    {
        paintAt (end + s.after, false, true);
        EXPECT_NEAR (button.flashLevel, s.flash, 1e-6f) << s.after << " ms";
        EXPECT_NEAR (button.readyFade (end + s.after), s.fade, 1e-6f) << s.after << " ms";
    }

    // A new pass over a ready profile shows learning again: no fade, no flash.
    paintAt (end + 6000, true, true, 0.1f);
    EXPECT_EQ (button.readyFade (end + 6000), 0.0f);
    EXPECT_EQ (button.flashLevel, 0.0f);
}

TEST_F (LearnButton, CounterWrapAroundKeepsTheFlashTiming)
{
    // end + 175 overflows 32 bits and comes out as 74, yet the unsigned difference from end is
    // still 175, so the flash must again be 0.25.
    const juce::uint32 end = 0xffffffffu - 100;
    paintAt (end - 33, true, false, 0.9f);
    paintAt (end, false, true);
    paintAt (end + 175, false, true); // wraps past zero
    EXPECT_NEAR (button.flashLevel, 0.25f, 1e-6f);
}

TEST_F (LearnButton, LearningEndingWithoutProfileReturnsToIdle)
{
    // Learning stops here just as in a completed pass; only the missing profile keeps the flash
    // and fade from starting.
    paintAt (1000, true, false, 0.4f);
    paintAt (1033, false, false);
    EXPECT_EQ (button.flashLevel, 0.0f);
    EXPECT_FALSE (button.readyFadeActive);
    EXPECT_EQ (button.readyFade (1033), 0.0f);
}

TEST_F (LearnButton, NewButtonOverReadyProfileShowsFullReadyAtOnce)
{
    paintAt (777, false, true);
    EXPECT_EQ (button.flashLevel, 0.0f);
    EXPECT_EQ (button.readyFade (777), 1.0f);
}

TEST_F (LearnButton, GlowReachesAsFarAsTheProgress)
{
    auto blueAt = [this] (float progress, int x) {
        data.learning = true;
        data.learnProgress = progress;
        juce::Image image (juce::Image::ARGB, 84, 36, true);
        juce::Graphics g (image);
        button.paintEntireComponent (g, false);
        return (int) image.getPixelAt (x, 30).getBlue();
    };
    now = 1000;
    // On a button 84 pixels wide, progress 0.5 reaches x = 42, so column 10 lies inside the glow
    // and column 70 outside it.
    const int idleLeft = blueAt (0.0f, 10);
    EXPECT_GT (blueAt (0.5f, 10), idleLeft + 40);   // lit left of the progress
    EXPECT_LT (blueAt (0.5f, 70), blueAt (0.5f, 10) - 40); // dark beyond it
}

TEST (LearnButtonGlow, StopsFollowProgressAndShiftFromBlueToTeal)
{
    // The second stop sits at 0.7 of the level: 0.7 x 0.5 = 0.35 and 0.7 x 0.02 = 0.014. The last
    // stop is transparent at 1.0.
    struct Case
    {
        float level, fade;
        float positions[4];
        juce::uint32 colours[4];
    };
    const Case cases[] = {
        // Half-way through learning: bright to 0.5, in blue.
        { 0.5f, 0.0f, { 0.0f, 0.35f, 0.5f, 1.0f }, { 0xa61e50dc, 0xcc2864f5, 0xb43278ff, 0x00000000 } },
        // Ready: full extent (held inside the gradient), teal; channels truncated.
        { 1.0f, 1.0f, { 0.0f, 0.7f, 0.99f, 1.0f }, { 0xa6148cdc, 0xcc1eaaf5, 0xff28c8ff, 0x00000000 } },
        // Half-way through the fade: 30 - 5 = 25, 80 + 30 = 110, ...
        { 1.0f, 0.5f, { 0.0f, 0.7f, 0.99f, 1.0f }, { 0xa6196edc, 0xcc2387f5, 0xff2da0ff, 0x00000000 } },
        // Barely started: the alphas of the first two stops scale with 10 x progress.
        { 0.02f, 0.0f, { 0.0f, 0.014f, 0.02f, 1.0f }, { 0x211e50dc, 0x292864f5, 0x243278ff, 0x00000000 } },
    };
    for (const auto& c : cases)
    {
        const auto stops = LearnButtonComponent::progressGlowStops (c.level, c.fade);
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_NEAR (stops[(size_t) i].position, c.positions[i], 1e-6f) << "level " << c.level << " stop " << i;
            EXPECT_EQ (stops[(size_t) i].colour.getARGB(), c.colours[i]) << std::hex << stops[(size_t) i].colour.getARGB()
                                                                          << " level " << c.level << " fade " << c.fade << " stop " << i;
        }
    }
}
