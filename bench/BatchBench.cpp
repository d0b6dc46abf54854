#include "audiofiles/OutputFiles.h"
#include "qv3/Cli.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>

// 'qv3 render DIR --out-dir OUT' end to end, files on disk included:
//   Batch/FiveSecondFiles/jobs:N   200 files of 5 s, two jobs vs one (the speed-up is the
//                                  ratio of the two files_per_s figures; cores_busy is the
//                                  process's CPU time over the wall time)
//   Batch/PerFileOverhead          tiny files, one job: what a file costs apart from its audio
//   Batch/TinyFilesMemory/files:N  peak memory for 1,000 and 10,000 files; run this filter on
//                                  its own, since the peak is the whole process's
// Run with: qv3_bench --benchmark_filter=Batch
namespace
{
constexpr double rate = 44100.0;

// A folder of generated mono 16-bit WAV files (hiss, then a tone), removed afterwards.
class GeneratedFolder
{
public:
    GeneratedFolder (int numFiles, double seconds)
    {
        root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("qv3-batch-bench", "");
        root.getChildFile ("in").createDirectory();
        const int length = juce::jmax (1, (int) (seconds * rate));
        juce::AudioBuffer<float> audio (1, length);
        juce::Random rng (1);
        for (int i = 0; i < length; ++i)
            audio.setSample (0, i, 0.01f * (2.0f * rng.nextFloat() - 1.0f)
                                       + (i > length / 4 ? 0.2f * (float) std::sin (0.03 * i) : 0.0f));
        for (int f = 0; f < numFiles; ++f)
        {
            // A hundred files a folder, as recordings tend to be filed.
            const auto file = root.getChildFile ("in/" + juce::String (f / 100) + "/take" + juce::String (f) + ".wav");
            file.getParentDirectory().createDirectory();
            qv3cli::writeWavFile (file, audio, rate, 16);
        }
    }

    ~GeneratedFolder() { root.deleteRecursively(); }

    // Renders the whole folder into a fresh output folder; false on any failure.
    bool render (const juce::StringArray& options)
    {
        root.getChildFile ("out").deleteRecursively();
        juce::StringArray args { "render", root.getChildFile ("in").getFullPathName(), "--out-dir",
                                 root.getChildFile ("out").getFullPathName() };
        args.addArray (options);
        std::ostringstream out, err;
        return qv3cli::runCli (args, out, err, false) == 0;
    }

private:
    juce::File root;
};

double peakRssMegabytes()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_maxrss / 1024.0;
}

// CPU time of the whole process (every render thread), user and system.
double processCpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    const auto seconds = [] (const timeval& t) { return (double) t.tv_sec + (double) t.tv_usec / 1.0e6; };
    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}

double currentRssMegabytes()
{
    long pages = 0, resident = 0;
    std::ifstream statm ("/proc/self/statm");
    statm >> pages >> resident;
    return (double) resident * (double) ::sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
}

void fiveSecondFiles (benchmark::State& state)
{
    constexpr int numFiles = 200;
    constexpr double seconds = 5.0;
    GeneratedFolder folder (numFiles, seconds);
    const juce::StringArray options { "--jobs", juce::String (state.range (0)), "--learn-range", "0", "1",
                                      "--set", "nrEnabled=1", "resoEnabled=1", "resoAmount=0.7" };
    double wall = 0.0, cpu = 0.0;
    for (auto _ : state)
    {
        const auto wallStart = juce::Time::getMillisecondCounterHiRes();
        const auto cpuStart = processCpuSeconds();
        if (! folder.render (options))
            state.SkipWithError ("the batch failed");
        cpu += processCpuSeconds() - cpuStart;
        wall += (juce::Time::getMillisecondCounterHiRes() - wallStart) / 1000.0;
    }

    // Cores kept busy: near the job count when the threads never wait for each other. On a
    // shared machine this shows what the wall-clock figures cannot.
    if (wall > 0.0)
        state.counters["cores_busy"] = cpu / wall;
    state.counters["files_per_s"] = benchmark::Counter (numFiles * (double) state.iterations(), benchmark::Counter::kIsRate);
    state.counters["x_realtime"] = benchmark::Counter (numFiles * seconds * (double) state.iterations(), benchmark::Counter::kIsRate);
}

void perFileOverhead (benchmark::State& state)
{
    // 10 ms of audio: opening, preparing a processor, flushing its latency, writing.
    constexpr int numFiles = 500;
    GeneratedFolder folder (numFiles, 0.01);
    double seconds = 0.0;
    for (auto _ : state)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        if (! folder.render ({ "--jobs", "1" }))
            state.SkipWithError ("the batch failed");
        seconds += (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    }
    state.counters["ms_per_file"] = 1000.0 * seconds / (numFiles * (double) state.iterations());
}

void tinyFilesMemory (benchmark::State& state)
{
    const auto numFiles = (int) state.range (0);
    GeneratedFolder folder (numFiles, 0.01);
    const double before = currentRssMegabytes();
    double seconds = 0.0;
    for (auto _ : state)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        if (! folder.render ({ "--jobs", "2", "--report", "/dev/null" }))
            state.SkipWithError ("the batch failed");
        seconds += (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    }
    state.counters["peak_rss_mb"] = peakRssMegabytes();
    state.counters["rss_growth_mb"] = currentRssMegabytes() - before;
    state.counters["ms_per_file"] = 1000.0 * seconds / (numFiles * (double) state.iterations());
}
} // namespace

BENCHMARK (fiveSecondFiles)->Name ("Batch/FiveSecondFiles")->ArgName ("jobs")->Arg (1)->Arg (2)->Iterations (1)->UseRealTime()->Unit (benchmark::kSecond);
BENCHMARK (perFileOverhead)->Name ("Batch/PerFileOverhead")->Iterations (3)->UseRealTime()->Unit (benchmark::kSecond);
BENCHMARK (tinyFilesMemory)->Name ("Batch/TinyFilesMemory")->ArgName ("files")->Arg (1000)->Arg (10000)->Iterations (1)->UseRealTime()->Unit (benchmark::kSecond);
