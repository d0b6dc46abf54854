/*
 * Cuts a signal into blocks, runs them in place through the processor in order and joins the
 * results. Both forms of processInBlocks share one loop, and the parameter helpers take and return
 * plain values, not the 0 to 1 range hosts use.
 */
#include "support/ProcessorRunner.h"

namespace testrun
{
Channels processInBlocks (BrevaneAudioProcessor& p, const Channels& input,
                          const std::function<int (int)>& nextBlockLength, bool bypassed)
{
    const int numChannels = (int) input.size();
    // The first channel sets the length, so the others must be at least as long.
    const int total = numChannels > 0 ? (int) input[0].size() : 0;
    Channels output ((size_t) numChannels, std::vector<float> ((size_t) total));

    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    int pos = 0;
    while (pos < total)
    {
        // At least 1, so that the loop moves on, and at most what is left: 1000 samples in blocks
        // of 512 run as 512 and 488.
        const int n = juce::jmin (juce::jmax (1, nextBlockLength (pos)), total - pos);
        buffer.setSize (numChannels, n, false, false, true);
        for (int ch = 0; ch < numChannels; ++ch)
            buffer.copyFrom (ch, 0, input[(size_t) ch].data() + pos, n);

        if (bypassed)
            p.processBlockBypassed (buffer, midi);
        else
            p.processBlock (buffer, midi);

        for (int ch = 0; ch < numChannels; ++ch)
            std::copy (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + n, output[(size_t) ch].data() + pos);
        pos += n;
    }
    return output;
}

Channels processInBlocks (BrevaneAudioProcessor& p, const Channels& input, int blockLength, bool bypassed)
{
    return processInBlocks (p, input, [blockLength] (int) { return blockLength; }, bypassed);
}

void setParameter (BrevaneAudioProcessor& p, const juce::ParameterID& id, float plainValue)
{
    auto* param = p.parameters.getParameter (id.getParamID());
    param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
}

float getParameter (BrevaneAudioProcessor& p, const juce::ParameterID& id)
{
    return p.parameters.getRawParameterValue (id.getParamID())->load();
}
} // namespace testrun
