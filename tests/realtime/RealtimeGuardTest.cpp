/*
 * Tests the guard itself by committing known faults while it is armed. One test runs a table of
 * small actions and compares four counters with the expected numbers, including actions that must
 * count nothing; the others check which thread is watched and how a fault is reported.
 * ScopedAudioThread arms the thread that creates it and Pause suspends that for its own scope, so
 * bookkeeping that allocates has to sit in a pause or outside the guard.
 */
#include <gtest/gtest.h>

#include "support/RealtimeGuard.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The guard must see every kind of fault it is meant to catch, and nothing else; otherwise
// the audio-thread tests built on it prove nothing.
namespace
{
struct PlantedFault
{
    const char* name;
    std::function<void()> action;
    long allocations, frees, locks, waits;
};

// Keeps results alive past the checked stretch so the compiler cannot drop the calls.
const void* volatile sink = nullptr;

// An alignment of 64 bytes is beyond the usual default of new, so this type goes through the
// aligned operator new.
struct Aligned64
{
    alignas (64) float data[16];
};

// Room for 8 floats is allocated at program start; clear keeps that capacity, so the later
// push_back needs no heap.
std::vector<float> reserved = [] { std::vector<float> r; r.reserve (8); return r; }();

// Built on the first call, which comes before the guard is armed, so the table's own allocations
// are not counted.
const std::vector<PlantedFault>& plantedFaults()
{
    static const std::vector<PlantedFault> faults {
        { "operator new", [] { auto* p = new int (1); sink = p; delete p; }, 1, 1, 0, 0 },
        { "operator new[]", [] { auto* p = new float[64]; sink = p; delete[] p; }, 1, 1, 0, 0 },
        { "nothrow new", [] { auto* p = new (std::nothrow) double; sink = p; delete p; }, 1, 1, 0, 0 },
        { "aligned new", [] { auto* p = new Aligned64; sink = p; delete p; }, 1, 1, 0, 0 },
        { "malloc", [] { void* p = std::malloc (32); sink = p; std::free (p); }, 1, 1, 0, 0 },
        { "calloc", [] { void* p = std::calloc (4, 8); sink = p; std::free (p); }, 1, 1, 0, 0 },
        { "realloc", [] { void* p = std::realloc (nullptr, 16); sink = p; std::free (p); }, 1, 1, 0, 0 },
        { "vector growth", [] { std::vector<float> v; v.push_back (1.0f); sink = v.data(); }, 1, 1, 0, 0 },
        { "juce::String building", [] { juce::String s ("a long enough text to need the heap"); s << 42; sink = s.toRawUTF8(); }, 2, 2, 0, 0 },
        { "std::mutex", [] { static std::mutex m; std::lock_guard<std::mutex> l (m); }, 0, 0, 1, 0 },
        { "juce::CriticalSection", [] { static juce::CriticalSection cs; const juce::ScopedLock l (cs); }, 0, 0, 1, 0 },
        { "juce::Thread::sleep", [] { juce::Thread::sleep (1); }, 0, 0, 0, 1 },
        { "free (nullptr)", [] { std::free (nullptr); delete static_cast<int*> (nullptr); }, 0, 0, 0, 0 },
        { "try-lock", [] { static juce::CriticalSection cs; if (cs.tryEnter()) cs.exit(); }, 0, 0, 0, 0 },
        { "reuse of reserved storage", [] { reserved.clear(); reserved.push_back (1.0f); }, 0, 0, 0, 0 },
    };
    return faults;
}
} // namespace

TEST (RealtimeGuard, CountsEachPlantedFaultInItsKind)
{
    for (const auto& fault : plantedFaults())
    {
        SCOPED_TRACE (fault.name);
        rtguard::Counts c;
        {
            rtguard::ScopedAudioThread audioThread;
            fault.action();
            // Copied out while the guard is alive; the comparisons wait until it is gone, because
            // a failing one builds its message on the heap.
            c = audioThread.counts();
        }
        EXPECT_EQ (c.allocations, fault.allocations);
        EXPECT_EQ (c.frees, fault.frees);
        EXPECT_EQ (c.locks, fault.locks);
        EXPECT_EQ (c.waits, fault.waits);
    }
}

TEST (RealtimeGuard, IgnoresOtherThreadsAndUnarmedStretches)
{
    rtguard::ScopedAudioThread audioThread;
    std::atomic<int> phase { 0 };
    std::thread other;
    {
        // Starting a thread can allocate on this one, hence the pause. The new thread spins until
        // phase is 1, so its own allocation cannot come before the pause is over.
        const rtguard::ScopedAudioThread::Pause pause;
        other = std::thread ([&phase] {
            while (phase.load() == 0) {}
            auto v = std::make_unique<std::vector<int>> (1000);
            sink = v.get();
            phase.store (2);
        });
    }

    // The other thread allocates while this one is armed and spinning.
    phase.store (1);
    // Spins because a blocking wait could itself be counted.
    while (phase.load() != 2) {}

    {
        const rtguard::ScopedAudioThread::Pause pause;
        other.join();
        // Freed inside the pause too, since locals are destroyed in reverse order.
        auto p = std::make_unique<int> (3);
        sink = p.get();
    }

    EXPECT_EQ (audioThread.counts().total(), 0);
}

TEST (RealtimeGuard, NamesTheCallerOfTheFirstFault)
{
    rtguard::ScopedAudioThread audioThread;
    std::vector<int> v (10);
    sink = v.data();

    // The strings and the event list below need heap, hence the pause. v is still alive here, so
    // its allocation is the single event expected; it is freed only after the checks.
    const rtguard::ScopedAudioThread::Pause pause;
    const auto where = audioThread.firstViolation();
    const auto all = audioThread.events();

    EXPECT_NE (where.find ("malloc"), std::string::npos) << where;
    EXPECT_NE (where.find ("NamesTheCallerOfTheFirstFault"), std::string::npos) << where;
    EXPECT_TRUE (audioThread.everyEventPassesThrough ("NamesTheCallerOfTheFirstFault"));
    EXPECT_FALSE (audioThread.everyEventPassesThrough ("no_such_function_anywhere"));
    EXPECT_EQ (all.size(), 1u);
}
