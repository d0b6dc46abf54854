#include <gtest/gtest.h>

#include "support/ProcessorRunner.h"
#include "support/RealtimeGuard.h"
#include "support/RealtimeRig.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <thread>

// processBlock must never allocate, free, lock or wait: not in steady processing with every
// stage on, not while parameters are automated, states restored or an editor ticks on other
// threads. The processor is driven directly (a host's wrapper adds its own per-block costs).
namespace
{
using rtguard::ScopedAudioThread;

std::string describe (const ScopedAudioThread& guard)
{
    const auto c = guard.counts();
    std::string text = "allocations " + std::to_string (c.allocations) + ", frees " + std::to_string (c.frees)
                       + ", locks " + std::to_string (c.locks) + ", waits " + std::to_string (c.waits) + "\n";
    for (const auto& e : guard.events())
        text += e;
    return text;
}

constexpr double sampleRate = 48000.0;

// Processes about `seconds` of noise on the calling thread, armed, in the given block
// lengths (cycled); `everyBlock` runs before each block, unarmed.
std::string processArmed (BrevaneAudioProcessor& p, int numChannels, double seconds,
                          const std::vector<int>& blockLengths,
                          const std::function<void (int blockIndex)>& everyBlock = {})
{
    rtrig::BlockSource source (numChannels, 16384);
    const auto total = (juce::int64) (seconds * sampleRate);
    ScopedAudioThread audioThread;
    juce::int64 done = 0;
    bool finite = true;
    for (int i = 0; done < total; ++i)
    {
        if (everyBlock)
        {
            const ScopedAudioThread::Pause pause;
            everyBlock (i);
        }
        const int n = blockLengths[(size_t) i % blockLengths.size()];
        auto& buffer = source.next (n, 0.1f);
        p.processBlock (buffer, source.midi);
        finite = finite && rtrig::allFinite (buffer);
        done += n;
    }
    const ScopedAudioThread::Pause pause;
    EXPECT_TRUE (finite);
    return audioThread.counts().total() == 0 ? std::string() : describe (audioThread);
}
} // namespace

TEST (AudioThread, SteadyProcessingWithEveryStageOnNeitherAllocatesNorBlocks)
{
    for (int numChannels : { 1, 2 })
    {
        SCOPED_TRACE (numChannels);
        BrevaneAudioProcessor p;
        p.prepareToPlay (sampleRate, 4096);
        rtrig::switchEveryStageOn (p);

        rtrig::BlockSource source (numChannels, 4096);
        const std::vector<int> lengths { 1, 17, 64, 441, 512, 1000, 2048, 4096 };
        ScopedAudioThread audioThread;
        for (int i = 0; i < 600; ++i)
        {
            // Delta is switched by the editor between frames; bypass by the host between blocks.
            if (i % 50 == 25)
                for (auto* e : { &p.leftEngine, &p.rightEngine })
                    e->deltaEnabled.store (! e->deltaEnabled.load());

            auto& buffer = source.next (lengths[(size_t) i % lengths.size()], 0.1f);
            if (i % 40 == 39)
                p.processBlockBypassed (buffer, source.midi);
            else
                p.processBlock (buffer, source.midi);
        }
        const ScopedAudioThread::Pause pause;
        EXPECT_EQ (audioThread.counts().total(), 0) << describe (audioThread);
    }
}

TEST (AudioThread, ParametersAutomatedFromAnotherThreadCostTheAudioThreadNothing)
{
    BrevaneAudioProcessor p;
    p.prepareToPlay (sampleRate, 512);
    rtrig::switchEveryStageOn (p);

    std::atomic<bool> running { true };
    std::thread automation ([&] {
        juce::Random rng (11);
        while (running.load())
        {
            rtrig::automateEveryParameter (p, rng, true);
            std::this_thread::yield();
        }
    });

    const auto violations = processArmed (p, 2, 3.0, { 64, 256, 333 });
    running.store (false);
    automation.join();
    EXPECT_EQ (violations, "");
}

// Host automation reaches a plug-in on the audio thread, between blocks (the VST3 wrapper
// sets parameters while it prepares a block). The framework's notification that this
// triggers is counted apart from the processor's own block.
TEST (AudioThread, ParametersAutomatedOnTheAudioThreadBetweenBlocks)
{
    BrevaneAudioProcessor p;
    p.prepareToPlay (sampleRate, 512);
    rtrig::switchEveryStageOn (p);

    rtrig::BlockSource source (2, 512);
    juce::Random rng (5);
    rtguard::Counts notification, blocks;
    std::string blockEvents;
    for (int i = 0; i < 400; ++i)
    {
        {
            ScopedAudioThread audioThread;
            rtrig::automateEveryParameter (p, rng, true);
            const auto c = audioThread.counts();
            notification.allocations += c.allocations;
            notification.frees += c.frees;
            notification.locks += c.locks;
            notification.waits += c.waits;
        }
        auto& buffer = source.next (512, 0.1f);
        ScopedAudioThread audioThread;
        p.processBlock (buffer, source.midi);
        if (audioThread.counts().total() > 0 && blockEvents.empty())
        {
            const ScopedAudioThread::Pause pause;
            blockEvents = describe (audioThread);
        }
    }

    EXPECT_EQ (blockEvents, "");
    // The framework's parameter notification allocates nothing; it does take the listener
    // locks of the parameter and of the tree's adapter (uncontended unless a listener is
    // being added or removed at that moment).
    EXPECT_EQ (notification.allocations, 0);
    EXPECT_EQ (notification.frees, 0);
    EXPECT_EQ (notification.waits, 0);
    RecordProperty ("notificationLocks", std::to_string (notification.locks));
}

TEST (AudioThread, StatesRestoredOnAnotherThreadCostTheAudioThreadNothing)
{
    BrevaneAudioProcessor p;
    p.prepareToPlay (sampleRate, 512);
    rtrig::switchEveryStageOn (p);

    juce::MemoryBlock stateA, stateB;
    p.getStateInformation (stateA);
    testrun::setParameter (p, ParameterIDs::eq2Freq, 3000.0f);
    testrun::setParameter (p, ParameterIDs::eq2Gain, 9.0f);
    testrun::setParameter (p, ParameterIDs::eq1Type, 1.0f);
    rtrig::giveEnginesAProfile (p, 0.2f);
    p.getStateInformation (stateB);

    std::atomic<bool> running { true };
    std::thread restorer ([&] {
        juce::MemoryBlock saved;
        for (int i = 0; running.load(); ++i)
        {
            const auto& s = (i % 2 == 0) ? stateA : stateB;
            p.setStateInformation (s.getData(), (int) s.getSize());
            p.getStateInformation (saved);
        }
    });

    const auto violations = processArmed (p, 2, 3.0, { 128, 512 });
    running.store (false);
    restorer.join();
    EXPECT_EQ (violations, "");
}

TEST (AudioThread, EditorTickingOnTheMessageThreadCostsTheAudioThreadNothing)
{
    juce::ScopedJuceInitialiser_GUI gui;
    BrevaneAudioProcessor p;
    p.prepareToPlay (sampleRate, 512);
    rtrig::switchEveryStageOn (p);

    std::atomic<bool> running { true };
    std::string violations;
    std::thread audio ([&] {
        rtrig::BlockSource source (2, 512);
        ScopedAudioThread audioThread;
        while (running.load())
        {
            auto& buffer = source.next (256, 0.1f);
            p.processBlock (buffer, source.midi);
        }
        const ScopedAudioThread::Pause pause;
        if (audioThread.counts().total() > 0)
            violations = describe (audioThread);
    });

    // This thread is the message thread: editors come and go, their timers tick, they paint.
    for (int round = 0; round < 4; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        for (int tick = 0; tick < 15; ++tick)
        {
            if (auto* timer = dynamic_cast<juce::Timer*> (editor.get()))
                timer->timerCallback();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
            if (tick % 5 == 0)
                editor->createComponentSnapshot (editor->getLocalBounds());
        }
    }

    running.store (false);
    audio.join();
    EXPECT_EQ (violations, "");
}
