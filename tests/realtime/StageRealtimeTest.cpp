#include <gtest/gtest.h>

#include "support/ProcessorRunner.h"
#include "support/RealtimeGuard.h"
#include "support/RealtimeRig.h"

// A learning pass is the bursty part of the block path (statistics at its start, the
// profile at its end); it runs inside processBlock and must not allocate, free or wait.
namespace
{
using rtguard::ScopedAudioThread;
constexpr double sampleRate = 48000.0;
} // namespace

TEST (AudioThreadStages, WholeLearningPassFromStartToEnd)
{
    BrevaneAudioProcessor p;
    p.prepareToPlay (sampleRate, 512);
    rtrig::switchEveryStageOn (p);
    rtrig::BlockSource source (2, 512);

    testrun::setParameter (p, ParameterIDs::isLearning, 1.0f);
    ASSERT_TRUE (p.learnRequested.load());

    bool started = false, ended = false;
    rtguard::Counts beforeEnd;
    ScopedAudioThread audioThread;
    // 8 s of counted input at 48 kHz are 750 blocks of 512; a few more see the end through.
    for (int block = 0; block < 800 && ! ended; ++block)
    {
        auto& buffer = source.next (512, 0.05f);
        p.processBlock (buffer, source.midi);
        started = started || p.leftEngine.learning.load();
        if (started && ! p.leftEngine.learning.load())
        {
            beforeEnd = audioThread.counts();
            p.processBlock (source.next (512, 0.05f), source.midi); // the block that switches isLearning off
            ended = true;
        }
    }
    const ScopedAudioThread::Pause pause;

    ASSERT_TRUE (started);
    ASSERT_TRUE (ended);
    EXPECT_TRUE (p.leftEngine.profileReady.load());
    EXPECT_EQ (testrun::getParameter (p, ParameterIDs::isLearning), 0.0f);

    const auto c = audioThread.counts();
    EXPECT_EQ (beforeEnd.total(), 0) << audioThread.firstViolation();
    EXPECT_EQ (c.allocations, 0) << audioThread.firstViolation();
    EXPECT_EQ (c.frees, 0) << audioThread.firstViolation();
    EXPECT_EQ (c.waits, 0) << audioThread.firstViolation();
    // Locks appear only in the block after the pass: the framework's listener locks inside
    // the notification that switches isLearning off.
    RecordProperty ("learnEndLocks", std::to_string (c.locks));
}
