#include "editor/displays/EQCurveComponent.h"
#include "editor/LookAndFeel_QV3.h"
#include "support/DisplayTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using displaytest::mouseAt;

namespace
{
class EQCurveComponentTest : public ::testing::Test
{
protected:
    EQCurveComponentTest()
    {
        curve.setBounds (0, 0, 945, 462);
        curve.onBackgroundClick = [this] { ++backgroundClicks; };
    }

    void press (juce::Point<float> p) { curve.mouseDown (mouseAt (curve, p)); }
    void drag (juce::Point<float> p) { curve.mouseDrag (mouseAt (curve, p)); }
    void release (juce::Point<float> p) { curve.mouseUp (mouseAt (curve, p, juce::ModifierKeys())); }
    void click (juce::Point<float> p) { press (p); release (p); }
    void doubleClick (juce::Point<float> p) { curve.mouseDoubleClick (mouseAt (curve, p, {}, 2)); }
    void wheel (juce::Point<float> p, float deltaY)
    {
        juce::MouseWheelDetails details { 0.0f, deltaY, false, false, false };
        curve.mouseWheelMove (mouseAt (curve, p, {}), details);
    }

    // Opens band `band`'s panel the way a user does, and paints so its areas exist.
    void selectBand (int band)
    {
        click (curve.getHandlePosition (band));
        ASSERT_EQ (curve.getSelectedBand(), band);
        displaytest::paintToImage (curve);
    }

    static juce::String id (const char* kind, int band) { return "eq" + juce::String (band + 1) + kind; }

    displaytest::ParameterTreeHost host;
    displaytest::GestureLog gestures { host };
    EQCurveComponent curve { host.tree };
    int backgroundClicks = 0;
};

TEST_F (EQCurveComponentTest, FindBandAtPrefersEnabledBandsThenLowerNumbers)
{
    // Bands 2 and 3 share one spot; band 4 sits just within reach of it.
    for (int b : { 1, 2 })
        host.setPlain (id ("Freq", b), 1000.0f);
    const auto spot = curve.getHandlePosition (1);
    host.setPlain (id ("Freq", 3), curve.xToFrequency (spot.x + 20.5f));

    struct Case { bool on2, on3, on4; int expected; };
    const Case cases[] = {
        { false, false, false, 1 }, // all off: the lower number
        { false, true,  false, 2 }, // an enabled band beats a disabled one
        { true,  true,  false, 1 }, // both on: the lower number
        { false, false, true,  3 }, // an enabled band just in reach beats disabled ones closer by
    };
    for (auto c : cases)
    {
        host.setNormalised ("eq2En", c.on2 ? 1.0f : 0.0f);
        host.setNormalised ("eq3En", c.on3 ? 1.0f : 0.0f);
        host.setNormalised ("eq4En", c.on4 ? 1.0f : 0.0f);
        EXPECT_EQ (curve.findBandAt (spot), c.expected) << c.on2 << c.on3 << c.on4;
    }

    EXPECT_EQ (curve.findBandAt (spot.translated (0.0f, 21.5f)), -1);
}

TEST_F (EQCurveComponentTest, HandleDragSetsFrequencyAndGainThroughTheirRanges)
{
    press (curve.getHandlePosition (1));
    EXPECT_EQ (curve.getSelectedBand(), 1);

    const juce::Point<float> target { curve.frequencyToX (5000.0f), curve.gainToY (-7.5f) };
    drag (target);
    EXPECT_NEAR (host.plain ("eq2Freq"), 5000.0f, 0.051f);
    EXPECT_NEAR (host.plain ("eq2Gain"), -7.5f, 0.051f);
    // Values are snapped to the parameters' 0.1 steps.
    EXPECT_NEAR (host.plain ("eq2Gain") * 10.0f, std::round (host.plain ("eq2Gain") * 10.0f), 1e-3f);

    drag ({ -40.0f, -100.0f }); // beyond the top left corner
    EXPECT_FLOAT_EQ (host.plain ("eq2Freq"), 20.0f);
    EXPECT_FLOAT_EQ (host.plain ("eq2Gain"), 18.0f);

    drag ({ 2000.0f, 900.0f }); // beyond the bottom right corner
    EXPECT_FLOAT_EQ (host.plain ("eq2Freq"), 20000.0f);
    EXPECT_FLOAT_EQ (host.plain ("eq2Gain"), -18.0f);
    release ({ 2000.0f, 900.0f });

    EXPECT_EQ (curve.getSelectedBand(), 1); // the selection survives the release
    for (auto* p : { "eq2Freq", "eq2Gain" })
    {
        EXPECT_EQ (gestures.begins (p), 1) << p;
        EXPECT_EQ (gestures.ends (p), 1) << p;
    }
    EXPECT_TRUE (gestures.allClosedInPairs());
}

TEST_F (EQCurveComponentTest, DoubleClickTogglesTheBandUnderThePointer)
{
    const auto handle = curve.getHandlePosition (2);

    doubleClick (handle);
    EXPECT_TRUE (curve.isBandEnabled (2));
    EXPECT_EQ (curve.getSelectedBand(), 2);
    doubleClick (handle);
    EXPECT_FALSE (curve.isBandEnabled (2));

    doubleClick ({ 900.0f, 440.0f }); // no handle there
    EXPECT_EQ (gestures.begins ("eq3En"), 2);
    EXPECT_EQ (gestures.totalBegins(), 2);
    EXPECT_TRUE (gestures.allClosedInPairs());
}

TEST_F (EQCurveComponentTest, WheelChangesTheSelectedBandsQAnywhere)
{
    const float q = host.plain ("eq2Q");
    wheel (curve.getHandlePosition (1), 1.0f);
    EXPECT_FLOAT_EQ (host.plain ("eq2Q"), q) << "no band selected";
    EXPECT_EQ (gestures.totalBegins(), 0);

    click (curve.getHandlePosition (1));
    wheel ({ 900.0f, 440.0f }, 0.5f); // far from the handle
    EXPECT_NEAR (host.plain ("eq2Q"), q + 0.25f, 0.006f);

    wheel ({ 900.0f, 440.0f }, 100.0f);
    EXPECT_FLOAT_EQ (host.plain ("eq2Q"), 10.0f);
    wheel ({ 900.0f, 440.0f }, -100.0f);
    EXPECT_FLOAT_EQ (host.plain ("eq2Q"), 0.1f);

    EXPECT_EQ (gestures.begins ("eq2Q"), 3);
    EXPECT_TRUE (gestures.allClosedInPairs());
}

TEST_F (EQCurveComponentTest, PanelRowsDragInNormalisedUnits)
{
    selectBand (1); // panel x0 = 0.35 (945 - 162) = 274.05
    const float x = 274.05f + 60.0f;

    struct Case { float rowY; const char* parameter; float pixelsForRange; };
    const Case cases[] = { { 99.0f, "eq2Freq", 300.0f }, { 122.0f, "eq2Gain", 200.0f }, { 145.0f, "eq2Q", 200.0f } };

    for (auto c : cases)
    {
        host.setNormalised (c.parameter, 0.0f);
        const int beginsBefore = gestures.begins (c.parameter);
        press ({ x, c.rowY });
        drag ({ x + c.pixelsForRange / 2.0f, c.rowY + 80.0f }); // vertical travel is ignored
        EXPECT_NEAR (host.normalised (c.parameter), 0.5f, 0.002f) << c.parameter;
        drag ({ x + c.pixelsForRange, c.rowY });
        EXPECT_FLOAT_EQ (host.normalised (c.parameter), 1.0f) << c.parameter;
        drag ({ x - 1000.0f, c.rowY });
        EXPECT_FLOAT_EQ (host.normalised (c.parameter), 0.0f) << c.parameter;
        release ({ x - 1000.0f, c.rowY });

        EXPECT_EQ (gestures.begins (c.parameter), beginsBefore + 1) << c.parameter;
    }
    EXPECT_EQ (curve.getSelectedBand(), 1);
    EXPECT_TRUE (gestures.allClosedInPairs());
}

TEST_F (EQCurveComponentTest, PressesInsideTheOpenPanelNeverReachAHandle)
{
    selectBand (1); // panel x0 = 0.35 (945 - 162) = 274.05
    // Hide band 3's handle under band 2's panel title, a spot that is no row or button.
    const juce::Point<float> underPanel { 274.05f + 60.0f, 75.0f };
    host.setPlain ("eq3Freq", curve.xToFrequency (underPanel.x));
    host.setPlain ("eq3Gain", curve.yToGain (underPanel.y));
    ASSERT_EQ (curve.findBandAt (underPanel), 2);

    click (underPanel);
    doubleClick (underPanel);
    EXPECT_EQ (curve.getSelectedBand(), 1);
    EXPECT_EQ (backgroundClicks, 0);
    EXPECT_FALSE (curve.isBandEnabled (2));
    EXPECT_EQ (gestures.begins ("eq3Freq") + gestures.begins ("eq3Gain") + gestures.begins ("eq3En"), 0);

    // The panel's own on/off toggle acts on the selected band.
    click ({ 274.05f + 147.5f, 72.5f });
    EXPECT_TRUE (curve.isBandEnabled (1));
    EXPECT_EQ (gestures.begins ("eq2En"), 1);
    EXPECT_TRUE (gestures.allClosedInPairs());
}

TEST_F (EQCurveComponentTest, ClosingTheWindowMidDragClosesTheOpenGestures)
{
    auto transient = std::make_unique<EQCurveComponent> (host.tree);
    transient->setBounds (0, 0, 945, 462);
    transient->mouseDown (mouseAt (*transient, transient->getHandlePosition (1)));
    transient->mouseDrag (mouseAt (*transient, { 300.0f, 200.0f }));
    transient.reset();
    EXPECT_EQ (gestures.begins ("eq2Freq"), 1);
    EXPECT_TRUE (gestures.allClosedInPairs());
}

TEST_F (EQCurveComponentTest, TypeButtonsSwitchBandsOneAndFour)
{
    selectBand (0); // panel x0 = 0.07 * 945 = 66.15
    click ({ 66.15f + 81.0f + 30.0f, 175.0f });
    EXPECT_TRUE (curve.isBandPeak (0));
    click ({ 66.15f + 8.0f + 30.0f, 175.0f });
    EXPECT_FALSE (curve.isBandPeak (0));
    EXPECT_EQ (gestures.begins ("eq1Type"), 2);
    EXPECT_TRUE (gestures.allClosedInPairs());
}

TEST_F (EQCurveComponentTest, PressOnEmptySpaceClosesThePanelAndReportsTheBackgroundClick)
{
    click ({ 600.0f, 400.0f });
    EXPECT_EQ (backgroundClicks, 1);

    selectBand (3);
    click ({ 100.0f, 400.0f });
    EXPECT_EQ (curve.getSelectedBand(), -1);
    EXPECT_EQ (backgroundClicks, 2);
}

TEST (EQCurveTexts, FrequencyAndGainReadouts)
{
    EXPECT_EQ (formatBandFrequency (999.9f), "999 Hz");
    EXPECT_EQ (formatBandFrequency (1000.0f), "1.00 kHz");
    EXPECT_EQ (formatBandFrequency (20000.0f), "20.00 kHz");
    EXPECT_EQ (formatBandGain (0.0f), "+0.0 dB");
    EXPECT_EQ (formatBandGain (-0.00001f), "+0.0 dB");
    EXPECT_EQ (formatBandGain (-6.0f), "-6.0 dB");
    EXPECT_EQ (formatBandGain (12.5f), "+12.5 dB");
    EXPECT_EQ (formatBandQ (0.707f), "0.71");
}

TEST (EQCurveTexts, WidestValuesReadInFullClearOfTheDragHint)
{
    // A panel row as the component lays it out (x0 + 2, 158 wide, 23 high).
    const auto layout = layoutBandRow ({ 602.0f, 88.0f, 158.0f, 23.0f });
    EXPECT_FALSE (layout.value.intersects (layout.hint));
    EXPECT_FALSE (layout.label.intersects (layout.value));
    EXPECT_EQ (layout.hint, juce::Rectangle<int> (740, 92, 16, 10)); // the hint itself stays put

    const auto valueFont = getInterBold (16.0f);
    for (const juce::String text : { formatBandFrequency (20000.0f), formatBandFrequency (999.0f),
                                     formatBandGain (-18.0f), formatBandGain (18.0f), formatBandQ (10.0f) })
        EXPECT_LE (valueFont.getStringWidthFloat (text), (float) layout.value.getWidth()) << text;
}

TEST_F (EQCurveComponentTest, DisplayResponseMatchesTheAnalyticBiquads)
{
    // High-pass band 1 at 1 kHz: at its own frequency a Cookbook pass filter has gain Q.
    host.setPlain ("eq1Freq", 1000.0f);
    host.setPlain ("eq1Q", 0.707f);
    host.setNormalised ("eq1Type", 0.0f);
    const auto highPass = curve.makeDisplayCoefficients (0);
    EXPECT_NEAR (EQCurveComponent::getMagnitudeDb (highPass, 1000.0), 20.0 * std::log10 (curve.getBandQ (0)), 1e-4);
    EXPECT_NEAR (EQCurveComponent::getMagnitudeDb (highPass, 1000.0), -3.0, 0.05);
    EXPECT_NEAR (EQCurveComponent::getMagnitudeDb (highPass, 20000.0), 0.0, 0.01);
    EXPECT_LT (EQCurveComponent::getMagnitudeDb (highPass, 100.0), -38.0); // 12 dB per octave

    // A peak reaches exactly its gain at its frequency; 0 dB contributes exactly nothing.
    host.setPlain ("eq2Freq", 3000.0f);
    host.setPlain ("eq2Gain", 9.0f);
    EXPECT_NEAR (EQCurveComponent::getMagnitudeDb (curve.makeDisplayCoefficients (1), 3000.0), 9.0, 1e-5);
    host.setPlain ("eq2Gain", 0.0f);
    EXPECT_NEAR (EQCurveComponent::getMagnitudeDb (curve.makeDisplayCoefficients (1), 700.0), 0.0, 1e-9);

    // Designed at 44.1 kHz whatever the host runs at: a low-pass has its zero at 22.05 kHz,
    // which the magnitude floor turns into -200 dB.
    host.setNormalised ("eq4Type", 0.0f);
    const auto lowPass = curve.makeDisplayCoefficients (3);
    EXPECT_NEAR (EQCurveComponent::getMagnitudeDb (lowPass, 22050.0), -200.0, 1e-6);
}

TEST_F (EQCurveComponentTest, CurveIsDrawnOnlyForEnabledBandsAndPassesTheirResponse)
{
    // Full-strength gold is used only by the curve and the handles of enabled bands.
    auto goldRows = [] (const juce::Image& image, int x, int fromY)
    {
        juce::Array<int> rows;
        for (int y = fromY; y < image.getHeight(); ++y)
        {
            auto c = image.getPixelAt (x, y);
            if (c.getAlpha() > 200 && c.getRed() > 180 && c.getGreen() > 140)
                rows.add (y);
        }
        return rows;
    };

    host.setPlain ("eq1Freq", 1000.0f);
    host.setPlain ("eq1Q", 0.707f);
    host.setPlain ("eq1Gain", 18.0f); // parks the high-pass handle at the top edge
    host.setNormalised ("eq1Type", 0.0f);

    auto image = displaytest::paintToImage (curve);
    for (int x = 0; x < image.getWidth(); x += 7)
        ASSERT_TRUE (goldRows (image, x, 0).isEmpty()) << "all bands off, column " << x;

    host.setNormalised ("eq1En", 1.0f);
    image = displaytest::paintToImage (curve);
    const auto rows = goldRows (image, juce::roundToInt (curve.frequencyToX (1000.0f)), 30);
    ASSERT_FALSE (rows.isEmpty());
    EXPECT_NEAR ((float) rows.getFirst(), curve.gainToY (-3.0f), 2.0f);
}

// A tree that lacks some of the band parameters: band 2 has no Q, band 4 nothing at all and
// band 1 no type switch. The bands that are complete still draw and edit.
juce::AudioProcessorValueTreeState::ParameterLayout partialEqLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    auto addBand = [&layout] (int n, bool withQ)
    {
        const juce::String b (n);
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID ("eq" + b + "En", 1), "En", false));
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID ("eq" + b + "Freq", 1), "Freq",
                                                                 juce::NormalisableRange<float> (20.0f, 20000.0f, 0.1f, 0.3f), 500.0f * (float) n));
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID ("eq" + b + "Gain", 1), "Gain",
                                                                 juce::NormalisableRange<float> (-18.0f, 18.0f, 0.1f), 0.0f));
        if (withQ)
            layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID ("eq" + b + "Q", 1), "Q",
                                                                     juce::NormalisableRange<float> (0.1f, 10.0f, 0.01f, 0.35f), 1.0f));
    };
    addBand (1, true);
    addBand (2, false);
    addBand (3, true);
    return layout;
}

TEST (EQCurveMissingParameters, DrawsAndEditsTheBandsItHas)
{
    displaytest::ParameterTreeHost host (partialEqLayout());
    displaytest::GestureLog gestures { host };
    EQCurveComponent curve (host.tree);
    curve.setBounds (0, 0, 945, 462);

    EXPECT_TRUE (curve.hasBand (0));
    EXPECT_FALSE (curve.hasBand (1));
    EXPECT_TRUE (curve.hasBand (2));
    EXPECT_FALSE (curve.hasBand (3));
    EXPECT_FALSE (curve.isBandPeak (0)); // no type switch: a pass filter, as the signal path reads it

    host.setNormalised ("eq2En", 1.0f);
    host.setNormalised ("eq1En", 1.0f);
    EXPECT_EQ (curve.findBandAt ({ curve.frequencyToX (1000.0f), curve.gainToY (0.0f) }), -1);

    // Band 1 is fully editable, its type buttons simply do nothing.
    auto& c = curve;
    c.mouseDown (displaytest::mouseAt (c, c.getHandlePosition (0)));
    c.mouseDrag (displaytest::mouseAt (c, { c.frequencyToX (300.0f), c.gainToY (6.0f) }));
    c.mouseUp (displaytest::mouseAt (c, {}, {}));
    EXPECT_NEAR (host.plain ("eq1Freq"), 300.0f, 0.051f);
    c.mouseWheelMove (displaytest::mouseAt (c, {}, {}), { 0.0f, 1.0f, false, false, false });
    displaytest::paintToImage (curve);
    c.mouseDown (displaytest::mouseAt (c, { 66.15f + 100.0f, 175.0f }));
    c.mouseUp (displaytest::mouseAt (c, {}, {}));
    c.mouseDoubleClick (displaytest::mouseAt (c, c.getHandlePosition (2), {}, 2));
    EXPECT_TRUE (curve.isBandEnabled (2));

    curve.setSelectedBand (1); // an absent band cannot be selected
    EXPECT_EQ (curve.getSelectedBand(), -1);
    EXPECT_TRUE (gestures.allClosedInPairs());
}
} // namespace
