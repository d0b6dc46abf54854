/*
 * Moves processor state between a file and memory. Loading runs its checks from path and size to
 * content and version, and the processor is touched only after they all pass; saving just returns
 * the bytes and leaves writing them to the caller.
 */
#include "render/StateFile.h"

#include "audiofiles/AudioFiles.h"

namespace qv3cli
{
namespace
{
// Newest state format this build reads.
constexpr int supportedStateVersion = 1;

// A state is the parameters and two noise profiles, some tens of kilobytes; nothing larger is
// read into memory.
constexpr juce::int64 maxStateBytes = 4 << 20;
} // namespace

Status loadStateFile (BrevaneAudioProcessor& processor, const juce::File& file)
{
    const auto name = "state file '" + file.getFullPathName() + "'";
    if (auto st = checkInputPath (file, "state file"); ! st.ok())
        return st;
    // Checked before the file is read; the limit of 4194304 bytes also keeps the casts to int
    // below from overflowing.
    if (file.getSize() > maxStateBytes)
        return Status::failure (exitInput, name + " is " + juce::File::descriptionOfSizeInBytes (file.getSize())
                                               + ", far larger than any QV-3 state; it is not one");

    juce::MemoryBlock blob;
    if (! file.loadFileAsData (blob))
        return Status::failure (exitInput, "cannot read " + name + ": permission denied");

    const auto xml = BrevaneAudioProcessor::readStateXml (blob.getData(), (int) blob.getSize());
    if (xml == nullptr || ! xml->hasTagName ("Parameters"))
        return Status::failure (exitInput, name + " is not a QV-3 state (written by --save-state or a host)");

    // A state without the attribute counts as version 0 and is accepted, as is 1; 2 is refused.
    const int version = xml->getIntAttribute ("stateVersion", 0);
    if (version > supportedStateVersion)
        return Status::failure (exitInput, name + " has state version " + juce::String (version)
                                               + "; this qv3 reads version " + juce::String (supportedStateVersion));

    // The parsed XML served only the checks; the processor gets the original bytes.
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
    return Status::success();
}

juce::MemoryBlock saveState (BrevaneAudioProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}
} // namespace qv3cli
