#pragma once

#include <string>
#include <vector>

// Catches what the audio thread must never do: allocate or free memory, take a blocking
// lock, or wait.
//
// The qv3_tests executable replaces the global operator new and delete (every form) and is
// linked with --wrap for malloc, calloc, realloc, free, posix_memalign, aligned_alloc,
// pthread_mutex_lock, the condition-variable waits, sem_wait and the sleeps. Every call from
// a thread that holds an armed ScopedAudioThread is counted there, and the call stack of the
// first one is kept. Calls from every other thread pass through untouched, so a test can run
// "the audio thread" next to message-thread work that allocates freely.
//
// What it cannot see: malloc calls made inside shared libraries (libc, libstdc++'s own
// compiled code other than operator new, FFTW), since --wrap only redirects references in
// the objects linked into the executable. The plug-in code, JUCE and the tests are all
// linked statically, and operator new is replaced process-wide.
namespace rtguard
{
struct Counts
{
    long allocations = 0; // malloc, calloc, realloc, posix_memalign, aligned_alloc, operator new
    long frees = 0;       // free or operator delete of a non-null pointer
    long locks = 0;       // blocking pthread_mutex_lock
    long waits = 0;       // condition waits, semaphore waits, sleeps

    long total() const noexcept { return allocations + frees + locks + waits; }
};

// Marks the calling thread as the audio thread while it lives. Counting starts from zero.
// Not reentrant: one per thread at a time.
class ScopedAudioThread
{
public:
    ScopedAudioThread() noexcept;
    ~ScopedAudioThread();

    ScopedAudioThread (const ScopedAudioThread&) = delete;
    ScopedAudioThread& operator= (const ScopedAudioThread&) = delete;

    // What this thread did since the guard was armed (or since the last resetCounts).
    Counts counts() const noexcept;
    void resetCounts() noexcept;

    // Pauses counting on this thread, e.g. while the test itself copies results around.
    struct Pause
    {
        Pause() noexcept;
        ~Pause();
        bool wasArmed;
    };

    // "kind of call + symbolised call stack" of each counted event (the first 16 are kept),
    // of the first one (empty when none), and whether every kept stack runs through the
    // named function. They allocate: call them outside the stretch being checked.
    std::vector<std::string> events() const;
    std::string firstViolation() const;
    bool everyEventPassesThrough (const std::string& functionName) const;
};

// Counts on the calling thread, whether armed or not (zero on a thread never armed).
Counts countsForThisThread() noexcept;
} // namespace rtguard
