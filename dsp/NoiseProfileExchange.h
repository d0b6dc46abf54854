#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

// Hands whole noise profiles between the audio thread, which owns the engine's working
// `noiseProfile`, and the threads that save and restore the plug-in state. Neither side
// ever sees half of one profile and half of another, and the audio side never blocks.
//
// Message side (any thread except the audio thread; calls are serialised among themselves):
//   submit()      queue a restored profile (values + ready flag) for the audio thread;
//   readCurrent() a consistent copy of the engine's current profile: the latest submission
//                 if the audio thread has not taken it yet, else what the audio thread last
//                 published.
// Audio side (the audio thread, or any thread while no block runs):
//   takePending() copy the latest submission, if one arrived since the last call;
//   publish()     make a copy of the working profile visible to readCurrent().
//
// Each direction is a single-producer single-consumer triple buffer: the producer fills its
// own slot and swaps it with the shared middle slot in one atomic exchange; the consumer
// swaps the middle slot with its own when the "fresh" bit is set.
class NoiseProfileExchange
{
public:
    explicit NoiseProfileExchange (int numValues);

    // Message side.
    void submit (const float* values, bool ready);
    bool readCurrent (float* dest); // returns the ready flag

    // Audio side. Real-time safe: no lock, no allocation.
    bool takePending (float* dest, bool& ready) noexcept;
    void publish (const float* values, bool ready) noexcept;
    bool lastPublishedReady() const noexcept { return publishedReady; }

private:
    struct Slot
    {
        std::vector<float> values;
        bool ready = false;
        std::uint32_t restoreSequence = 0; // the last submission this slot includes
    };

    class LatestValue
    {
    public:
        explicit LatestValue (int numValues);

        Slot& producerSlot() noexcept { return slots[(size_t) producerIndex]; }
        void commit() noexcept;

        bool fetch() noexcept; // true when a fresher slot was taken
        const Slot& consumerSlot() const noexcept { return slots[(size_t) consumerIndex]; }

    private:
        static constexpr int freshBit = 4;
        std::array<Slot, 3> slots;
        std::atomic<int> middle { 1 };
        int producerIndex = 0, consumerIndex = 2;
    };

    const int size;
    LatestValue toAudio, toMessage;

    std::mutex messageSide;
    std::uint32_t submittedSequence = 0; // message side, under messageSide
    Slot lastSubmitted;                  // message side, under messageSide

    std::uint32_t takenSequence = 0; // audio side
    bool publishedReady = false;     // audio side
};
