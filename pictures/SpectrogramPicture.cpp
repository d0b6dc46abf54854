/*
 * Draws two recordings as spectrograms, one above the other, and saves images as PNG.
 * drawSpectrogramComparison sets out the page, computes one spectrum column per plot pixel for
 * each buffer and hands the results to paintPanel. Both panels and the legend take their colours
 * from colourFor, so the same colour means the same level everywhere. rowHz maps pixel rows to
 * frequencies and the grid in paintPanel applies its inverse, so a change to one needs the same
 * change in the other.
 */
#include "pictures/SpectrogramPicture.h"

#include <QV3Fonts.h>

#include <cmath>

namespace qv3cli
{
namespace
{
using Pic = SpectrogramPicture;

juce::Font interFont (bool bold, float height)
{
    // Each typeface is created on the first call and then shared; later calls only set the height.
    static const auto regular = juce::Typeface::createSystemTypefaceFor (QV3Fonts::InterRegular_ttf, QV3Fonts::InterRegular_ttfSize);
    static const auto boldFace = juce::Typeface::createSystemTypefaceFor (QV3Fonts::InterBold_ttf, QV3Fonts::InterBold_ttfSize);
    return juce::Font (bold ? boldFace : regular).withHeight (height);
}

// Dark violet through red to pale yellow: quiet is dark, loud is bright.
const std::vector<juce::Colour>& colourTable()
{
    static const auto table = []
    {
        juce::ColourGradient g;
        g.addColour (0.00, juce::Colour (0xff000004));
        g.addColour (0.15, juce::Colour (0xff1c1044));
        g.addColour (0.35, juce::Colour (0xff51127c));
        g.addColour (0.50, juce::Colour (0xff832681));
        g.addColour (0.65, juce::Colour (0xffb73779));
        g.addColour (0.80, juce::Colour (0xffe75263));
        g.addColour (0.90, juce::Colour (0xfffc8961));
        g.addColour (1.00, juce::Colour (0xfffcfdbf));
        // Sampled once into 256 entries, so colouring a pixel costs an index rather than a
        // gradient evaluation.
        std::vector<juce::Colour> t (256);
        for (int i = 0; i < 256; ++i)
            t[(size_t) i] = g.getColourAtPosition (i / 255.0);
        return t;
    }();
    return table;
}

// Maps floorDb to entry 0 and ceilingDb to entry 255, so -70 dB, halfway, gives 128. Levels beyond
// either end take the end colour.
juce::Colour colourFor (float db)
{
    const float x = (db - Pic::floorDb) / (Pic::ceilingDb - Pic::floorDb);
    return colourTable()[(size_t) juce::jlimit (0, 255, (int) std::lround (x * 255.0f))];
}

// Stops the axis at half the sample rate, above which there is no content: 20 kHz for 44.1 kHz
// audio, but 8 kHz for 16 kHz audio.
double topHz (double sampleRate) { return juce::jmin (Pic::maxHz, 0.5 * sampleRate); }

// Frequency at the top edge of plot row y (0 = top) and at its bottom edge.
double rowHz (int y, double sampleRate)
{
    const double t = (double) y / Pic::panelHeight;
    // Equal frequency ratios get equal heights. With a 20 kHz top, row 0 is 20 kHz, row 280 is 30
    // Hz and row 140 their geometric mean, about 775 Hz.
    return Pic::minHz * std::pow (topHz (sampleRate) / Pic::minHz, 1.0 - t);
}

void paintPanel (juce::Graphics& g, const Spectrogram& s, int panelTop, const juce::String& label)
{
    juce::Image plot (juce::Image::RGB, Pic::plotWidth, Pic::panelHeight, false);
    {
        // Lives in its own block so that pixel access has ended before the image is drawn.
        juce::Image::BitmapData pixels (plot, juce::Image::BitmapData::writeOnly);
        const double binHz = s.sampleRate / Spectrogram::frameSize;
        for (int y = 0; y < Pic::panelHeight; ++y)
        {
            const double hiBin = rowHz (y, s.sampleRate) / binHz, loBin = rowHz (y + 1, s.sampleRate) / binHz;
            const int lo = juce::jlimit (0, Spectrogram::numBins - 1, (int) std::floor (loBin));
            // Clamped from lo upwards, so hi never falls below lo and the loop for the loudest bin
            // has a valid range.
            const int hi = juce::jlimit (lo, Spectrogram::numBins - 1, (int) std::ceil (hiBin));
            for (int x = 0; x < Pic::plotWidth && x < s.numColumns; ++x)
            {
                float db;
                if (hi - lo <= 1)
                {
                    // Below one bin per row: interpolate between the two nearest bins.
                    const double centre = 0.5 * (loBin + hiBin);
                    // Stops at the last bin but one, because b + 1 is read too. A centre of 4.3
                    // gives b = 4 and f = 0.3, so 70 % of bin 4 and 30 % of bin 5.
                    const int b = juce::jlimit (0, Spectrogram::numBins - 2, (int) std::floor (centre));
                    const float f = (float) juce::jlimit (0.0, 1.0, centre - b);
                    db = s.level (x, b) + f * (s.level (x, b + 1) - s.level (x, b));
                }
                else
                {
                    // Many bins per row: show the loudest, so narrow lines stay visible.
                    db = s.level (x, lo);
                    for (int b = lo + 1; b <= hi; ++b)
                        db = juce::jmax (db, s.level (x, b));
                }
                pixels.setPixelColour (x, y, colourFor (db));
            }
        }
    }
    g.drawImageAt (plot, Pic::plotLeft, panelTop);

    const auto textColour = juce::Colour (0xffc8ccd4);

    // Frequency grid and labels.
    g.setFont (interFont (false, 11.0f));
    for (double f : { 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0 })
    {
        if (f > topHz (s.sampleRate))
            continue;
        // The inverse of rowHz, as a fraction measured from the top. With a 20 kHz top, 1 kHz
        // gives about 0.46, some 129 px below the panel's top.
        const double t = 1.0 - std::log (f / Pic::minHz) / std::log (topHz (s.sampleRate) / Pic::minHz);
        const float y = (float) panelTop + (float) (t * Pic::panelHeight);
        g.setColour (juce::Colours::white.withAlpha (0.18f));
        g.drawHorizontalLine ((int) y, (float) Pic::plotLeft, (float) (Pic::plotLeft + Pic::plotWidth));
        g.setColour (textColour);
        const auto text = f >= 1000.0 ? juce::String (f / 1000.0, 0) + "k" : juce::String ((int) f);
        g.drawText (text, 0, (int) y - 7, Pic::plotLeft - 8, 14, juce::Justification::centredRight);
    }

    // Drawn after the plot and grid, so the label stays readable on any colour.
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.fillRoundedRectangle ((float) Pic::plotLeft + 8.0f, (float) panelTop + 8.0f, 74.0f, 22.0f, 4.0f);
    g.setColour (juce::Colours::white);
    g.setFont (interFont (true, 13.0f));
    g.drawText (label, Pic::plotLeft + 8, panelTop + 8, 74, 22, juce::Justification::centred);
}
} // namespace

juce::Image drawSpectrogramComparison (const juce::AudioBuffer<float>& before, const juce::AudioBuffer<float>& after,
                                       double sampleRate, const juce::String& title)
{
    juce::Image image (juce::Image::RGB, Pic::width, Pic::height, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff14161a));

    const auto textColour = juce::Colour (0xffc8ccd4);
    g.setColour (juce::Colours::white);
    g.setFont (interFont (true, 18.0f));
    g.drawText (title, Pic::plotLeft, 14, Pic::plotWidth, 24, juce::Justification::centredLeft);

    const int afterTop = Pic::top + Pic::panelHeight + Pic::gap;
    paintPanel (g, computeSpectrogram (before, sampleRate, Pic::plotWidth), Pic::top, "BEFORE");
    paintPanel (g, computeSpectrogram (after, sampleRate, Pic::plotWidth), afterTop, "AFTER");

    // Axis captions.
    g.setColour (textColour);
    g.setFont (interFont (false, 11.0f));
    g.drawText ("Hz", 0, Pic::top - 18, Pic::plotLeft - 8, 14, juce::Justification::centredRight);

    // Time axis under the lower panel, one tick per second (or per ten seconds when long).
    const double seconds = before.getNumSamples() / sampleRate;
    // The length comes from `before` alone, so the ticks fit the lower panel only when both
    // buffers are equally long. A 45 s recording gets a tick every 5 s.
    const double step = seconds > 60.0 ? 10.0 : (seconds > 20.0 ? 5.0 : 1.0);
    const int axisY = afterTop + Pic::panelHeight;
    for (double t = 0.0; t <= seconds + 1e-9; t += step)
    {
        // Scaled by plotWidth - 1 so that a tick at the very end lands on the last pixel column,
        // not one past it.
        const int x = Pic::plotLeft + (int) std::lround (t / seconds * (Pic::plotWidth - 1));
        g.fillRect (x, axisY, 1, 5);
        g.drawText (juce::String ((int) t), x - 20, axisY + 6, 40, 14, juce::Justification::centred);
    }
    g.drawText ("seconds", Pic::plotLeft, axisY + 22, Pic::plotWidth, 14, juce::Justification::centred);

    // Colour legend.
    const int barX = Pic::plotLeft + Pic::plotWidth + 24, barW = 14;
    const int barTop = Pic::top, barH = 2 * Pic::panelHeight + Pic::gap;
    for (int y = 0; y < barH; ++y)
    {
        // Dividing by barH - 1 puts ceilingDb exactly on the first row and floorDb exactly on the
        // last.
        const float db = Pic::ceilingDb - (Pic::ceilingDb - Pic::floorDb) * (float) y / (float) (barH - 1);
        g.setColour (colourFor (db));
        g.fillRect (barX, barTop + y, barW, 1);
    }
    g.setColour (textColour);
    // The 0.1 margin keeps the floor's label should repeated float subtraction end slightly below
    // it.
    for (float db = Pic::ceilingDb; db >= Pic::floorDb - 0.1f; db -= 20.0f)
    {
        const int y = barTop + (int) std::lround ((Pic::ceilingDb - db) / (Pic::ceilingDb - Pic::floorDb) * (barH - 1));
        g.drawText (juce::String ((int) db), barX + barW + 4, y - 7, 40, 14, juce::Justification::centredLeft);
    }
    g.drawText ("dB", barX - 4, barTop - 18, 40, 14, juce::Justification::centredLeft);
    return image;
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    juce::FileOutputStream stream (file);
    if (! stream.openedOk())
        return false;
    // JUCE opens an existing file for appending, so without these two steps the picture would land
    // behind the old content. truncate cuts at the current position, so the rewind comes first. A
    // failure after this point leaves the old file already emptied.
    stream.setPosition (0);
    stream.truncate();
    juce::PNGImageFormat png;
    return png.writeImageToStream (image, stream) && stream.getStatus().wasOk();
}
} // namespace qv3cli
