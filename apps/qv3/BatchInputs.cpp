/*
 * Turns names from the command line and from lists into the items a batch renders, and picks those
 * of one shard. namedInputs and readInputList give entries whose relativePath still holds the name
 * as typed; collectBatchInputs resolves them, walks folders and sets relativePath to the place
 * below the output folder. A list line that cannot be used travels along as an item with its error
 * set. Sharding hashes the final relativePath, so it has to come after collecting.
 */
#include "qv3/BatchInputs.h"

#include "audiofiles/AudioFiles.h"

#include <algorithm>
#include <map>
#include <string>

namespace qv3cli
{
namespace
{
bool hasAudioExtension (const juce::File& f)
{
    return f.hasFileExtension ("wav;aif;aiff;flac");
}

// A file named on the command line or in a list keeps its path as typed, when that stays
// inside the working folder; outside it only its name is left to mirror.
juce::String relativePathOfFile (const juce::File& file)
{
    // With /data as working folder, /data/a/x.wav gives "a/x.wav", while /mnt/a/x.wav gives just
    // "x.wav".
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    if (file.isAChildOf (cwd))
        return file.getRelativePathFrom (cwd);
    return file.getFileName();
}

std::vector<BatchItem> filesInFolder (const juce::File& folder, const juce::File& outDir)
{
    std::vector<BatchItem> found;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles | juce::File::ignoreHiddenFiles,
                                                            juce::File::FollowSymlinks::noCycles))
    {
        const auto f = entry.getFile();
        // Outputs of an earlier run, when the output folder lies inside the input folder.
        if (! hasAudioExtension (f) || f.isAChildOf (outDir))
            continue;
        found.push_back ({ f, f.getRelativePathFrom (folder), {} });
    }
    // Directories are walked in no fixed order; sorting gives the same order from run to run.
    std::sort (found.begin(), found.end(), [] (const BatchItem& a, const BatchItem& b) { return a.relativePath < b.relativePath; });
    return found;
}
} // namespace

std::vector<BatchItem> namedInputs (const juce::StringArray& paths)
{
    std::vector<BatchItem> named;
    for (const auto& path : paths)
        named.push_back ({ {}, path, {} });
    return named;
}

Status collectBatchInputs (const std::vector<BatchItem>& inputs, const juce::File& outDir, std::vector<BatchItem>& items)
{
    std::map<juce::String, juce::File> byRelativePath;
    juce::StringArray paths;

    for (const auto& named : inputs)
    {
        if (named.error.isNotEmpty())
        {
            items.push_back (named);
            continue;
        }
        const auto& path = named.relativePath;
        paths.add (path);
        const auto f = resolvePath (path);
        std::vector<BatchItem> found;
        if (f.isDirectory())
        {
            if (isSameFile (f, outDir))
                return Status::failure (exitOutput, "the output folder '" + outDir.getFullPathName()
                                                        + "' is an input folder; the outputs would replace their inputs");
            found = filesInFolder (f, outDir);
        }
        else
        {
            found.push_back ({ f, relativePathOfFile (f), {} });
        }

        for (auto& item : found)
        {
            // relativePath names the output, so two different inputs sharing one would overwrite
            // each other: take.wav in two input folders refuses the batch. The same file named
            // twice is kept once, without a message.
            const auto [it, added] = byRelativePath.emplace (item.relativePath, item.input);
            if (added)
                items.push_back (std::move (item));
            else if (! isSameFile (it->second, item.input))
                return Status::failure (exitUsage, "'" + it->second.getFullPathName() + "' and '" + item.input.getFullPathName()
                                                       + "' would both be written to '"
                                                       + outDir.getChildFile (item.relativePath).getFullPathName() + "'");
        }
    }

    // Entries with an error count as items, so a list of nothing but unusable lines passes here
    // and each line fails on its own later.
    if (items.empty())
        return Status::failure (exitInput, "no WAV, AIFF or FLAC files found in " + paths.joinIntoString (", "));
    return Status::success();
}

std::vector<BatchItem> readInputList (std::istream& in)
{
    // Longer than any path a system accepts: such a line is damage, not a name.
    constexpr size_t maxLineBytes = 16384;

    std::vector<BatchItem> entries;
    std::string line;
    bool overlong = false;
    int lineNumber = 0;

    // Blank lines add no entry but are counted, so the numbers match the file. The overlong test
    // comes first because a line cut at the limit may end inside a UTF-8 character. trim() also
    // takes off the '\r' of Windows line ends.
    const auto endLine = [&]
    {
        ++lineNumber;
        const auto where = "line " + juce::String (lineNumber) + " of the list";
        const bool control = std::any_of (line.begin(), line.end(), [] (char c) { return (unsigned char) c < 0x20 && c != '\t' && c != '\r'; });
        if (overlong)
            entries.push_back ({ {}, where, where + " is longer than any path; it was left out" });
        else if (control || ! juce::CharPointer_UTF8::isValidString (line.data(), (int) line.size()))
            entries.push_back ({ {}, where, where + " is not a path (it holds control characters or is not UTF-8 text)" });
        else if (const auto path = juce::String::fromUTF8 (line.data(), (int) line.size()).trim(); path.isNotEmpty())
            entries.push_back ({ {}, path, {} });
        line.clear();
        overlong = false;
    };

    for (char c; in.get (c);)
    {
        // Bytes beyond the limit are dropped, so a huge line takes no more memory than the limit.
        // A line of exactly 16384 bytes is still accepted.
        if (c == '\n')
            endLine();
        else if (line.size() < maxLineBytes)
            line.push_back (c);
        else
            overlong = true;
    }
    // The last line may come without a newline.
    if (! line.empty() || overlong)
        endLine();
    return entries;
}

std::uint32_t fnv1a32 (const juce::String& text) noexcept
{
    std::uint32_t hash = 2166136261u;
    for (auto* p = text.toRawUTF8(); *p != 0; ++p)
    {
        // Where char is signed, a non-ASCII byte would be sign-extended without the cast and hash
        // differently than on other machines, which would split the shards differently there. The
        // multiplication wraps at 32 bits.
        hash ^= (std::uint8_t) *p;
        hash *= 16777619u;
    }
    return hash;
}

bool isInShard (const juce::String& relativePath, int k, int n) noexcept
{
    // Shards count from 1: with n = 4, a remainder of 2 belongs to k = 3. A path has one
    // remainder, so it falls into exactly one shard as long as all runs use the same n.
    return n <= 1 || (int) (fnv1a32 (relativePath) % (std::uint32_t) n) == k - 1;
}

void selectShard (std::vector<BatchItem>& items, int k, int n)
{
    items.erase (std::remove_if (items.begin(), items.end(),
                                 [k, n] (const BatchItem& item) { return ! isInShard (item.relativePath, k, n); }),
                 items.end());
}
} // namespace qv3cli
