/*
 * Holds the command line's help as fixed text blocks and joins them into either the whole usage or
 * one command's part. Each synopsis and option block is written once and used by both usageText
 * functions, so an edit shows up in the full help and in the command's own. The blocks end with a
 * newline, and the functions add the headings and the blank lines between them.
 */
#include "qv3/Usage.h"

namespace qv3cli
{
namespace
{
// Adjacent literals join into one string, so each line needs its own \n. Descriptions start after
// 41 characters in all the synopsis blocks; keep to that, or the columns of the full usage no
// longer line up.
const char* const renderSynopsis =
    "  qv3 render INPUT -o OUTPUT [options]   clean an audio file (WAV, AIFF or FLAC, mono or stereo)\n"
    "  qv3 render INPUT... --out-dir DIR [options]\n"
    "                                         clean many files: INPUTs are files or folders (searched\n"
    "                                         for WAV, AIFF and FLAC files), mirrored under DIR\n";

const char* const demoSynopsis =
    "  qv3 demo [--out DIR]                   generate noisy material, clean it, write before/after\n"
    "                                         WAVs and a spectrogram (default DIR: out/demo)\n";

const char* const infoSynopsis = "  qv3 info                               identity, latency and the parameters\n";

// Descriptions here start after 27 characters. Defaults such as the block length of 512 are plain
// text, so a change where the options are handled has to be repeated here by hand.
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

// The numbers are typed out rather than taken from the exit constants, so the two have to be kept
// in step. As an example of the last rule, SIGTERM is signal 15 and gives 143.
const char* const exitCodes =
    "Exit codes: 0 done, 1 processing failed, 2 usage error, 3 input problem, 4 output problem,\n"
    "5 some files of a batch failed, 6 everything rendered but some input was damaged (its output\n"
    "holds only the audio the file really holds), 128 + N stopped by signal N (130 for Ctrl-C).\n";
} // namespace

juce::String usageText()
{
    // The first literal is wrapped in a juce::String because two plain character pointers cannot
    // be added; from there each + appends to the string.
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
    // Has no default branch, so a compiler can warn when a new command is not handled here.
    switch (command)
    {
        case Command::render:
            // The sentence about alignment also stands in the full usage above; change both
            // together.
            return juce::String ("Usage:\n") + renderSynopsis + "\n" + renderOptions
                   + "\n"
                     "The output is aligned sample for sample with the input and has the same length.\n"
                   + exitCodes;
        // Demo and info show their synopsis alone, without the render options or the exit codes.
        case Command::demo:
            return juce::String ("Usage:\n") + demoSynopsis;
        case Command::info:
            return juce::String ("Usage:\n") + infoSynopsis;
        // These two have no part of their own and leave the switch for the whole usage.
        case Command::help:
        case Command::version:
            break;
    }
    return usageText();
}
} // namespace qv3cli
