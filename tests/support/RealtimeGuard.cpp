/*
 * Counts the memory, lock and wait calls a thread makes while a ScopedAudioThread has it armed,
 * and keeps the stacks of the first few. The linker routes the C functions to the __wrap versions
 * here, which call note and then the __real function; operator new and delete reach the same path
 * through malloc, posix_memalign and free. Flags, counts and stacks sit in one thread_local state,
 * so a guard must be made, read and destroyed on the thread it watches. Stacks become text only
 * when events is called, with counting paused.
 */
#include "support/RealtimeGuard.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <pthread.h>
#include <semaphore.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <new>
#include <utility>

namespace
{
constexpr int maxFrames = 48;
// Bounds the stored stacks, not the counts: 20 mallocs give an allocation count of 20 and 16
// events.
constexpr int maxRecordedEvents = 16;

// Holds raw return addresses, since turning them into names allocates. The kind points at a string
// literal and is not owned.
struct RecordedEvent
{
    const char* kind = nullptr;
    void* stack[maxFrames] {};
    int depth = 0;
};

// A thread starts unarmed, so one that never makes a guard is not counted.
struct ThreadState
{
    bool armed = false;
    bool inHook = false; // the hook's own work (taking a stack) is never counted
    rtguard::Counts counts;
    RecordedEvent events[maxRecordedEvents];
    int numEvents = 0;
};

// Plain thread_local data of the executable: static TLS, so touching it never allocates.
thread_local ThreadState state;

enum class Kind { allocation, release, lock, wait };

// Runs inside malloc and the lock calls, so it works in fixed storage and must not throw.
inline void note (Kind kind, const char* name) noexcept
{
    auto& s = state;
    if (! s.armed || s.inHook)
        return;

    switch (kind)
    {
        case Kind::allocation: ++s.counts.allocations; break;
        case Kind::release:    ++s.counts.frees; break;
        case Kind::lock:       ++s.counts.locks; break;
        case Kind::wait:       ++s.counts.waits; break;
    }

    if (s.numEvents < maxRecordedEvents)
    {
        // If backtrace itself allocates or locks, it comes back into note; without the flag that
        // call would be counted and would take a stack of its own.
        s.inHook = true;
        auto& e = s.events[s.numEvents++];
        e.kind = name;
        e.depth = backtrace (e.stack, maxFrames);
        s.inHook = false;
    }
}

// backtrace loads its unwinder on first use, which allocates: do that before any test arms.
const int backtraceWarmedUp = []
{
    // The depth does not matter here, as the call alone loads the unwinder.
    void* frames[4];
    return backtrace (frames, 4);
}();

// Picks the mangled name out of a backtrace_symbols line, between the bracket and the plus. For
// example "app(_Z3foov+0x1a) [0x4011]" becomes "foo()+0x1a) [0x4011]", without the module name. A
// line that has no such name, or one that does not demangle, comes back unchanged.
std::string demangledFrame (const char* symbol)
{
    std::string line (symbol);
    const auto open = line.find ('(');
    const auto plus = line.find ('+', open);
    // The last test catches frames without a symbol, such as "app(+0x1a)", where the name would be
    // empty.
    if (open == std::string::npos || plus == std::string::npos || plus == open + 1)
        return line;

    const auto mangled = line.substr (open + 1, plus - open - 1);
    int status = 0;
    char* name = abi::__cxa_demangle (mangled.c_str(), nullptr, nullptr, &status);
    if (status != 0 || name == nullptr)
        return line;
    std::string result = name;
    // The demangler returns a malloc buffer that the caller must free.
    std::free (name);
    return result + line.substr (plus);
}
} // namespace

//==============================================================================
// Linker-wrapped C entry points (see tests/CMakeLists.txt).
extern "C"
{
// Declarations only: under the linker's --wrap option, __real_malloc means the library's malloc
// and a plain malloc call goes to __wrap_malloc. Each function needs its own option, so a new
// wrapper here also needs one in the build.
void* __real_malloc (size_t);
void* __real_calloc (size_t, size_t);
void* __real_realloc (void*, size_t);
void __real_free (void*);
int __real_posix_memalign (void**, size_t, size_t);
void* __real_aligned_alloc (size_t, size_t);
int __real_pthread_mutex_lock (pthread_mutex_t*);
int __real_pthread_cond_wait (pthread_cond_t*, pthread_mutex_t*);
int __real_pthread_cond_timedwait (pthread_cond_t*, pthread_mutex_t*, const struct timespec*);
int __real_pthread_cond_clockwait (pthread_cond_t*, pthread_mutex_t*, clockid_t, const struct timespec*);
int __real_sem_wait (sem_t*);
int __real_nanosleep (const struct timespec*, struct timespec*);
int __real_clock_nanosleep (clockid_t, int, const struct timespec*, struct timespec*);
int __real_usleep (useconds_t);

void* __wrap_malloc (size_t n)
{
    note (Kind::allocation, "malloc");
    return __real_malloc (n);
}

void* __wrap_calloc (size_t count, size_t n)
{
    note (Kind::allocation, "calloc");
    return __real_calloc (count, n);
}

void* __wrap_realloc (void* p, size_t n)
{
    // Counts as one allocation whether the block grows, shrinks or moves; a move adds no separate
    // release.
    note (Kind::allocation, "realloc");
    return __real_realloc (p, n);
}

void __wrap_free (void* p)
{
    // Freeing null does nothing, so it is not counted.
    if (p != nullptr)
        note (Kind::release, "free");
    __real_free (p);
}

int __wrap_posix_memalign (void** p, size_t alignment, size_t n)
{
    note (Kind::allocation, "posix_memalign");
    return __real_posix_memalign (p, alignment, n);
}

void* __wrap_aligned_alloc (size_t alignment, size_t n)
{
    note (Kind::allocation, "aligned_alloc");
    return __real_aligned_alloc (alignment, n);
}

int __wrap_pthread_mutex_lock (pthread_mutex_t* m)
{
    // Noted before the lock is tried, so a free mutex counts just like a contended one.
    note (Kind::lock, "pthread_mutex_lock");
    return __real_pthread_mutex_lock (m);
}

int __wrap_pthread_cond_wait (pthread_cond_t* c, pthread_mutex_t* m)
{
    note (Kind::wait, "pthread_cond_wait");
    return __real_pthread_cond_wait (c, m);
}

int __wrap_pthread_cond_timedwait (pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* t)
{
    note (Kind::wait, "pthread_cond_timedwait");
    return __real_pthread_cond_timedwait (c, m, t);
}

int __wrap_pthread_cond_clockwait (pthread_cond_t* c, pthread_mutex_t* m, clockid_t clock, const struct timespec* t)
{
    // The C++ library may use this call for timed waits on the steady clock, so wrapping timedwait
    // alone could miss them.
    note (Kind::wait, "pthread_cond_clockwait");
    return __real_pthread_cond_clockwait (c, m, clock, t);
}

int __wrap_sem_wait (sem_t* s)
{
    note (Kind::wait, "sem_wait");
    return __real_sem_wait (s);
}

int __wrap_nanosleep (const struct timespec* t, struct timespec* rem)
{
    note (Kind::wait, "nanosleep");
    return __real_nanosleep (t, rem);
}

int __wrap_clock_nanosleep (clockid_t clock, int flags, const struct timespec* t, struct timespec* rem)
{
    note (Kind::wait, "clock_nanosleep");
    return __real_clock_nanosleep (clock, flags, t, rem);
}

int __wrap_usleep (useconds_t us)
{
    note (Kind::wait, "usleep");
    return __real_usleep (us);
}
} // extern "C"

//==============================================================================
// Global operator new and delete, every form. They go through the wrapped malloc and free
// above, so each one is counted once, and memory from any form can meet any release path
// the sanitizers' own allocators expect (all of it is malloc memory).
namespace
{
void* allocateOrNull (std::size_t n) noexcept
{
    // malloc may answer null for a size of 0, which would look like a failure here; new must give
    // a real pointer even then.
    return std::malloc (n == 0 ? 1 : n);
}

void* allocateAlignedOrNull (std::size_t n, std::align_val_t alignment) noexcept
{
    auto a = static_cast<std::size_t> (alignment);
    // posix_memalign refuses alignments below the size of a pointer: on a 64-bit system a request
    // for 4 is raised to 8.
    if (a < sizeof (void*))
        a = sizeof (void*);
    void* p = nullptr;
    // The pointer counts only when the call returns 0; after a failure its value is not to be
    // relied on.
    return posix_memalign (&p, a, n == 0 ? 1 : n) == 0 ? p : nullptr;
}

void* allocateOrThrow (std::size_t n)
{
    if (auto* p = allocateOrNull (n))
        return p;
    throw std::bad_alloc();
}

void* allocateAlignedOrThrow (std::size_t n, std::align_val_t alignment)
{
    if (auto* p = allocateAlignedOrNull (n, alignment))
        return p;
    throw std::bad_alloc();
}
} // namespace

// The throwing forms turn a null into bad_alloc, while the nothrow forms pass the null on.
void* operator new (std::size_t n) { return allocateOrThrow (n); }
void* operator new[] (std::size_t n) { return allocateOrThrow (n); }
void* operator new (std::size_t n, const std::nothrow_t&) noexcept { return allocateOrNull (n); }
void* operator new[] (std::size_t n, const std::nothrow_t&) noexcept { return allocateOrNull (n); }
void* operator new (std::size_t n, std::align_val_t a) { return allocateAlignedOrThrow (n, a); }
void* operator new[] (std::size_t n, std::align_val_t a) { return allocateAlignedOrThrow (n, a); }
void* operator new (std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return allocateAlignedOrNull (n, a); }
void* operator new[] (std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return allocateAlignedOrNull (n, a); }

// Plain free suits every form, because posix_memalign memory is released the same way; size and
// alignment are not needed.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }

//==============================================================================
namespace rtguard
{
ScopedAudioThread::ScopedAudioThread() noexcept
{
    // Clears first and arms last, so counting starts from zero. Guards on one thread must not be
    // nested: an inner one would wipe the outer one's counts and disarm it when it ends.
    resetCounts();
    state.armed = true;
}

ScopedAudioThread::~ScopedAudioThread()
{
    state.armed = false;
}

Counts ScopedAudioThread::counts() const noexcept
{
    return state.counts;
}

void ScopedAudioThread::resetCounts() noexcept
{
    state.counts = {};
    // Old stacks stay in the array, but readers stop at numEvents and new events overwrite them.
    state.numEvents = 0;
}

// Remembers the earlier state instead of arming blindly at the end, so pauses can nest: when
// events ends its pause inside firstViolation, counting stays off until the outer pause ends.
ScopedAudioThread::Pause::Pause() noexcept : wasArmed (state.armed)
{
    state.armed = false;
}

ScopedAudioThread::Pause::~Pause()
{
    state.armed = wasArmed;
}

// Gives the kept events oldest first. The strings built here allocate, so without the pause
// reading the log would add to it. The pause ends on return, so a caller that is still armed has
// its later release of the result counted.
std::vector<std::string> ScopedAudioThread::events() const
{
    const Pause pause;
    std::vector<std::string> result;
    for (int n = 0; n < state.numEvents; ++n)
    {
        const auto& e = state.events[n];
        std::string text = std::string (e.kind) + " on the audio thread at:\n";
        char** symbols = backtrace_symbols (e.stack, e.depth);
        // backtrace_symbols returns null when it runs out of memory; the frames then show as "?"
        // and the depth is kept.
        for (int i = 0; i < e.depth; ++i)
            text += "  " + (symbols != nullptr ? demangledFrame (symbols[i]) : std::string ("?")) + "\n";
        // The symbol strings live in one block with the array, so this single free releases them
        // all.
        std::free (symbols);
        result.push_back (std::move (text));
    }
    return result;
}

std::string ScopedAudioThread::firstViolation() const
{
    // Needed besides the pause in events: the list is destroyed here, after that one has ended,
    // and its releases would count.
    const Pause pause;
    const auto all = events();
    return all.empty() ? std::string() : all.front();
}

// Looks for the name as a plain substring of each event's text. It is true when there are no
// events, and it judges only the kept stacks, not calls counted after the sixteenth.
bool ScopedAudioThread::everyEventPassesThrough (const std::string& functionName) const
{
    const Pause pause;
    for (const auto& e : events())
        if (e.find (functionName) == std::string::npos)
            return false;
    return true;
}

// Needs no guard object. The counts outlive a guard and stay readable until the next one on this
// thread resets them.
Counts countsForThisThread() noexcept
{
    return state.counts;
}
} // namespace rtguard
