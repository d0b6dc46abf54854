/*
 * Builds a processor and prints the plug-in's identity and a table of its parameters from it. The
 * latency, ranges and defaults are asked of that live instance, so the processor has to be
 * prepared before the printing starts. The manufacturer, version and codes come from the
 * JucePlugin macros instead.
 */
#include "qv3/InfoCommand.h"

#include "audiofiles/AudioFiles.h"
#include "render/ParameterSettings.h"
#include "render/Render.h"

namespace qv3cli
{
namespace
{
// A four-character code as its characters ("Vlmr").
juce::String codeText (int code)
{
    // The top byte comes first: 0x566C6D72 gives 0x56, 0x6C, 0x6D, 0x72, which reads "Vlmr".
    juce::String s;
    for (int shift = 24; shift >= 0; shift -= 8)
        s << (juce::juce_wchar) ((code >> shift) & 0xff);
    return s;
}
} // namespace

void printInfo (std::ostream& out)
{
    BrevaneAudioProcessor processor;
    prepareProcessor (processor, 2, 48000.0, 512);

    juce::StringArray formatNames;
    // Cuts the name at its last " file", so "WAV file" is listed as "WAV"; a name without it stays
    // whole.
    for (auto* f : audioFormats())
        formatNames.add (f->getFormatName().upToLastOccurrenceOf (" file", false, false));

    out << processor.getName() << " " << JucePlugin_VersionString << " by " << JucePlugin_Manufacturer << "\n"
        << "  category     " << JucePlugin_Vst3Category << "\n"
        << "  codes        manufacturer " << codeText (JucePlugin_ManufacturerCode) << ", plug-in "
        << codeText (JucePlugin_PluginCode) << "\n"
        << "  channels     mono or stereo (input layout = output layout)\n"
        << "  latency      " << processor.getLatencySamples() << " samples at any sample rate (qv3 render removes it)\n"
        << "  file formats " << formatNames.joinIntoString (", ") << "\n\n";

    const auto& params = processor.getParameters();
    out << params.size() << " parameters (set with: qv3 render ... --set ID=VALUE):\n";
    out << "  " << juce::String ("ID").paddedRight (' ', 15) << juce::String ("name").paddedRight (' ', 22)
        << juce::String ("range").paddedRight (' ', 16) << juce::String ("step").paddedRight (' ', 7) << "default\n";

    for (auto* p : params)
    {
        // Only a ranged parameter has the plain-value range and step that the table shows, so
        // others get no row.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (ranged == nullptr)
            continue;
        const bool isSwitch = dynamic_cast<juce::AudioParameterBool*> (p) != nullptr;
        const auto& range = ranged->getNormalisableRange();
        // The value a fresh instance runs with (the tree snaps declared defaults to the
        // parameter's interval).
        const double def = processor.parameters.getRawParameterValue (ranged->getParameterID())->load();

        // A switch shows its two states here and a dash for its step, while its default still
        // prints as a number.
        const auto rangeText = isSwitch ? juce::String ("0/1 (off/on)")
                                        : formatPlainValue (range.start) + " .. " + formatPlainValue (range.end);
        const auto stepText = isSwitch ? juce::String ("-") : formatPlainValue (range.interval);
        // The widths match those of the heading above and must change with them. Padding never
        // shortens, so a longer text pushes the rest of its row to the right.
        out << "  " << ranged->getParameterID().paddedRight (' ', 15) << ranged->getName (64).paddedRight (' ', 22)
            << rangeText.paddedRight (' ', 16) << stepText.paddedRight (' ', 7) << formatPlainValue (def) << "\n";
    }
    out.flush();
}
} // namespace qv3cli
