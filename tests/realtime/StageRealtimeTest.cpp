#include <gtest/gtest.h>

#include "support/ProcessorRunner.h"
#include "support/RealtimeGuard.h"
#include "support/RealtimeRig.h"

#include <cmath>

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

// The equaliser is redesigned at the start of the block after a design parameter changed
// and glides to the new design over the following blocks; none of it allocates or waits.
TEST (AudioThreadStages, EqualiserRedesignAndGlideAfterEachChange)
{
    BrevaneAudioProcessor p;
    p.prepareToPlay (sampleRate, 256);
    rtrig::switchEveryStageOn (p);
    rtrig::BlockSource source (2, 256);
    p.processBlock (source.next (256, 0.1f), source.midi);

    namespace id = ParameterIDs;
    struct Change { const juce::ParameterID* param; float value; int band; };
    const Change changes[] {
        { &id::eq1Type, 1.0f, 0 }, { &id::eq1Freq, 150.0f, 0 }, { &id::eq1Gain, 6.0f, 0 }, { &id::eq1Q, 2.0f, 0 },
        { &id::eq2Freq, 700.0f, 1 }, { &id::eq2Gain, -9.0f, 1 }, { &id::eq2Q, 3.0f, 1 },
        { &id::eq3Freq, 2500.0f, 2 }, { &id::eq3Gain, 12.0f, 2 }, { &id::eq3Q, 0.5f, 2 },
        { &id::eq4Type, 1.0f, 3 }, { &id::eq4Freq, 9000.0f, 3 }, { &id::eq4Gain, -4.0f, 3 }, { &id::eq4Q, 5.0f, 3 },
    };

    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.param->getParamID());
        const auto& band = p.leftEqFilters[(size_t) change.band];
        const auto before = band.targetDesign();

        testrun::setParameter (p, *change.param, change.value);
        ScopedAudioThread audioThread;
        p.processBlock (source.next (256, 0.1f), source.midi);
        const bool glided = band.isGliding();
        {
            // A second change in the middle of the glide waits for it; run both through.
            const ScopedAudioThread::Pause hostSide;
            testrun::setParameter (p, *change.param, change.value * 1.01f);
        }
        for (int block = 0; block < 400 && band.isGliding(); ++block)
            p.processBlock (source.next (256, 0.1f), source.midi);
        const ScopedAudioThread::Pause pause;

        EXPECT_EQ (audioThread.counts().total(), 0) << audioThread.firstViolation();
        EXPECT_NE (band.targetDesign(), before) << "the band was not redesigned";
        EXPECT_TRUE (glided);
        EXPECT_FALSE (band.isGliding());
    }
}

// Hum removal searching for hum, locking onto it and removing it, with every other stage on:
// nothing allocates, frees or waits.
TEST (AudioThreadStages, HumRemovalFromSearchToLock)
{
    BrevaneAudioProcessor p;
    p.prepareToPlay (sampleRate, 512);
    rtrig::switchEveryStageOn (p);
    rtrig::BlockSource source (2, 512);

    ScopedAudioThread audioThread;
    juce::int64 n = 0;
    for (int block = 0; block < 300; ++block) // 3.2 s
    {
        auto& buffer = source.next (512, 0.002f);
        for (int i = 0; i < 512; ++i, ++n)
        {
            const double phase = juce::MathConstants<double>::twoPi * 60.0 * (double) n / sampleRate;
            const float hum = (float) (0.1 * std::sin (phase) + 0.04 * std::sin (3.0 * phase));
            for (int ch = 0; ch < 2; ++ch)
                buffer.getWritePointer (ch)[i] += hum;
        }
        p.processBlock (buffer, source.midi);
    }
    const ScopedAudioThread::Pause pause;

    EXPECT_TRUE (p.leftEngine.hum().isLocked());
    EXPECT_TRUE (p.rightEngine.hum().isLocked());
    const auto c = audioThread.counts();
    EXPECT_EQ (c.total(), 0) << audioThread.firstViolation();
}

// Noise tracking from nothing, from a profile, and started again each time it comes back on:
// sized in prepare, it neither allocates nor waits on the audio thread.
TEST (AudioThreadStages, NoiseTrackingOnOffAndFromNothing)
{
    for (bool withProfile : { false, true })
    {
        SCOPED_TRACE (withProfile);
        BrevaneAudioProcessor p;
        p.prepareToPlay (sampleRate, 4096);
        rtrig::switchEveryStageOn (p);
        if (! withProfile)
            for (auto* e : { &p.leftEngine, &p.rightEngine })
                e->forgetProfile();
        testrun::setParameter (p, ParameterIDs::noiseTracking, 1.0f);

        rtrig::BlockSource source (2, 4096);
        const std::vector<int> lengths { 1, 64, 441, 512, 2048, 4096 };
        ScopedAudioThread audioThread;
        for (int i = 0; i < 500; ++i)
        {
            if (i % 50 == 49)
            {
                const ScopedAudioThread::Pause pause; // the host's thread switches it
                testrun::setParameter (p, ParameterIDs::noiseTracking, i % 100 == 49 ? 0.0f : 1.0f);
            }
            p.processBlock (source.next (lengths[(size_t) i % lengths.size()], i < 250 ? 0.05f : 0.3f), source.midi);
        }
        const ScopedAudioThread::Pause pause;
        EXPECT_EQ (audioThread.counts().total(), 0) << audioThread.firstViolation();
        EXPECT_EQ (p.leftEngine.profileReady.load(), withProfile);
    }
}
