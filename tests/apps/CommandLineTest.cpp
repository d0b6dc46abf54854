/*
 * Checks the command line from argument list to printed text without starting a process. Parser
 * tests hand a juce::StringArray to parseCommandLine and read back the status, the chosen command
 * and that command's options. The help and info tests go through clitest::runQv3, which captures
 * both output streams and the exit code. The parameter tests apply ID=VALUE pairs to a real
 * processor and read the values back from its parameter tree. Each test builds its own input, so
 * they share no state and can run in any order.
 */
#include "apps/CliTestSupport.h"
#include "plugin/PluginProcessor.h"
#include "qv3/CommandLine.h"
#include "render/ParameterSettings.h"

using qv3cli::Command;
using qv3cli::parseCommandLine;

// One --set takes several pairs and a second --set adds to them rather than replacing them, so the
// three settings arrive in the order typed.
TEST (QvCommandLine, ParsesEveryRenderOption)
{
    const auto p = parseCommandLine ({ "render", "in.flac", "-o", "out.wav", "--learn-range", "0.5", "3", "--set",
                                       "nrEnabled=1", "outputGain=-6", "--set", "eq1Freq = 80", "--state", "a.state",
                                       "--save-state", "b.state", "--delta", "--block", "256", "--bits", "24" });
    // These two are ASSERTs because the lines below dereference learnStart and learnEnd and index
    // into inputs, which is only valid after a successful render parse.
    ASSERT_TRUE (p.status.ok()) << p.status.message;
    ASSERT_EQ (p.command, Command::render);
    const auto& r = p.render;
    ASSERT_EQ (r.inputs.size(), 1);
    EXPECT_EQ (r.inputs[0], "in.flac");
    EXPECT_EQ (r.output, "out.wav");
    EXPECT_DOUBLE_EQ (*r.learnStart, 0.5);
    EXPECT_DOUBLE_EQ (*r.learnEnd, 3.0);
    ASSERT_EQ (r.settings.size(), 3u);
    EXPECT_EQ (r.settings[1].id, "outputGain");
    EXPECT_EQ (r.settings[1].value, "-6"); // a negative value is not taken for an option
    // The spaces around the equals sign in "eq1Freq = 80" are trimmed from both the id and the
    // value.
    EXPECT_EQ (r.settings[2].id, "eq1Freq");
    EXPECT_EQ (r.settings[2].value, "80");
    EXPECT_EQ (r.stateFile, "a.state");
    EXPECT_EQ (r.saveStateFile, "b.state");
    EXPECT_TRUE (r.delta);
    EXPECT_EQ (r.blockSize, 256);
    EXPECT_EQ (r.bitDepth, 24);
}

// Plain arguments and a list can be combined as inputs. The lone "-" after --list must be taken as
// its value, although it starts like an option.
TEST (QvCommandLine, ParsesBatchOptions)
{
    const auto p = parseCommandLine ({ "render", "a.wav", "takes", "--list", "-", "--out-dir", "clean", "-j", "3",
                                       "--skip-existing", "--report", "r.jsonl", "--shard", "2/7" });
    ASSERT_TRUE (p.status.ok()) << p.status.message;
    const auto& r = p.render;
    EXPECT_TRUE (r.isBatch());
    EXPECT_EQ (r.inputs, juce::StringArray ({ "a.wav", "takes" }));
    EXPECT_EQ (r.listFile, "-");
    EXPECT_EQ (r.outDir, "clean");
    EXPECT_EQ (r.jobs, 3);
    EXPECT_TRUE (r.skipExisting);
    EXPECT_EQ (r.reportFile, "r.jsonl");
    // Shards count from 1: "2/7" gives index 2 of 7, while SyntaxErrorsAreUsageErrors has both 0/3
    // and 4/3 refused.
    EXPECT_EQ (r.shardIndex, 2);
    EXPECT_EQ (r.shardCount, 7);

    // A list alone is enough input; by default every core and the whole of the inputs.
    const auto listOnly = parseCommandLine ({ "render", "--list", "files.txt", "--out-dir", "clean" });
    ASSERT_TRUE (listOnly.status.ok()) << listOnly.status.message;
    // Zero stands for "no --jobs given". It cannot be confused with a typed value, because an
    // explicit --jobs 0 is a usage error.
    EXPECT_EQ (listOnly.render.jobs, 0);
    EXPECT_EQ (listOnly.render.shardCount, 1);
}

TEST (QvCommandLine, HelpAfterACommandShowsItsUsage)
{
    // Each case pairs arguments with a fragment found in that command's usage. The second has an
    // input but no output, which would be an error by itself, so it also shows that -h takes
    // precedence over the completeness checks.
    const std::vector<std::pair<juce::StringArray, const char*>> cases {
        { { "render", "--help" }, "--out-dir DIR" },
        { { "render", "a.wav", "--set", "x=1", "-h" }, "--shard K/N" },
        { { "help", "render" }, "--skip-existing" },
        { { "demo", "--help" }, "qv3 demo [--out DIR]" },
        { { "info", "--help" }, "qv3 info" },
    };
    for (const auto& [args, fragment] : cases)
    {
        const auto run = clitest::runQv3 (args);
        EXPECT_EQ (run.exitCode, 0) << args.joinIntoString (" ") << ": " << run.err;
        EXPECT_TRUE (run.err.empty()) << run.err;
        // Searching backwards from position 0 can match only at the very start, so a result of 0
        // means the text begins with "Usage:".
        EXPECT_EQ (run.out.rfind ("Usage:", 0), 0u) << run.out;
        EXPECT_NE (run.out.find (fragment), std::string::npos) << args.joinIntoString (" ") << "\n" << run.out;
    }
    // Each command's usage is its own.
    EXPECT_EQ (clitest::runQv3 ({ "demo", "--help" }).out.find ("render"), std::string::npos);
}

TEST (QvCommandLine, OtherCommandsAndDefaults)
{
    // An empty command line counts as a request for help, not as an error.
    EXPECT_EQ (parseCommandLine ({}).command, Command::help);
    EXPECT_EQ (parseCommandLine ({ "info" }).command, Command::info);
    EXPECT_EQ (parseCommandLine ({ "--version" }).command, Command::version);

    const auto demo = parseCommandLine ({ "demo" });
    EXPECT_EQ (demo.command, Command::demo);
    EXPECT_EQ (demo.demo.outDir, "out/demo");
    EXPECT_EQ (parseCommandLine ({ "demo", "--out", "/tmp/x" }).demo.outDir, "/tmp/x");

    const auto render = parseCommandLine ({ "render", "a.wav", "-o", "b.wav" });
    EXPECT_EQ (render.render.blockSize, 512);
    // Zero means that --bits was not given; as an explicit value only 16, 24 or 32 is accepted.
    EXPECT_EQ (render.render.bitDepth, 0);
    EXPECT_FALSE (render.render.learnsFromRange());
}

TEST (QvCommandLine, SyntaxErrorsAreUsageErrors)
{
    // Bad option values sit in lines that otherwise have their input and output, so a complaint
    // about a missing file cannot hide the one expected. In the --learn-range case, "-1" must be
    // read as a number, not as an option, to reach the check on START.
    const std::vector<std::pair<juce::StringArray, const char*>> cases {
        { { "mix" }, "unknown command 'mix'" },
        { { "info", "extra" }, "unexpected argument 'extra'" },
        { { "render", "a.wav", "b.wav", "-o", "c.wav" }, "several inputs (or --list) need --out-dir" },
        { { "render", "-o", "c.wav" }, "needs an INPUT file" },
        { { "render", "a.wav", "-o" }, "option -o needs a value" },
        { { "render", "a.wav", "-o", "b.wav", "--set" }, "--set needs ID=VALUE" },
        { { "render", "a.wav", "-o", "b.wav", "--set", "nrEnabled" }, "'nrEnabled' is not ID=VALUE" },
        { { "render", "a.wav", "-o", "b.wav", "--set", "=1" }, "'=1' is not ID=VALUE" },
        { { "render", "a.wav", "-o", "b.wav", "--learn-range", "2", "1" }, "END must be greater than START" },
        { { "render", "a.wav", "-o", "b.wav", "--learn-range", "-1", "1" }, "START at least 0" },
        { { "render", "a.wav", "-o", "b.wav", "--learn-range", "1" }, "needs START and END" },
        { { "render", "a.wav", "-o", "b.wav", "--learn-range", "a", "b" }, "not two numbers" },
        { { "render", "a.wav", "-o", "b.wav", "--block", "1.5" }, "--block: '1.5'" },
        { { "render", "a.wav", "-o", "b.wav", "--block", "100000" }, "--block: '100000'" },
        { { "render", "a.wav", "-o", "b.wav", "--bits", "20" }, "--bits: '20' is not 16, 24 or 32" },
        { { "demo", "--out" }, "needs a folder" },
        { { "help", "mix" }, "no command 'mix'" },
        { { "render", "--list", "l.txt", "-o", "b.wav" }, "need --out-dir" },
        { { "render", "a.wav", "-o", "b.wav", "--out-dir", "d" }, "either -o OUTPUT for one file or --out-dir" },
        { { "render", "a.wav" }, "needs an output file (-o OUTPUT) or folder (--out-dir DIR)" },
        { { "render", "a.wav", "-o", "b.wav", "--jobs", "2" }, "--jobs applies to a batch" },
        { { "render", "a.wav", "-o", "b.wav", "--shard", "1/2" }, "--shard applies to a batch" },
        { { "render", "d", "--out-dir", "o", "--save-state", "s" }, "--save-state needs a single input" },
        { { "render", "d", "--out-dir", "o", "--jobs", "0" }, "--jobs: '0' is not a whole number from 1 to 256" },
        { { "render", "d", "--out-dir", "o", "--jobs", "1.5" }, "--jobs: '1.5'" },
        { { "render", "d", "--out-dir", "o", "--shard", "0/3" }, "--shard: '0/3' is not K/N" },
        { { "render", "d", "--out-dir", "o", "--shard", "4/3" }, "--shard: '4/3'" },
        { { "render", "d", "--out-dir", "o", "--shard", "3" }, "--shard: '3'" },
        { { "render", "d", "--out-dir", "o", "--list" }, "option --list needs a value" },
    };
    for (const auto& [args, fragment] : cases)
    {
        const auto p = parseCommandLine (args);
        EXPECT_EQ (p.status.exitCode, qv3cli::exitUsage) << args.joinIntoString (" ");
        EXPECT_TRUE (p.status.message.contains (fragment)) << args.joinIntoString (" ") << " -> " << p.status.message;
    }
}

// The whole text has to be one finite decimal number, with only surrounding spaces forgiven.
// "1.5x" fails on what is left over, and "1e999" because it overflows a double to infinity.
TEST (QvCommandLine, StrictNumbers)
{
    for (const char* good : { "0", "-6", "0.707", "1e3", " 2.5 " })
        EXPECT_TRUE (qv3cli::parseNumber (good).has_value()) << good;
    for (const char* bad : { "", "abc", "1.5x", "nan", "inf", "-inf", "0x10", "1,5", "1e999" })
        EXPECT_FALSE (qv3cli::parseNumber (bad).has_value()) << bad;
}

TEST (QvParameterSettings, SetsPlainValuesThroughTheHostPath)
{
    BrevaneAudioProcessor p;
    const auto st = qv3cli::applyParameterSettings (p.parameters, { { "eq2Freq", "440" }, { "outputGain", "-6" },
                                                                    { "nrEnabled", "on" }, { "resoEnabled", "true" },
                                                                    { "eq1En", "1" }, { "eq1En", "off" },
                                                                    { "eq2Q", "0.1" }, { "eq3Gain", "18" } });
    ASSERT_TRUE (st.ok()) << st.message;
    // Reads the value in the parameter's own units, not normalised to 0..1. JUCE returns a null
    // pointer for an unknown id, so the ids passed here must exist.
    auto value = [&p] (const char* id) { return p.parameters.getRawParameterValue (id)->load(); };
    // Going through the normalised 0..1 float and back can round a value slightly, hence the
    // tolerances; switches land exactly on 0 or 1.
    EXPECT_NEAR (value ("eq2Freq"), 440.0f, 0.05f);
    EXPECT_NEAR (value ("outputGain"), -6.0f, 1e-4f);
    EXPECT_EQ (value ("nrEnabled"), 1.0f);
    EXPECT_EQ (value ("resoEnabled"), 1.0f);
    EXPECT_EQ (value ("eq1En"), 0.0f); // the later setting wins
    EXPECT_NEAR (value ("eq2Q"), 0.1f, 1e-5f); // range ends are accepted
    EXPECT_NEAR (value ("eq3Gain"), 18.0f, 1e-4f);

    // Setting "Learn" through the tree raises the processor's request, as in a host.
    EXPECT_TRUE (qv3cli::applyParameterSettings (p.parameters, { { "isLearning", "1" } }).ok());
    EXPECT_TRUE (p.learnRequested.load());
}

// The valid outputGain comes before the bad resoAmount on purpose: if settings were applied as
// they were checked, outputGain would already be 6 when the second is refused. It must still read
// 0.
TEST (QvParameterSettings, RefusesAllWhenOneIsBad)
{
    BrevaneAudioProcessor p;
    const auto st = qv3cli::applyParameterSettings (p.parameters, { { "outputGain", "6" }, { "resoAmount", "2" } });
    EXPECT_EQ (st.exitCode, qv3cli::exitUsage);
    EXPECT_TRUE (st.message.contains ("value 2 for 'resoAmount' is out of range 0 .. 1")) << st.message;
    EXPECT_EQ (p.parameters.getRawParameterValue ("outputGain")->load(), 0.0f);
}

TEST (QvInfo, ListsIdentityLatencyAndAllParameters)
{
    const auto run = clitest::runQv3 ({ "info" });
    ASSERT_EQ (run.exitCode, 0);
    const juce::String text (run.out);
    EXPECT_TRUE (text.startsWith ("QV-3 1.0.0 by Velmarine")) << text;
    EXPECT_TRUE (text.contains ("latency      2560 samples")) << text;
    EXPECT_TRUE (text.contains ("Fx|Restoration")) << text;
    EXPECT_TRUE (text.contains ("30 parameters")) << text;
    // The line break and indent before the id and the space after it make this match a whole table
    // entry, not an id that merely begins a longer one.
    for (const auto* id : ParameterIDs::all())
        EXPECT_TRUE (text.contains ("\n  " + id->getParamID() + " ")) << id->getParamID();

    // Each parameter's line carries its range and the value a fresh instance starts with.
    BrevaneAudioProcessor fresh;
    juce::StringArray lines;
    lines.addLines (text);
    for (auto* p : fresh.getParameters())
    {
        // getParameters() yields the base class, which has no value range; the cast gives access
        // to it and to the id.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        ASSERT_NE (ranged, nullptr);
        const auto& id = ranged->getParameterID();
        // Stays empty if no line lists the parameter, and the range check below then fails.
        juce::String found;
        for (const auto& l : lines)
            if (l.startsWith ("  " + id + " "))
                found = l;
        const auto& range = ranged->getNormalisableRange();
        const bool isSwitch = dynamic_cast<juce::AudioParameterBool*> (p) != nullptr;
        // The expected text is built with the formatPlainValue helper, so number formatting is not
        // spelled out a second time here.
        const auto expectedRange = isSwitch ? juce::String ("0/1")
                                            : qv3cli::formatPlainValue (range.start) + " .. " + qv3cli::formatPlainValue (range.end);
        EXPECT_TRUE (found.contains (expectedRange)) << found;
        // The leading space makes the last column match as a whole: an expected 0 is not satisfied
        // by a line ending in 10.
        EXPECT_TRUE (found.trimEnd().endsWith (" " + qv3cli::formatPlainValue (fresh.parameters.getRawParameterValue (id)->load())))
            << found;
    }
}
