/*
 * Exercises the spectrum display at two levels: the free functions that turn a pixel column into a
 * fractional bin and then into a level, and the painted component. The mapping tests pin both ends
 * of the frequency axis and its independence from the sample rate. The paint tests write levels
 * into a SpectrumDisplayData that the component holds by pointer, render it to an image and probe
 * single pixels, so bounds must be set before each paint.
 */
#include "editor/displays/PostSpectrumComponent.h"
#include "editor/SpectrumDisplayData.h"
#include "support/DisplayTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
TEST (SpectrumColumnMapping, LastColumnSamplesTheTopOfTheAxisAtEveryRate)
{
    struct Case { float rate, lastBin; };
    for (auto c : { Case { 44100.0f, 932.2f }, Case { 96000.0f, 428.3f }, Case { 48000.0f, 856.4f } })
    {
        // Bins are rate / 2048 Hz apart, about 21.53 Hz at 44.1 kHz, so bin 932.2 lies near 20073
        // Hz, 1000 times the 20.073 Hz of column 0.
        EXPECT_NEAR (spectrumBinPositionForColumn (945.0f, 945.0f, c.rate), c.lastBin, 0.2f) << c.rate;
        // The same frequency lands in the same column whatever the rate.
        EXPECT_NEAR (spectrumBinPositionForColumn (472.0f, 945.0f, c.rate) * c.rate / 2048.0f, 632.46f, 0.1f);
    }
    EXPECT_NEAR (spectrumBinPositionForColumn (0.0f, 945.0f, 44100.0f), 20.073f / (44100.0f / 2048.0f), 1e-3f);
}

TEST (SpectrumColumnMapping, InterpolatesBetweenBinsAndExtrapolatesPastTheLast)
{
    std::vector<float> v (1025, 0.0f);
    v[10] = 0.2f;
    v[11] = 0.6f;
    v[1023] = 0.5f;
    v[1024] = 0.6f;

    // 0.2 plus a quarter of the 0.4 step up to bin 11 gives 0.3.
    EXPECT_FLOAT_EQ (interpolateSpectrum (v.data(), 1025, 10.25f), 0.3f);
    EXPECT_FLOAT_EQ (interpolateSpectrum (v.data(), 1025, 1024.0f), 0.6f);
    // Past bin 1024 (rates below ~40.1 kHz) the last segment is extended, not clamped.
    EXPECT_FLOAT_EQ (interpolateSpectrum (v.data(), 1025, 1025.5f), 0.75f);

    const float lastAt32k = spectrumBinPositionForColumn (945.0f, 945.0f, 32000.0f);
    EXPECT_GT (lastAt32k, 1024.0f);
    EXPECT_NEAR (interpolateSpectrum (v.data(), 1025, lastAt32k), 0.5f + 0.1f * (lastAt32k - 1023.0f), 1e-4f);
}

TEST (SpectrumColumnMapping, UnconfiguredRateFallsBackInsteadOfDividingByZero)
{
    // NaN compares false with everything, so a plain "rate <= 0" check would let it through.
    for (float rate : { 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN() })
        EXPECT_FLOAT_EQ (spectrumBinPositionForColumn (945.0f, 945.0f, rate),
                         spectrumBinPositionForColumn (945.0f, 945.0f, 44100.0f));
}

class PostSpectrumPaintTest : public ::testing::Test
{
protected:
    PostSpectrumPaintTest()
    {
        // Equal bins make both curves flat, so their height is the same at every column.
        for (int i = 0; i < SpectrumDisplayData::numBins; ++i)
        {
            data.inputSpectrumSmoothed[i] = 0.8f;
            data.outputSpectrumSmoothed[i] = 0.3f;
        }
    }

    static bool isCyan (juce::Colour c) { return c.getBlue() > 150 && c.getRed() < 100; }

    // Declared before the component that keeps its address, and so destroyed after it.
    SpectrumDisplayData data;
    PostSpectrumComponent spectrum { &data };
};

TEST_F (PostSpectrumPaintTest, InputCurveIsHiddenWhileDeltaIsOn)
{
    spectrum.setBounds (0, 0, 945, 462);
    const int x = 400;
    const int inputLineY = (int) (462.0f - 0.92f * 0.8f * 462.0f);  // 121.9
    const int outputLineY = (int) (462.0f - 0.92f * 0.3f * 462.0f); // 334.5

    auto image = displaytest::paintToImage (spectrum);
    EXPECT_TRUE (isCyan (image.getPixelAt (x, inputLineY)));
    EXPECT_GT (image.getPixelAt (x, outputLineY).getRed(), 200);

    // Changed in place: the next paint has to pick it up through the pointer.
    data.deltaActive = true;
    image = displaytest::paintToImage (spectrum);
    EXPECT_FALSE (isCyan (image.getPixelAt (x, inputLineY)));
    // Row 227 is below the input line but above the output line.
    EXPECT_FALSE (isCyan (image.getPixelAt (x, (inputLineY + outputLineY) / 2))) << "input fill";
    EXPECT_GT (image.getPixelAt (x, outputLineY).getRed(), 200) << "the output curve stays";

    data.deltaActive = false;
    EXPECT_TRUE (isCyan (displaytest::paintToImage (spectrum).getPixelAt (x, inputLineY)));
}

TEST_F (PostSpectrumPaintTest, GridNeedsMoreThanSeventeenPixelsOfHeight)
{
    for (auto& v : data.inputSpectrumSmoothed) v = 0.0f;
    for (auto& v : data.outputSpectrumSmoothed) v = 0.0f;

    // The axis covers a 1000:1 range (6.90776 = ln 1000), so the 1 kHz line falls at column 535.
    const int gridX = juce::roundToInt (945.0f * std::log (1000.0f / 20.0f) / 6.90776f);
    auto gridVisible = [&] (int height, int row)
    {
        spectrum.setBounds (0, 0, 945, height);
        const auto image = displaytest::paintToImage (spectrum);
        return image.getPixelAt (gridX, row) != image.getPixelAt (gridX + 3, row);
    };

    EXPECT_TRUE (gridVisible (40, 10));
    EXPECT_FALSE (gridVisible (40, 30)) << "the lines stop 17 px above the bottom";
    EXPECT_TRUE (gridVisible (18, 0));
    EXPECT_FALSE (gridVisible (17, 0));
    EXPECT_FALSE (gridVisible (17, 8));
}
} // namespace
