// Where the processor meets its editor and the plug-in formats meet the processor. It sits
// above both the processor and the editor in the build, so neither depends on the other's
// library: the processor declares createEditor, and only the finished plug-in (and the
// programs and tests built like it) define it here.
#include "editor/PluginEditor.h"
#include "plugin/PluginProcessor.h"

juce::AudioProcessorEditor* BrevaneAudioProcessor::createEditor()
{
    return new BrevaneAudioProcessorEditor (*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new BrevaneAudioProcessor();
}
