#include "qv3/BatchInputs.h"
#include "apps/CliTestSupport.h"

#include <map>
#include <set>
#include <tuple>

// Which files a batch takes and where their outputs go, and how --shard splits them.
namespace
{
class BatchInputs : public clitest::ScratchFolder
{
protected:
    void SetUp() override
    {
        ScratchFolder::SetUp();
        previousCwd = juce::File::getCurrentWorkingDirectory();
        dir.setAsCurrentWorkingDirectory();
    }

    void TearDown() override
    {
        previousCwd.setAsCurrentWorkingDirectory();
        ScratchFolder::TearDown();
    }

    // Content does not matter here: only names are looked at.
    void touch (const juce::String& relativePath)
    {
        auto f = dir.getChildFile (relativePath);
        ASSERT_TRUE (f.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (f.replaceWithText ("x"));
    }

    std::vector<juce::String> relativePaths (const std::vector<qv3cli::BatchItem>& items)
    {
        std::vector<juce::String> paths;
        for (const auto& i : items)
            paths.push_back (i.relativePath);
        return paths;
    }

    juce::File previousCwd;
};
} // namespace

TEST_F (BatchInputs, FoldersAndFilesMapToMirroredRelativePaths)
{
    for (const char* f : { "in/b.wav", "in/a.flac", "in/sub/C.AIFF", "in/sub/d.aif", "in/notes.txt", "in/.hidden.wav",
                           "in/.cache/x.wav", "in/out/old.wav", "in/out/.old_temp1a2b.wav", "loose/e.wav", "f.bin" })
        touch (f);

    std::vector<qv3cli::BatchItem> items;
    // A folder, a file in a folder, a file without an audio extension (taken as named), a
    // file given twice, and a file outside the working folder.
    const auto outside = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("qv3-outside", ".wav");
    ASSERT_TRUE (outside.replaceWithText ("x"));
    const auto st = qv3cli::collectBatchInputs (qv3cli::namedInputs ({ "in", "loose/e.wav", "f.bin",
                                                                       dir.getChildFile ("f.bin").getFullPathName(),
                                                                       outside.getFullPathName() }),
                                                dir.getChildFile ("in/out"), items);
    outside.deleteFile();
    ASSERT_TRUE (st.ok()) << st.message;

    // Folder contents come sorted, relative to the folder; hidden entries, other extensions
    // and the output folder inside the input folder are left out.
    const std::vector<juce::String> expected { "a.flac", "b.wav", "sub/C.AIFF", "sub/d.aif", "loose/e.wav", "f.bin",
                                               outside.getFileName() };
    EXPECT_EQ (relativePaths (items), expected);
    EXPECT_EQ (items[0].input, dir.getChildFile ("in/a.flac"));
}

TEST_F (BatchInputs, RefusesWhatWouldOverwrite)
{
    touch ("a/x.wav");
    touch ("b/x.wav");
    const std::vector<std::tuple<juce::StringArray, const char*, int, const char*>> cases {
        // Two different files, one output.
        { { "a", "b" }, "out", qv3cli::exitUsage, "would both be written to" },
        // Outputs would replace their inputs.
        { { "a" }, "a", qv3cli::exitOutput, "is an input folder" },
        { { "empty" }, "out", qv3cli::exitInput, "no WAV, AIFF or FLAC files" },
    };
    ASSERT_TRUE (dir.getChildFile ("empty").createDirectory().wasOk());
    for (const auto& [inputs, outDir, code, fragment] : cases)
    {
        std::vector<qv3cli::BatchItem> items;
        const auto st = qv3cli::collectBatchInputs (qv3cli::namedInputs (inputs), dir.getChildFile (outDir), items);
        EXPECT_EQ (st.exitCode, code) << inputs.joinIntoString (" ");
        EXPECT_TRUE (st.message.contains (fragment)) << st.message;
    }
}

TEST (BatchInputList, OnePathALineAndABadLineFailsAlone)
{
    // A NUL inside a line must not shorten it to another file's name; a line longer than any
    // path (a binary file given as the list) is not kept whole in memory.
    const std::string text = std::string ("a.wav\n\n  folder/with space.flac  \r\n")
                             + std::string ("good.wav\0evil", 13) + "\n" + "bad\xff\xfe.wav\n"
                             + std::string (100000, 'x') + "\n/abs/c.aiff";
    std::istringstream list (text);
    const auto items = qv3cli::readInputList (list);

    const std::vector<std::pair<juce::String, juce::String>> expected {
        { "a.wav", "" },
        { "folder/with space.flac", "" },
        { "line 4 of the list", "control characters" },
        { "line 5 of the list", "not UTF-8" },
        { "line 6 of the list", "longer than any path" },
        { "/abs/c.aiff", "" },
    };
    ASSERT_EQ (items.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (items[i].relativePath, expected[i].first);
        EXPECT_EQ (items[i].error.isEmpty(), expected[i].second.isEmpty()) << items[i].error;
        EXPECT_TRUE (items[i].error.contains (expected[i].second)) << items[i].error;
    }
}

// The hash is part of the command's contract (machines running different builds must agree
// on the parts), so it is pinned to the published FNV-1a test values.
TEST (BatchShards, HashIsFnv1aOfTheUtf8Path)
{
    EXPECT_EQ (qv3cli::fnv1a32 (""), 0x811c9dc5u);
    EXPECT_EQ (qv3cli::fnv1a32 ("a"), 0xe40c292cu);
    EXPECT_EQ (qv3cli::fnv1a32 ("foobar"), 0xbf9cf968u);
    // Bytes, not characters: "\u00e9" is hashed as C3 A9.
    EXPECT_EQ (qv3cli::fnv1a32 (juce::String (juce::CharPointer_UTF8 ("\xc3\xa9"))), 0x1e9de8c1u);
}

TEST (BatchShards, PartsCoverEveryFileOnceForAnyCount)
{
    std::vector<qv3cli::BatchItem> all;
    for (int i = 0; i < 40; ++i)
        all.push_back ({ juce::File ("/x"), "take" + juce::String (i) + (i % 3 == 0 ? "/side a.wav" : ".flac"), {} });

    for (int n : { 1, 2, 3, 7 })
    {
        std::map<juce::String, int> seen;
        for (int k = 1; k <= n; ++k)
        {
            auto part = all;
            qv3cli::selectShard (part, k, n);
            // Every part gets some files: the rule really spreads them.
            EXPECT_FALSE (part.empty()) << k << "/" << n;
            for (const auto& item : part)
                ++seen[item.relativePath];
        }
        EXPECT_EQ (seen.size(), all.size()) << "n = " << n;
        for (const auto& [path, count] : seen)
            EXPECT_EQ (count, 1) << path << ", n = " << n;
    }
}
