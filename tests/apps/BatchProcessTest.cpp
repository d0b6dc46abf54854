#include "apps/CliTestSupport.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

// The built qv3 program itself, where only a process will do: stopped by signals part-way
// through a batch, fed a list on standard input, and spread over shards by GNU Parallel.
namespace
{
struct Process
{
    pid_t pid = -1;
};

// Starts argv with standard output and error going to files; extraEnv entries ("NAME=value")
// are added to the environment.
Process spawn (const juce::StringArray& argv, const juce::File& outFile, const juce::File& errFile,
               const juce::StringArray& extraEnv = {})
{
    std::vector<std::string> args, env;
    for (const auto& a : argv)
        args.push_back (a.toStdString());
    for (char** e = environ; *e != nullptr; ++e)
        env.emplace_back (*e);
    for (const auto& e : extraEnv)
        env.push_back (e.toStdString());

    std::vector<char*> argp, envp;
    for (auto& a : args)
        argp.push_back (a.data());
    argp.push_back (nullptr);
    for (auto& e : env)
        envp.push_back (e.data());
    envp.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, outFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, errFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Process p;
    if (posix_spawnp (&p.pid, argp[0], &actions, nullptr, argp.data(), envp.data()) != 0)
        p.pid = -1;
    posix_spawn_file_actions_destroy (&actions);
    return p;
}

int waitFor (const Process& p)
{
    int status = 0;
    while (::waitpid (p.pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    return status;
}

class BatchProcess : public clitest::ScratchFolder
{
protected:
    juce::String qv3() const { return QV3_CLI_PATH; }

    void writeTakes (int count, double seconds)
    {
        for (int i = 0; i < count; ++i)
        {
            const auto name = "in/" + juce::String (i % 4 == 0 ? "sub/" : "") + "take" + juce::String (i).paddedLeft ('0', 2) + ".wav";
            ASSERT_TRUE (dir.getChildFile (name).getParentDirectory().createDirectory().wasOk());
            auto audio = clitest::noiseBuffer (1, (int) (seconds * 48000.0), 0.01f, (unsigned) i + 1);
            for (int s = audio.getNumSamples() / 2; s < audio.getNumSamples(); ++s)
                audio.addSample (0, s, 0.2f * (float) std::sin (0.02 * (i + 1) * s));
            clitest::writeAudio (path (name), audio, 48000.0, 16);
        }
    }

    // Files under a folder, relative to it; hidden ones (temporaries) only when asked for.
    juce::StringArray filesUnder (const juce::String& folder, bool hidden) const
    {
        juce::StringArray names;
        const auto root = dir.getChildFile (folder);
        for (const auto& f : root.findChildFiles (juce::File::findFiles, true, "*"))
            if (f.getFileName().startsWithChar ('.') == hidden)
                names.add (f.getRelativePathFrom (root));
        names.sort (false);
        return names;
    }

    void expectSameFiles (const juce::String& folder, const juce::String& reference) const
    {
        const auto names = filesUnder (reference, false);
        EXPECT_EQ (filesUnder (folder, false), names);
        EXPECT_TRUE (filesUnder (folder, true).isEmpty()) << filesUnder (folder, true).joinIntoString (" ");
        for (const auto& n : names)
            EXPECT_TRUE (dir.getChildFile (folder + "/" + n).hasIdenticalContentTo (dir.getChildFile (reference + "/" + n))) << n;
    }
};

class BatchInterrupt : public BatchProcess, public ::testing::WithParamInterface<int>
{
};
} // namespace

// A batch stopped part-way keeps what it finished and leaves no partial output; the same
// command again (with --skip-existing) renders only what is missing.
TEST_P (BatchInterrupt, SameCommandAgainRendersOnlyWhatIsMissing)
{
    const int sig = GetParam();
    constexpr int numFiles = 40;
    writeTakes (numFiles, 2.0);
    const juce::StringArray settings { "--jobs", "2", "--set", "resoEnabled=1", "eq1En=1" };

    // What an uninterrupted batch writes.
    juce::StringArray reference { "render", path ("in"), "--out-dir", path ("reference") };
    reference.addArray (settings);
    ASSERT_EQ (clitest::runQv3 (reference).exitCode, 0);

    juce::StringArray command { qv3(), "render", path ("in"), "--out-dir", path ("out"), "--skip-existing" };
    command.addArray (settings);
    const auto first = spawn (command, dir.getChildFile ("first.out"), dir.getChildFile ("first.err"));
    ASSERT_GT (first.pid, 0);

    // Stop it as soon as its first file is finished.
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    while (filesUnder ("out", false).isEmpty() && juce::Time::getMillisecondCounter() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    ::kill (first.pid, sig);
    const int status = waitFor (first);

    if (sig == SIGKILL)
    {
        EXPECT_TRUE (WIFSIGNALED (status));
    }
    else
    {
        // It wound down by itself: the summary, the reason, no temporary left.
        ASSERT_TRUE (WIFEXITED (status));
        EXPECT_EQ (WEXITSTATUS (status), 128 + sig);
        EXPECT_TRUE (dir.getChildFile ("first.out").loadFileAsString().contains ("not finished"));
        EXPECT_TRUE (dir.getChildFile ("first.err").loadFileAsString().contains ("stopped by SIG"));
        EXPECT_TRUE (filesUnder ("out", true).isEmpty()) << filesUnder ("out", true).joinIntoString (" ");
    }

    const auto kept = filesUnder ("out", false);
    ASSERT_GE (kept.size(), 1);
    ASSERT_LT (kept.size(), numFiles) << "the batch finished before it could be stopped";
    for (const auto& n : kept)
        EXPECT_TRUE (dir.getChildFile ("out/" + n).hasIdenticalContentTo (dir.getChildFile ("reference/" + n))) << n;

    const auto second = spawn (command, dir.getChildFile ("second.out"), dir.getChildFile ("second.err"));
    ASSERT_TRUE (WIFEXITED (waitFor (second)));
    const auto summary = dir.getChildFile ("second.out").loadFileAsString();
    EXPECT_TRUE (summary.contains (juce::String (numFiles - kept.size()) + " of " + juce::String (numFiles) + " files rendered, "
                                   + juce::String (kept.size()) + " skipped, 0 failed"))
        << summary << dir.getChildFile ("second.err").loadFileAsString();
    expectSameFiles ("out", "reference");
}

INSTANTIATE_TEST_SUITE_P (Signals, BatchInterrupt, ::testing::Values (SIGINT, SIGKILL),
                          [] (const auto& testInfo) { return std::string (testInfo.param == SIGINT ? "CtrlC" : "Killed"); });

// Three shards run as local jobs by GNU Parallel together write every input once, each
// output the file a single render makes.
TEST_F (BatchProcess, GnuParallelShardsCoverEveryInput)
{
    writeTakes (10, 0.3);
    juce::StringArray single;
    for (const auto& n : filesUnder ("in", false))
    {
        ASSERT_TRUE (dir.getChildFile ("single/" + n).getParentDirectory().createDirectory().wasOk());
        ASSERT_EQ (clitest::runQv3 ({ "render", path ("in/" + n), "-o", path ("single/" + n), "--set", "resoEnabled=1" }).exitCode, 0);
    }

    // Its own HOME keeps GNU Parallel's files out of the user's.
    ASSERT_TRUE (dir.getChildFile ("home").createDirectory().wasOk());
    const auto p = spawn ({ "parallel", "--will-cite", "-j2", qv3(), "render", path ("in"), "--out-dir", path ("out"),
                            "--set", "resoEnabled=1", "--jobs", "1", "--shard", "{}/3", ":::", "1", "2", "3" },
                          dir.getChildFile ("parallel.out"), dir.getChildFile ("parallel.err"),
                          { "HOME=" + path ("home") });
    ASSERT_GT (p.pid, 0) << "GNU Parallel is missing: tools/install-deps.sh installs it";
    const int status = waitFor (p);
    ASSERT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0)
        << "GNU Parallel (tools/install-deps.sh installs it) failed:\n" << dir.getChildFile ("parallel.err").loadFileAsString();

    // Three summaries, one a shard, whose parts add up to the whole: together with every
    // input having its output, no file was rendered twice.
    const auto summaries = dir.getChildFile ("parallel.out").loadFileAsString();
    int rendered = 0;
    for (const char* shard : { "shard 1/3 of 10 inputs: ", "shard 2/3 of 10 inputs: ", "shard 3/3 of 10 inputs: " })
    {
        EXPECT_TRUE (summaries.contains (shard)) << summaries;
        rendered += summaries.fromFirstOccurrenceOf (shard, false, false).getIntValue();
    }
    EXPECT_EQ (rendered, 10) << summaries;
    expectSameFiles ("out", "single");
}

// A list on standard input, with paths relative to the working folder.
TEST_F (BatchProcess, ListFromStandardInput)
{
    writeTakes (5, 0.2);
    const auto script = "cd '" + dir.getFullPathName() + "' && printf '%s\\n' in/take01.wav '' in/sub/take04.wav | '" + qv3()
                        + "' render --list - --out-dir out";
    const auto p = spawn ({ "sh", "-c", script }, dir.getChildFile ("list.out"), dir.getChildFile ("list.err"));
    const int status = waitFor (p);
    ASSERT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << dir.getChildFile ("list.err").loadFileAsString();
    EXPECT_EQ (filesUnder ("out", false), juce::StringArray ({ "in/sub/take04.wav", "in/take01.wav" }));
}
