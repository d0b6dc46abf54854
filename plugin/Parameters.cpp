/*
 * Builds the JUCE side of the parameters from parameterTable: identifiers, layout, listener list
 * and value pointers. Each is made by walking the table, so a new row reaches them all without a
 * change here.
 */
#include "plugin/Parameters.h"

namespace ParameterIDs
{
namespace
{
struct Identifiers
{
    std::array<juce::ParameterID, count> ids;
    std::array<const juce::ParameterID*, count> inOrder;

    Identifiers()
    {
        for (size_t i = 0; i < parameterTable.size(); ++i)
        {
            ids[i] = juce::ParameterID { parameterTable[i].id, 1 };
            // Points into this same object, so a copy would still refer to the original's ids;
            // identifiers() therefore hands out a reference to its single instance.
            inOrder[i] = &ids[i];
        }
    }
};

// Built on first use, so that the named references above can be initialised from any
// translation unit in any order.
const Identifiers& identifiers()
{
    static const Identifiers instance;
    return instance;
}
} // namespace

const juce::ParameterID& of (Param p) { return identifiers().ids[paramIndex (p)]; }

const std::array<const juce::ParameterID*, count>& all() { return identifiers().inOrder; }
} // namespace ParameterIDs

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& row : parameterTable)
    {
        const auto& id = ParameterIDs::of (row.param);
        if (row.kind == ParamKind::toggle)
            layout.add (std::make_unique<juce::AudioParameterBool> (id, row.name, row.defaultValue > 0.5f));
        else
            layout.add (std::make_unique<juce::AudioParameterFloat> (
                id, row.name, juce::NormalisableRange<float> (row.minimum, row.maximum, row.interval, row.skew),
                row.defaultValue));
    }

    return layout;
}

const std::vector<const juce::ParameterID*>& reactingParameters()
{
    static const auto reacting = [] {
        std::vector<const juce::ParameterID*> ids;
        // Holds pointers to the static identifiers, which stay valid after this list is built.
        for (const auto& row : parameterTable)
            if (row.reaction != ParamReaction::none)
                ids.push_back (&ParameterIDs::of (row.param));
        return ids;
    }();
    return reacting;
}

ParamReaction reactionOf (const juce::String& parameterID) noexcept
{
    for (const auto& row : parameterTable)
        if (parameterID == row.id)
            return row.reaction;
    return ParamReaction::none;
}

// Needs a tree that already holds its parameters. The stored pointers refer to values inside the
// tree, so it must outlive every later load.
void ParameterCache::fill (juce::AudioProcessorValueTreeState& tree)
{
    for (const auto& row : parameterTable)
        values[paramIndex (row.param)] = tree.getRawParameterValue (row.id);
}
