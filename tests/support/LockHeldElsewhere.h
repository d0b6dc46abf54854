#pragma once

#include <juce_core/juce_core.h>

#include <thread>

// Holds a critical section from another thread for as long as it lives (the lock is
// re-entrant, so the test's own thread holding it would not make a try-lock on that thread
// fail).
class LockHeldElsewhere
{
public:
    explicit LockHeldElsewhere (juce::CriticalSection& lock)
        : holder ([this, &lock] {
              const juce::ScopedLock held (lock);
              taken.signal();
              release.wait();
          })
    {
        taken.wait();
    }
    ~LockHeldElsewhere()
    {
        release.signal();
        holder.join();
    }

private:
    juce::WaitableEvent taken, release;
    std::thread holder;
};
