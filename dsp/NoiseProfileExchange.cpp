/*
 * Carries whole profiles both ways between message threads and the audio thread through two
 * three-slot buffers. Sequence numbers travel along: submit numbers each profile, takePending
 * remembers the number it took and publish sends it back, so readCurrent can tell whether the
 * audio side has caught up.
 */
#include "dsp/NoiseProfileExchange.h"

#include <algorithm>

NoiseProfileExchange::LatestValue::LatestValue (int numValues)
{
    for (auto& s : slots)
        s.values.assign ((size_t) numValues, 0.0f);
}

// A slot the consumer never fetched comes back and is overwritten next, so only the newest commit
// survives. The first commit turns producer 0, middle 1 into producer 1, middle 4 (slot 0, fresh).
void NoiseProfileExchange::LatestValue::commit() noexcept
{
    // Release publishes the slot's contents; acquire takes ownership of whatever slot the
    // consumer handed back.
    producerIndex = middle.exchange (producerIndex | freshBit, std::memory_order_acq_rel) & 3;
}

bool NoiseProfileExchange::LatestValue::fetch() noexcept
{
    if ((middle.load (std::memory_order_relaxed) & freshBit) == 0)
        return false;

    // Only the consumer clears the fresh bit, so it is still set here; a commit since the check
    // just yields a newer slot.
    consumerIndex = middle.exchange (consumerIndex, std::memory_order_acq_rel) & 3;
    return true;
}

NoiseProfileExchange::NoiseProfileExchange (int numValues)
    : size (numValues), toAudio (numValues), toMessage (numValues)
{
    lastSubmitted.values.assign ((size_t) numValues, 0.0f);
}

void NoiseProfileExchange::submit (const float* values, bool ready)
{
    const std::lock_guard<std::mutex> lock (messageSide);

    ++submittedSequence;
    std::copy (values, values + size, lastSubmitted.values.begin());
    lastSubmitted.ready = ready;
    lastSubmitted.restoreSequence = submittedSequence;

    auto& slot = toAudio.producerSlot();
    std::copy (values, values + size, slot.values.begin());
    slot.ready = ready;
    slot.restoreSequence = submittedSequence;
    toAudio.commit();
}

bool NoiseProfileExchange::readCurrent (float* dest)
{
    const std::lock_guard<std::mutex> lock (messageSide);

    // With nothing fresh, the consumer slot still holds the last published profile, or zeros and
    // not ready before the first.
    toMessage.fetch();
    const auto& published = toMessage.consumerSlot();

    // A submission the audio thread has not taken yet is the profile the engine will run
    // with, so a save straight after a restore reports it even when no audio runs.
    const auto& current = published.restoreSequence < submittedSequence ? lastSubmitted : published;
    std::copy (current.values.begin(), current.values.end(), dest);
    return current.ready;
}

bool NoiseProfileExchange::takePending (float* dest, bool& ready) noexcept
{
    if (! toAudio.fetch())
        return false;

    const auto& slot = toAudio.consumerSlot();
    std::copy (slot.values.begin(), slot.values.end(), dest);
    ready = slot.ready;
    takenSequence = slot.restoreSequence;
    return true;
}

void NoiseProfileExchange::publish (const float* values, bool ready) noexcept
{
    auto& slot = toMessage.producerSlot();
    std::copy (values, values + size, slot.values.begin());
    slot.ready = ready;
    // Without a newly taken submission this repeats the old number, so one still waiting keeps
    // precedence in readCurrent.
    slot.restoreSequence = takenSequence;
    toMessage.commit();
    publishedReady = ready;
}
