#include <gtest/gtest.h>

#include "support/RealtimeRig.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

// Three threads as a host runs them: the audio thread processing small blocks; the message
// thread opening and closing editors, running their ticks and painting, and saving and
// restoring state; and a third thread automating every parameter, starting learning passes
// and switching DELTA. In the normal build this checks that nothing crashes and the output
// stays finite; tools/sanitize.sh runs it for longer under ThreadSanitizer, where any data
// race or lock-order problem fails the run.
//
// The processor is constructed on this one thread: FFTW's planner is not thread-safe, so
// engines must never be built on several threads at once.
namespace
{
double stressSeconds()
{
    if (const char* s = std::getenv ("QV3_STRESS_SECONDS"))
        return juce::jmax (0.1, std::atof (s));
    return 2.0;
}

// As a host closes an editor: the processor hears of it before the editor goes.
void closeEditor (BrevaneAudioProcessor& p, std::unique_ptr<juce::AudioProcessorEditor>& editor)
{
    if (editor != nullptr)
        p.editorBeingDeleted (editor.get());
    editor.reset();
}
} // namespace

TEST (ConcurrencyStress, AudioMessageAndAutomationThreadsTogether)
{
    juce::ScopedJuceInitialiser_GUI gui;

    BrevaneAudioProcessor p;
    p.prepareToPlay (48000.0, 128);
    rtrig::switchEveryStageOn (p);
    juce::MemoryBlock withProfile;
    p.getStateInformation (withProfile);

    std::atomic<bool> running { true };
    std::atomic<bool> finite { true };
    std::atomic<long> blocks { 0 };
    std::atomic<long> passesEnded { 0 };

    std::thread audio ([&] {
        rtrig::BlockSource source (2, 128, 9);
        juce::Random rng (1);
        bool wasLearning = false;
        while (running.load())
        {
            auto& buffer = source.next (1 + rng.nextInt (128), 0.1f);
            p.processBlock (buffer, source.midi);
            if (! rtrig::allFinite (buffer))
                finite.store (false);
            const bool learningNow = p.leftEngine.learning.load();
            if (wasLearning && ! learningNow)
                passesEnded.fetch_add (1);
            wasLearning = learningNow;
            blocks.fetch_add (1);
        }
    });

    std::thread automation ([&] {
        juce::Random rng (2);
        auto nextLearn = std::chrono::steady_clock::now();
        while (running.load())
        {
            rtrig::automateEveryParameter (p, rng, false);
            if (std::chrono::steady_clock::now() >= nextLearn)
            {
                if (auto* learn = p.parameters.getParameter (ParameterIDs::isLearning.getParamID()))
                    learn->setValueNotifyingHost (1.0f);
                p.learnRequested.store (true);
                nextLearn += std::chrono::milliseconds (1500);
            }
            if (rng.nextInt (8) == 0)
            {
                const bool on = rng.nextBool();
                p.leftEngine.deltaEnabled.store (on);
                p.rightEngine.deltaEnabled.store (on);
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    // This thread is the message thread.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (stressSeconds());
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::MemoryBlock saved;
    for (int round = 0; std::chrono::steady_clock::now() < end; ++round)
    {
        if (editor == nullptr)
            editor.reset (p.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);

        if (auto* timer = dynamic_cast<juce::Timer*> (editor.get()))
            timer->timerCallback();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (3);

        if (round % 7 == 0)
            editor->createComponentSnapshot (editor->getLocalBounds());
        if (round % 3 == 0)
        {
            p.getStateInformation (saved);
            p.setStateInformation (saved.getData(), (int) saved.getSize());
        }
        if (round % 11 == 0)
            p.setStateInformation (withProfile.getData(), (int) withProfile.getSize());
        if (round % 20 == 19)
            closeEditor (p, editor);
    }

    running.store (false);
    audio.join();
    automation.join();
    closeEditor (p, editor);

    EXPECT_TRUE (finite.load());
    EXPECT_GT (blocks.load(), 100);
    RecordProperty ("blocks", std::to_string (blocks.load()));
    RecordProperty ("learningPassesEnded", std::to_string (passesEnded.load()));
}
