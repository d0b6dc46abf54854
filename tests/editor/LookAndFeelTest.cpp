/*
 * Checks the scaling and sharing of the embedded Inter fonts, and that the custom look and feel
 * replaces the window background while sampled stock colours stay as they are.
 */
#include <gtest/gtest.h>

#include "editor/LookAndFeel_QV3.h"

TEST (InterFonts, HeightIsNominalSizeTimesOnePointZeroFive)
{
    EXPECT_FLOAT_EQ (getInterBold (10.0f).getHeight(), 10.5f);
    EXPECT_FLOAT_EQ (getInterRegular (12.5f).getHeight(), 13.125f);
}

TEST (InterFonts, EmbeddedTypefacesAreParsedOnceAndShared)
{
    const auto bold = getInterBold (14.0f);
    const auto regular = getInterRegular (14.0f);
    EXPECT_EQ (bold.getTypefacePtr()->getName(), "Inter 18pt");
    EXPECT_EQ (regular.getTypefacePtr()->getName(), "Inter 18pt");
    // Both cuts report the same name, so only the pointers and the text width can tell them apart.
    EXPECT_NE (bold.getTypefacePtr(), regular.getTypefacePtr());
    // Equal pointers at another size show that the typeface is reused, not parsed again.
    EXPECT_EQ (getInterBold (26.0f).getTypefacePtr(), bold.getTypefacePtr());
    EXPECT_EQ (getInterRegular (9.0f).getTypefacePtr(), regular.getTypefacePtr());
    // Bold really is the heavier cut: wider for the same text and height.
    EXPECT_GT (bold.getStringWidthFloat ("REDUCTION"), regular.getStringWidthFloat ("REDUCTION"));
}

TEST (LookAndFeelQV3, ChangesOnlyTheWindowBackground)
{
    LookAndFeel_QV3 qv3;
    juce::LookAndFeel_V4 stock;
    EXPECT_EQ (qv3.findColour (juce::ResizableWindow::backgroundColourId), juce::Colour (0xff0c1018));
    // The casts give ids from different enums one common type for the list.
    for (const int id : { (int) juce::TextButton::buttonColourId, (int) juce::Slider::thumbColourId, (int) juce::Label::textColourId,
                          (int) juce::PopupMenu::backgroundColourId })
        EXPECT_EQ (qv3.findColour (id), stock.findColour (id)) << std::hex << id;
}
