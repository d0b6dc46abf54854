/*
 * Turns the argument list into a ParsedCommandLine and holds the usage texts. parseCommandLine
 * looks for a help request first, then hands the arguments after the command name to parseRender
 * or parseDemo, which fill in the options and stop at the first error. Numbers go through
 * parseNumber, which also decides whether an argument with a leading dash is a value or an option.
 * Rules that involve several options are checked after all arguments are read, so their order on
 * the command line does not matter there.
 */
#include "qv3/CommandLine.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace qv3cli
{
namespace
{
constexpr int maxBlockSize = 65536;

Status usageError (const juce::String& text)
{
    return Status::failure (exitUsage, text + " (see 'qv3 help')");
}

// The text as a whole number from lo to hi, or nothing.
std::optional<int> wholeNumber (const juce::String& text, double lo, double hi)
{
    const auto n = parseNumber (text);
    // The range is checked on the double, before the cast, because converting a double that does
    // not fit an int is undefined. Whole values in other spellings pass: "3.0" gives 3 and "1e2"
    // gives 100, while "2.5" is refused.
    if (! n || std::floor (*n) != *n || *n < lo || *n > hi)
        return std::nullopt;
    return (int) *n;
}

bool isOption (const juce::String& arg)
{
    // A lone "-" or a negative number is a value, not an option.
    return arg.startsWith ("-") && arg.length() > 1 && ! parseNumber (arg).has_value();
}

// "K/N" with 1 <= K <= N.
bool parseShard (const juce::String& text, int& k, int& n)
{
    if (! text.containsChar ('/'))
        return false;
    // N is read first because it is the upper limit for K. "2/4" gives nn = 4 and then kk = 2 from
    // the range 1 to 4; "5/4" fails on K, and "1/2/3" fails on N because "2/3" is not a number. k
    // and n are written only once both are valid.
    const auto nn = wholeNumber (text.fromFirstOccurrenceOf ("/", false, false), 1, 1.0e6);
    const auto kk = nn ? wholeNumber (text.upToFirstOccurrenceOf ("/", false, false), 1, *nn) : std::nullopt;
    if (! kk)
        return false;
    k = *kk;
    n = *nn;
    return true;
}

Status parseRender (const juce::StringArray& args, int first, RenderOptions& r)
{
    // Takes the argument after option i as its value and moves i onto it, so that the loop's own
    // ++i goes on to the next option. On failure i and dest stay as they were. "-5" is accepted as
    // a value, but a file name such as "-x.wav" counts as an option and has to be typed as
    // "./-x.wav".
    auto valueOf = [&] (int& i, const juce::String& option, juce::String& dest) -> Status
    {
        // "-" is a value: standard input for --list.
        if (i + 1 >= args.size() || isOption (args[i + 1]))
            return usageError ("option " + option + " needs a value");
        dest = args[++i];
        return Status::success();
    };

    // They are gathered here and judged after the loop, because --out-dir may come later on the
    // command line than the option that needs it.
    juce::StringArray batchOnly; // options given that only a batch (--out-dir) understands

    for (int i = first; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        Status st;
        juce::String text;

        if (arg == "-o" || arg == "--output")
        {
            st = valueOf (i, arg, r.output);
        }
        else if (arg == "--out-dir")
        {
            st = valueOf (i, arg, r.outDir);
        }
        else if (arg == "--list")
        {
            st = valueOf (i, arg, r.listFile);
        }
        else if (arg == "--report")
        {
            st = valueOf (i, arg, r.reportFile);
            batchOnly.add (arg);
        }
        else if (arg == "--skip-existing")
        {
            r.skipExisting = true;
        }
        else if (arg == "--jobs" || arg == "-j")
        {
            st = valueOf (i, arg, text);
            if (st.ok())
            {
                const auto n = wholeNumber (text, 1, maxJobs);
                if (! n)
                    return usageError (arg + ": '" + text + "' is not a whole number from 1 to " + juce::String (maxJobs));
                r.jobs = *n;
            }
            batchOnly.add (arg);
        }
        else if (arg == "--shard")
        {
            st = valueOf (i, arg, text);
            if (st.ok() && ! parseShard (text, r.shardIndex, r.shardCount))
                return usageError ("--shard: '" + text + "' is not K/N with 1 <= K <= N (e.g. 2/4)");
            batchOnly.add (arg);
        }
        else if (arg == "--learn")
        {
            st = valueOf (i, arg, r.learnFile);
        }
        else if (arg == "--learn-range")
        {
            if (i + 2 >= args.size())
                return usageError ("option --learn-range needs START and END in seconds");
            // The two values are read with parseNumber directly, not through valueOf, so that both
            // can be quoted in one message. A negative START parses as a number and is then
            // refused by the range check with its own explanation.
            const auto start = parseNumber (args[i + 1]);
            const auto end = parseNumber (args[i + 2]);
            if (! start || ! end)
                return usageError ("--learn-range: '" + args[i + 1] + " " + args[i + 2] + "' is not two numbers of seconds");
            if (*start < 0.0 || *end <= *start)
                return usageError ("--learn-range: END must be greater than START and START at least 0");
            r.learnStart = start;
            r.learnEnd = end;
            // Skips both values: with the option at index 4, START and END are at 5 and 6, and the
            // loop goes on at 7.
            i += 2;
        }
        else if (arg == "--learn-auto")
        {
            r.learnAuto = true;
        }
        else if (arg == "--set")
        {
            if (i + 1 >= args.size() || isOption (args[i + 1]))
                return usageError ("option --set needs ID=VALUE");
            // "--set a=1 b=2" and "--set a=1 --set b=2" both work.
            int pairs = 0;
            // The first argument is taken even without a "=", so that a malformed pair is reported
            // below rather than read as an input. Later ones need a "=": in "--set a=1 in.wav" the
            // loop stops at in.wav, which becomes an input. An input path that holds a "=" would
            // be read as a setting in this position.
            while (i + 1 < args.size() && ! isOption (args[i + 1]) && (pairs == 0 || args[i + 1].contains ("=")))
            {
                ++pairs;
                const auto& pair = args[++i];
                // The split is at the first "=", so "a=b=c" gives the id "a" and the value "b=c".
                // Without a "=" the value comes out empty, which the next check refuses.
                const auto id = pair.upToFirstOccurrenceOf ("=", false, false).trim();
                const auto value = pair.fromFirstOccurrenceOf ("=", false, false).trim();
                if (id.isEmpty() || value.isEmpty())
                    return usageError ("--set: '" + pair + "' is not ID=VALUE");
                r.settings.push_back ({ id, value });
            }
        }
        else if (arg == "--state")
        {
            st = valueOf (i, arg, r.stateFile);
        }
        else if (arg == "--save-state")
        {
            st = valueOf (i, arg, r.saveStateFile);
        }
        else if (arg == "--delta")
        {
            r.delta = true;
        }
        else if (arg == "--no-progress")
        {
            r.progress = false;
        }
        else if (arg == "--block" || arg == "--bits")
        {
            st = valueOf (i, arg, text);
            if (st.ok())
            {
                if (arg == "--block")
                {
                    const auto n = wholeNumber (text, 1, maxBlockSize);
                    if (! n)
                        return usageError ("--block: '" + text + "' is not a whole number from 1 to " + juce::String (maxBlockSize));
                    r.blockSize = *n;
                }
                else
                {
                    const auto n = wholeNumber (text, 16, 32);
                    // The range leaves 16 to 32, and the multiples of 8 in it are 16, 24 and 32.
                    // "20" is in range but leaves a remainder of 4.
                    if (! n || *n % 8 != 0)
                        return usageError ("--bits: '" + text + "' is not 16, 24 or 32");
                    r.bitDepth = *n;
                }
            }
        }
        else if (isOption (arg))
        {
            // This test has to stay below the known options, since it matches them too. What
            // passes it, including a lone "-", is kept as an input.
            return usageError ("unknown option '" + arg + "' for render");
        }
        else
        {
            r.inputs.add (arg);
        }

        // Branches that call valueOf leave their result in st, so a missing value ends the parse
        // here; for the other options st is untouched.
        if (! st.ok())
            return st;
    }

    // From here on the options are checked against each other. The next two checks leave exactly
    // one of -o and --out-dir set, and the ones after them rely on it: "not a batch" then means
    // that -o was given.
    if (r.inputs.isEmpty() && r.listFile.isEmpty())
        return usageError ("render needs an INPUT file or folder (or --list FILE)");
    if (r.output.isNotEmpty() && r.isBatch())
        return usageError ("use either -o OUTPUT for one file or --out-dir DIR, not both");
    if (r.output.isEmpty() && ! r.isBatch())
        return usageError ("render needs an output file (-o OUTPUT) or folder (--out-dir DIR)");
    if (! r.isBatch() && (r.inputs.size() > 1 || r.listFile.isNotEmpty()))
        return usageError ("-o names a single output; several inputs (or --list) need --out-dir DIR");
    // Names the first such option in the order typed, so the user sees one concrete thing to
    // change.
    if (! r.isBatch() && ! batchOnly.isEmpty())
        return usageError (batchOnly[0] + " applies to a batch: give the output folder with --out-dir DIR");
    if (r.isBatch() && r.saveStateFile.isNotEmpty())
        return usageError ("--save-state needs a single input with -o (a batch has no single state to save)");
    // With the check after it, this allows at most one source for the noise profile. It covers
    // --learn-auto against both others and names --learn if both were given; the next one covers
    // the remaining pair.
    if (r.learnAuto && (r.learnFile.isNotEmpty() || r.learnsFromRange()))
        return usageError (juce::String ("--learn-auto finds the noise in each input itself; it cannot be combined with ")
                           + (r.learnFile.isNotEmpty() ? "--learn" : "--learn-range"));
    if (r.learnFile.isNotEmpty() && r.learnsFromRange())
        return usageError ("use either --learn or --learn-range, not both");
    return Status::success();
}

Status parseDemo (const juce::StringArray& args, int first, DemoOptions& d)
{
    for (int i = first; i < args.size(); ++i)
    {
        if (args[i] == "--out" || args[i] == "-o")
        {
            // Unlike valueOf in parseRender, this takes whatever follows as the folder, even with
            // a leading dash. --help and -h do not get this far, because parseCommandLine answers
            // them first.
            if (i + 1 >= args.size())
                return usageError ("option " + args[i] + " needs a folder");
            d.outDir = args[++i];
        }
        else
        {
            return usageError ("unexpected argument '" + args[i] + "' for demo");
        }
    }
    return Status::success();
}
} // namespace

std::optional<double> parseNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return std::nullopt;

    const auto utf8 = trimmed.toStdString();
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
    // otherwise reject a good number.
    errno = 0;
    // end must reach the end of the text for the whole of it to be a number: "12abc" stops after
    // two characters and is refused. "1e999" is refused as out of range.
    const double v = std::strtod (utf8.c_str(), &end);
    // strtod also accepts "nan", "inf" and hexadecimal; none of them is a plain value here.
    if (end != utf8.c_str() + utf8.size() || errno == ERANGE || ! std::isfinite (v)
        || trimmed.containsIgnoreCase ("x") || trimmed.containsIgnoreCase ("n"))
        return std::nullopt;
    return v;
}

ParsedCommandLine parseCommandLine (const juce::StringArray& args)
{
    ParsedCommandLine p;
    if (args.isEmpty())
    {
        p.command = Command::help;
        return p;
    }

    const auto& cmd = args[0];
    const auto commandNamed = [] (const juce::String& name) -> std::optional<Command>
    {
        if (name == "render")
            return Command::render;
        if (name == "demo")
            return Command::demo;
        if (name == "info")
            return Command::info;
        return std::nullopt;
    };

    // "qv3 render ... --help" and "qv3 help render" show that command's usage.
    if (const auto named = commandNamed (cmd))
    {
        // The scan runs before any option is parsed, so "render --bits 99 --help" shows the usage
        // instead of an error about --bits. It also means that --help and -h cannot serve as the
        // value of an option.
        for (int i = 1; i < args.size(); ++i)
        {
            if (args[i] == "--help" || args[i] == "-h")
            {
                p.command = *named;
                p.helpRequested = true;
                return p;
            }
        }
    }

    if (cmd == "help" || cmd == "--help" || cmd == "-h")
    {
        p.command = Command::help;
        if (args.size() > 1)
        {
            // Only render, demo and info can be explained; "qv3 help version" ends in the error
            // below.
            if (const auto named = commandNamed (args[1]))
            {
                p.command = *named;
                p.helpRequested = true;
            }
            else
            {
                p.status = usageError ("no command '" + args[1] + "' to explain");
            }
        }
    }
    else if (cmd == "--version" || cmd == "version")
        p.command = Command::version;
    else if (cmd == "render")
    {
        p.command = Command::render;
        p.status = parseRender (args, 1, p.render);
    }
    else if (cmd == "demo")
    {
        p.command = Command::demo;
        p.status = parseDemo (args, 1, p.demo);
    }
    else if (cmd == "info")
    {
        p.command = Command::info;
        if (args.size() > 1)
            p.status = usageError ("unexpected argument '" + args[1] + "' for info");
    }
    else
    {
        // command keeps its default, help, but runCli looks at the status first and so prints the
        // error, not the usage.
        p.status = usageError ("unknown command '" + cmd + "'");
    }
    return p;
}

namespace
{
// The usage is built from these pieces so that the full text and the text of one command share the
// same wording. Nothing ties them to the code: limits, defaults such as the block length of 512
// and the list of report fields have to be changed here by hand when they change elsewhere.
const char* const renderSynopsis =
    "  qv3 render INPUT -o OUTPUT [options]   clean an audio file (WAV, AIFF or FLAC, mono or stereo)\n"
    "  qv3 render INPUT... --out-dir DIR [options]\n"
    "                                         clean many files: INPUTs are files or folders (searched\n"
    "                                         for WAV, AIFF and FLAC files), mirrored under DIR\n";

const char* const demoSynopsis =
    "  qv3 demo [--out DIR]                   generate noisy material, clean it, write before/after\n"
    "                                         WAVs and a spectrogram (default DIR: out/demo)\n";

const char* const infoSynopsis = "  qv3 info                               identity, latency and the parameters\n";

const char* const renderOptions =
    "render options:\n"
    "  -o, --output FILE        output file; its extension (.wav .aif .aiff .flac) picks the format,\n"
    "                           any other extension keeps the input's format\n"
    "  --learn NOISE_FILE       learn the noise profile from a noise-only file (looped if shorter than 8 s)\n"
    "  --learn-range START END  learn it from the input between START and END seconds (in a batch, each\n"
    "                           file learns from its own range)\n"
    "  --learn-auto             learn it from the input's own quiet passages (the pauses where only the\n"
    "                           noise plays): no lead-in or noise file needed\n"
    "  --set ID=VALUE ...       set parameters by identifier, plain values (see 'qv3 info');\n"
    "                           switches take 0/1 or on/off\n"
    "  --state FILE             load a saved plug-in state first (parameters and noise profiles)\n"
    "  --save-state FILE        write the plug-in state after the render (single file only)\n"
    "  --delta                  output what the spectral stages remove\n"
    "  --block N                processing block length in samples (default 512)\n"
    "  --bits 16|24|32          output bit depth (default: the input's; 32 is float where the format has it)\n"
    "  --skip-existing          leave an output that already exists as it is (resumes a stopped batch)\n"
    "  --no-progress            no progress bar, even on a terminal\n"
    "\n"
    "batch options (with --out-dir DIR):\n"
    "  --out-dir DIR            write each output under DIR at its input's relative path: a file found in\n"
    "                           a folder INPUT relative to that folder, any other input relative to the\n"
    "                           working folder (or by its name alone when it lies outside it)\n"
    "  --list FILE              more inputs, one path a line, relative to the working folder\n"
    "                           ('-' reads them from standard input)\n"
    "  -j, --jobs N             render N files at once (default: one per core)\n"
    "  --shard K/N              render only the K-th of N disjoint parts of the inputs (chosen by a hash\n"
    "                           of each relative path), so N machines together render every file once\n"
    "  --report FILE            write one JSON object a line per file: input, output, status, error,\n"
    "                           duration, seconds, noise_attenuation_db, learned_from, noise_estimate,\n"
    "                           warnings\n";

const char* const exitCodes =
    "Exit codes: 0 done, 1 processing failed, 2 usage error, 3 input problem, 4 output problem,\n"
    "5 some files of a batch failed, 6 everything rendered but some input was damaged (its output\n"
    "holds only the audio the file really holds), 128 + N stopped by signal N (130 for Ctrl-C).\n";
} // namespace

juce::String usageText()
{
    // The first piece has to be a juce::String, because two plain character pointers cannot be
    // added with +.
    return juce::String ("Usage:\n") + renderSynopsis + demoSynopsis + infoSynopsis
           + "  qv3 help [COMMAND] | --version     (or COMMAND --help)\n"
             "\n"
           + renderOptions
           + "\n"
             "The output is aligned sample for sample with the input and has the same length.\n"
           + exitCodes;
}

juce::String usageText (Command command)
{
    switch (command)
    {
        case Command::render:
            return juce::String ("Usage:\n") + renderSynopsis + "\n" + renderOptions
                   + "\n"
                     "The output is aligned sample for sample with the input and has the same length.\n"
                   + exitCodes;
        case Command::demo:
            return juce::String ("Usage:\n") + demoSynopsis;
        case Command::info:
            return juce::String ("Usage:\n") + infoSynopsis;
        // These two have no text of their own and fall through to the full usage. Listing them
        // instead of using a default lets a compiler warn when a new Command is not handled.
        case Command::help:
        case Command::version:
            break;
    }
    return usageText();
}
} // namespace qv3cli
