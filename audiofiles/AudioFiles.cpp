/*
 * Turns a command-line path into a checked, opened audio file and then into a callable that
 * delivers its samples. openAudioFile runs the path check first, opens the file and refuses what
 * the rest cannot handle, so fileReader can assume one or two channels. Failures come back as a
 * Status carrying exitInput and a message built from the role and full path. The callables from
 * fileReader keep references to the AudioInput, which must outlive them.
 */
#include "audiofiles/AudioFiles.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace qv3cli
{
juce::AudioFormatManager& audioFormats()
{
    static juce::AudioFormatManager manager;
    // The static initialiser runs once, on the first call, so the formats are not registered again
    // by later calls.
    static const bool registered = [] { manager.registerBasicFormats(); return true; }();
    juce::ignoreUnused (registered);
    return manager;
}

juce::File resolvePath (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

Status checkInputPath (const juce::File& file, const juce::String& role)
{
    const auto path = file.getFullPathName();
    const auto name = role + " '" + path + "'";
    struct stat target {}, link {};
    // stat follows links while lstat looks at the link itself, so a name that only lstat finds is
    // a link whose target cannot be reached.
    if (::stat (path.toRawUTF8(), &target) != 0)
        return Status::failure (exitInput, "cannot read " + name
                                               + (::lstat (path.toRawUTF8(), &link) == 0 ? juce::String (": it is a broken link")
                                                                                          : juce::String (": no such file")));
    if (S_ISDIR (target.st_mode))
        return Status::failure (exitInput, "cannot read " + name + ": it is a folder");
    if (! S_ISREG (target.st_mode))
        return Status::failure (exitInput, "cannot read " + name + ": it is not a regular file (a device, pipe or socket)");
    return Status::success();
}

Status openAudioFile (const juce::File& file, const juce::String& role, std::unique_ptr<AudioInput>& input)
{
    if (auto st = checkInputPath (file, role); ! st.ok())
        return st;

    const auto name = role + " '" + file.getFullPathName() + "'";
    input = AudioInput::open (file);
    if (input == nullptr)
    {
        // A null input can mean an unreadable file or an unknown format; opening the file again
        // tells which message applies.
        const bool readable = juce::FileInputStream (file).openedOk();
        return Status::failure (exitInput, "cannot read " + name
                                               + (readable ? juce::String (": not a WAV, AIFF or FLAC file")
                                                           : juce::String (": permission denied")));
    }

    const auto& reader = input->getReader();
    if (reader.numChannels > 2)
        return Status::failure (exitInput, name + " has " + juce::String (reader.numChannels)
                                               + " channels; only mono and stereo files are supported");
    if (reader.numChannels < 1 || reader.sampleRate <= 0.0 || reader.lengthInSamples < 0)
        return Status::failure (exitInput, "cannot read " + name + ": the file declares no usable audio");
    // The header may claim samples that the file lacks: one claiming 1000 but ending right after
    // its header gives 0 here, and the damage notes explain why.
    if (input->getEndOfAudio() <= 0)
        return Status::failure (exitInput, "cannot read " + name + ": the file holds no audio"
                                               + (input->getDamage().isEmpty() ? juce::String()
                                                                               : " (" + input->getDamage().joinIntoString ("; ") + ")"));
    return Status::success();
}

SampleReader fileReader (AudioInput& input, int numChannels, juce::int64 offset)
{
    auto& reader = input.getReader();
    if (numChannels == 1 && reader.numChannels == 2)
    {
        // Shared ownership keeps the lambda copyable; its copies use the same scratch buffer, so
        // they must not run at the same time.
        auto scratch = std::make_shared<juce::AudioBuffer<float>>();
        return [&input, &reader, offset, scratch] (juce::AudioBuffer<float>& dest, int destStart, juce::int64 position, int n)
        {
            scratch->setSize (2, n, false, false, true);
            reader.read (scratch.get(), 0, n, offset + position, true, true);
            // The copy overwrites the old contents before the add, giving the mean: 0.8 and 0.4
            // become 0.6.
            dest.copyFrom (0, destStart, scratch->getReadPointer (0), n, 0.5f);
            dest.addFrom (0, destStart, scratch->getReadPointer (1), n, 0.5f);
            // With offset 0, position 900, n 512 and audio ending at 1000, this returns 100.
            return input.available (offset + position, n);
        };
    }

    // Same channel count, or a mono file into two channels (the reader duplicates it).
    return [&input, &reader, offset] (juce::AudioBuffer<float>& dest, int destStart, juce::int64 position, int n)
    {
        reader.read (&dest, destStart, n, offset + position, true, true);
        return input.available (offset + position, n);
    };
}

bool isSameFile (const juce::File& a, const juce::File& b)
{
    if (a.getFullPathName() == b.getFullPathName())
        return true;

    struct stat sa {}, sb {};
    // Device and inode together identify a file, so hard links match too.
    if (::stat (a.getFullPathName().toRawUTF8(), &sa) == 0 && ::stat (b.getFullPathName().toRawUTF8(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;

    // A target that does not exist yet can still be an input through a linked folder.
    const auto canonicalParent = [] (const juce::File& f)
    {
        char resolved[PATH_MAX];
        const auto parent = f.getParentDirectory().getFullPathName();
        // Only the folder is resolved, because realpath fails on a missing file; if the folder is
        // missing too, its path is compared as written.
        return juce::String (::realpath (parent.toRawUTF8(), resolved) != nullptr ? resolved : parent.toRawUTF8())
               + "/" + f.getFileName();
    };
    return canonicalParent (a) == canonicalParent (b);
}

} // namespace qv3cli
