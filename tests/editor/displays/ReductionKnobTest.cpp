/*
 * Drives the knob with synthetic mouse events and reads the results back from the host's
 * parameters and from a log of change gestures. A press on the body starts a drag that sets the
 * amount, while a press on the label strip toggles the section, so the tests choose their press
 * point accordingly. The rule checked throughout is that each gesture begun is also ended, even
 * when the knob is destroyed mid-drag. Separate tests cover the geometry, the label font, the lit
 * dots and parameter IDs that do not exist.
 */
#include "editor/displays/ReductionKnob.h"
#include "editor/LookAndFeel_QV3.h"
#include "support/DisplayTestSupport.h"

#include <gtest/gtest.h>

using displaytest::mouseAt;

namespace
{
class ReductionKnobTest : public ::testing::Test
{
protected:
    ReductionKnobTest()
    {
        knob.setBounds (0, 0, 84, 105);
        displaytest::paintToImage (knob); // the label strip's bounds come from the first paint
    }

    void press (juce::Point<float> p, juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
    {
        knob.mouseDown (mouseAt (knob, p, mods));
    }
    void drag (juce::Point<float> p) { knob.mouseDrag (mouseAt (knob, p)); }
    void release (juce::Point<float> p) { knob.mouseUp (mouseAt (knob, p, juce::ModifierKeys())); }

    float amount() { return host.normalised ("tarvishAmount"); }
    float enabled() { return host.normalised ("nrEnabled"); }

    // Near the dial's centre (42, 41.75), well above the strip.
    static constexpr juce::Point<float> body { 42.0f, 40.0f };
    // Inside the toggle area, which spans y 79.5 to 96.5 at this size.
    static constexpr juce::Point<float> strip { 42.0f, 88.0f };

    // Declaration order matters: the log and the knob both refer to the host, and the knob is
    // destroyed first, so the log can still record a gesture that ends in its destructor.
    displaytest::ParameterTreeHost host;
    displaytest::GestureLog gestures { host };
    ReductionKnob knob { host.tree, "tarvishAmount", "nrEnabled", "NOISE", false };
};

TEST_F (ReductionKnobTest, VerticalTravelFromThePressPointSetsTheAmount)
{
    host.setNormalised ("nrEnabled", 1.0f);
    host.setNormalised ("tarvishAmount", 0.25f);

    press (body);
    drag ({ 42.0f, body.y - 90.0f });
    // 180 px of travel cover the full range, so 90 px up adds 0.5 to the 0.25 held at the press.
    EXPECT_FLOAT_EQ (amount(), 0.75f);

    drag ({ 10.0f, body.y - 300.0f }); // beyond the top; the horizontal position is ignored
    EXPECT_FLOAT_EQ (amount(), 1.0f);

    drag ({ 42.0f, body.y + 18.0f }); // the mapping is absolute, so coming back responds at once
    // 18 px below the press point is 0.25 - 18 / 180 = 0.15. Adding up steps from the clamped 1.0
    // would give a different value.
    EXPECT_NEAR (amount(), 0.15f, 1e-6f);
    release ({ 42.0f, body.y + 18.0f });

    EXPECT_EQ (gestures.begins ("tarvishAmount"), 1);
    EXPECT_EQ (gestures.ends ("tarvishAmount"), 1);
    EXPECT_TRUE (gestures.allClosedInPairs());
}

TEST_F (ReductionKnobTest, StripPressTogglesTheSectionAndNeverDrags)
{
    struct Case { float before, after; };
    for (auto c : { Case { 0.0f, 1.0f }, Case { 1.0f, 0.0f }, Case { 0.5f, 1.0f } }) // 0.5 counts as off
    {
        host.setNormalised ("nrEnabled", c.before);
        host.setNormalised ("tarvishAmount", 0.4f);

        press (strip);
        // On the body this travel would add 120 / 180, or about 0.67, to the amount.
        drag ({ strip.x, strip.y - 120.0f });
        release ({ strip.x, strip.y - 120.0f });

        EXPECT_FLOAT_EQ (enabled(), c.after) << "from " << c.before;
        EXPECT_FLOAT_EQ (amount(), 0.4f);
    }
    // The toggle writes its parameter without opening a gesture.
    EXPECT_EQ (gestures.totalBegins(), 0);
}

TEST_F (ReductionKnobTest, GrabbingASwitchedOffKnobSwitchesItOnAndStartsTheDrag)
{
    host.setNormalised ("nrEnabled", 0.0f);
    host.setNormalised ("tarvishAmount", 0.5f);

    press (body);
    // The switch goes on at the press itself, before any movement.
    EXPECT_FLOAT_EQ (enabled(), 1.0f);
    drag ({ body.x, body.y - 36.0f });
    // 0.5 + 36 / 180 = 0.7: the grab that switches the section on leaves the starting amount
    // alone.
    EXPECT_FLOAT_EQ (amount(), 0.7f);
    release ({ body.x, body.y - 36.0f });

    EXPECT_EQ (gestures.begins ("nrEnabled"), 0); // switched on without a gesture
    EXPECT_EQ (gestures.begins ("tarvishAmount"), 1);
    EXPECT_TRUE (gestures.allClosedInPairs());
}

TEST_F (ReductionKnobTest, RightButtonPressDoesNothing)
{
    host.setNormalised ("nrEnabled", 0.0f);
    host.setNormalised ("tarvishAmount", 0.3f);
    const juce::ModifierKeys right (juce::ModifierKeys::rightButtonModifier);

    for (auto p : { body, strip })
    {
        // Only the press carries the right button; drag() and release() take no modifiers, so the
        // knob has to remember that this press started nothing.
        press (p, right);
        drag ({ p.x, p.y - 90.0f });
        release ({ p.x, p.y - 90.0f });
    }

    EXPECT_FLOAT_EQ (enabled(), 0.0f);
    EXPECT_FLOAT_EQ (amount(), 0.3f);
    EXPECT_EQ (gestures.totalBegins(), 0);
    EXPECT_EQ (gestures.ends ("tarvishAmount"), 0);
}

TEST_F (ReductionKnobTest, RepeatedDragsOpenAndCloseOneGestureEach)
{
    host.setNormalised ("nrEnabled", 1.0f);
    for (int i = 0; i < 3; ++i)
        displaytest::pressDragRelease (knob, body, { { body.x, body.y - 10.0f }, { body.x, body.y - 20.0f } });

    // A release without a press in between must not end a gesture again.
    release (body);

    EXPECT_EQ (gestures.begins ("tarvishAmount"), 3);
    EXPECT_EQ (gestures.ends ("tarvishAmount"), 3);
    EXPECT_TRUE (gestures.allClosedInPairs());
}

TEST_F (ReductionKnobTest, ClosingTheWindowMidDragClosesTheGesture)
{
    auto transient = std::make_unique<ReductionKnob> (host.tree, "tarvishAmount", "nrEnabled", "NOISE", false);
    transient->setBounds (0, 0, 84, 105);
    transient->mouseDown (mouseAt (*transient, body));
    transient->mouseDrag (mouseAt (*transient, { body.x, body.y - 30.0f }));
    // Destroys the knob with no mouseUp, as when an editor closes under a held button. The host
    // and the log live on to receive the closing gesture.
    transient.reset();
    // Shows that a gesture was really opened; without it the pair check could pass on an empty
    // log.
    EXPECT_EQ (gestures.begins ("tarvishAmount"), 1);
    EXPECT_TRUE (gestures.allClosedInPairs());
}

TEST (ReductionKnobGeometry, FollowsTheWidthOfNarrowKnobs)
{
    struct Case { float width, arcRadius; int dots; float dotRadius; };
    // The arc radius is 0.42 of the width, capped at 34 (84 px would give 35.28). The dot radius
    // is 0.036 of the arc radius: 29.4 gives 1.0584, while 21 would give 0.756 and is raised to 1.
    const Case cases[] = {
        { 84.0f, 34.0f, 23, 1.224f },   // the editor's knob
        { 70.0f, 29.4f, 20, 1.0584f },  // narrower than ~81 px: R = 0.42 W
        { 50.0f, 21.0f, 16, 1.0f },     // below ~54 px: 16 dots, dot radius floored at 1
    };

    for (auto c : cases)
    {
        const auto k = computeReductionKnobGeometry (c.width, 105.0f);
        EXPECT_FLOAT_EQ (k.arcRadius, c.arcRadius) << c.width;
        EXPECT_EQ (k.dotCount, c.dots) << c.width;
        EXPECT_NEAR (k.dotRadius, c.dotRadius, 1e-5f) << c.width;
        EXPECT_FLOAT_EQ (k.faceRadius, c.arcRadius - 3.0f);
        // The strip keeps a 7.5 px margin on both sides, so only its width follows the knob.
        EXPECT_EQ (k.toggleArea, juce::Rectangle<float> (7.5f, 79.5f, c.width - 15.0f, 17.0f));
    }

    const auto k = computeReductionKnobGeometry (84.0f, 105.0f);
    EXPECT_FLOAT_EQ (k.cx, 42.0f);
    EXPECT_FLOAT_EQ (k.cy, 41.75f);
}

TEST (ReductionKnobLabel, ReadsInFullInsideTheEditorsStrip)
{
    const auto strip = computeReductionKnobGeometry (84.0f, 105.0f).toggleArea;
    for (const juce::String label : { "NOISE", "RESONANCE" })
    {
        const auto font = reductionKnobLabelFont (label, strip.getWidth());
        // Typeface and style must match the regular label font, so a long label may only be fitted
        // by changing its size.
        EXPECT_EQ (font.getTypefaceName(), getInterBold (13.0f).getTypefaceName()) << label;
        EXPECT_EQ (font.getTypefaceStyle(), getInterBold (13.0f).getTypefaceStyle()) << label;
        // The strip is 69 px wide here, which leaves 61 px for the text.
        EXPECT_LE (font.getStringWidthFloat (label), strip.getWidth() - 8.0f) << label;
        EXPECT_GE (font.getHeight(), 9.0f) << label; // still readable
    }
    // A label that already fits keeps the full size.
    EXPECT_FLOAT_EQ (reductionKnobLabelFont ("NOISE", strip.getWidth()).getHeight(), getInterBold (13.0f).getHeight());
}

// The dots lie outside the body, where only the faint edges of the glow blobs reach, so
// their pixels over an opaque panel colour show which ones are lit.
TEST_F (ReductionKnobTest, LitDotsFollowTheAmountOnlyWhileTheSectionIsOn)
{
    const auto k = computeReductionKnobGeometry (84.0f, 105.0f);
    auto paintOnPanel = [this]
    {
        juce::Image image (juce::Image::ARGB, 84, 105, true);
        juce::Graphics g (image);
        // The panel's blue exceeds its red by only 16, far below the 100 that isLit asks for, so
        // bare background never counts as lit.
        g.fillAll (juce::Colour (0xff141a24u));
        knob.paintEntireComponent (g, true);
        return image;
    };
    auto dotPixel = [&] (const juce::Image& image, int i)
    {
        // The dots start at 135 degrees and sweep 270. With y pointing down, that runs from the
        // lower left over the top to the lower right. Dividing by dotCount - 1 puts the last dot
        // exactly on the end of the sweep: dot 0 is read at pixel (18, 66).
        const float a = 2.3561945f + 4.712389f * (float) i / (float) (k.dotCount - 1);
        return image.getPixelAt (juce::roundToInt (k.cx + k.arcRadius * std::cos (a)),
                                 juce::roundToInt (k.cy + k.arcRadius * std::sin (a)));
    };
    auto isLit = [] (juce::Colour c) { return c.getBlue() > c.getRed() + 100; };

    host.setNormalised ("nrEnabled", 1.0f);
    host.setNormalised ("tarvishAmount", 0.0f);
    auto image = paintOnPanel();
    // The first dot is lit even at amount zero, so a section that is on can be told from one that
    // is off.
    EXPECT_TRUE (isLit (dotPixel (image, 0)));
    EXPECT_FALSE (isLit (dotPixel (image, 1)));

    host.setNormalised ("tarvishAmount", 1.0f);
    image = paintOnPanel();
    EXPECT_TRUE (isLit (dotPixel (image, k.dotCount - 1)));

    host.setNormalised ("nrEnabled", 0.0f);
    image = paintOnPanel();
    // The amount is still 1.0 here, so the switch alone turns the dots off.
    for (int i = 0; i < k.dotCount; ++i)
        EXPECT_FALSE (isLit (dotPixel (image, i))) << i;
}

TEST (ReductionKnobMissingParameters, ReadsAsOffAndNeverWrites)
{
    displaytest::ParameterTreeHost host;
    displaytest::GestureLog gestures { host };
    // Neither ID exists in the host's tree, so painting and both kinds of press have to cope
    // without a parameter.
    ReductionKnob knob (host.tree, "noSuchAmount", "noSuchSwitch", "NOISE", true);
    knob.setBounds (0, 0, 84, 105);
    displaytest::paintToImage (knob);

    // One drag on the body and one plain click on the strip cover both places that would otherwise
    // write.
    displaytest::pressDragRelease (knob, { 42.0f, 40.0f }, { { 42.0f, 0.0f } });
    displaytest::pressDragRelease (knob, { 42.0f, 88.0f }, {});

    EXPECT_EQ (gestures.totalBegins(), 0);
}
} // namespace
