/*
 * Saves the engine's noise profile as an XML element, restores it, and moves profiles in and out
 * of the working copy. Saving, restoring and forgetting go through the exchange and never touch
 * the working profile; a restored one becomes active only when applyPendingProfile takes it on the
 * audio side.
 */
#include "dsp/SpectralEngine.h"
#include "dsp/StateCodec.h"

#include <algorithm>
#include <cmath>

namespace
{
void log (const juce::String& line) { juce::Logger::writeToLog (line); }
} // namespace

std::unique_ptr<juce::XmlElement> SpectralEngine::createProfileXml (const juce::String& elementName)
{
    std::vector<float> values ((size_t) numBins);
    // Takes the exchange's lock, so this belongs on a message-side thread; values and flag come
    // from the same profile.
    const bool ready = profileExchange.readCurrent (values.data());

    auto element = std::make_unique<juce::XmlElement> (elementName);
    element->setAttribute ("ready", ready ? 1 : 0);
    element->setAttribute ("numBins", numBins);
    element->setAttribute ("sampleRate", sampleRate);
    element->setAttribute ("profile", statecodec::encodeFloats (values.data(), numBins));
    return element;
}

void SpectralEngine::forgetProfile()
{
    const std::vector<float> silence ((size_t) numBins, 0.0f);
    // Queued like a restore, this replaces a submission still waiting, and a save straight
    // afterwards already reports zeros and not ready.
    profileExchange.submit (silence.data(), false);
}

void SpectralEngine::restoreProfileXml (const juce::XmlElement& element)
{
    const int n = statecodec::leadingInteger (element.getStringAttribute ("numBins"));
    const int r = statecodec::leadingInteger (element.getStringAttribute ("ready"));
    const int expected = numBins;

    if (n != expected)
    {
        log ("[QV-3] NoiseProfile restore skipped: bin count mismatch (" + juce::String (n) + " vs "
             + juce::String (expected) + ")");
        return;
    }

    std::vector<float> values ((size_t) expected);
    const auto decoded = statecodec::decodeFloats (element.getStringAttribute ("profile"), values.data(), expected);

    if (decoded.status == statecodec::DecodeStatus::noFullStop)
    {
        log ("[QV-3] NoiseProfile restore failed: base64 decode error");
        return;
    }

    if (decoded.status == statecodec::DecodeStatus::sizeMismatch)
    {
        log ("[QV-3] NoiseProfile restore failed: byte size mismatch (" + juce::String (decoded.declaredBytes)
             + " vs " + juce::String (4 * expected) + ")");
        return;
    }

    // A profile is a magnitude per bin: anything else would drive the gain rule to NaN.
    for (int k = 0; k < expected; ++k)
    {
        const float v = values[(size_t) k];
        // NaN compares false with 0, so the sign test alone would let it through.
        if (! std::isfinite (v) || v < 0.0f)
        {
            log ("[QV-3] NoiseProfile restore failed: invalid value in bin " + juce::String (k)
                 + " (not a finite non-negative number)");
            return;
        }
    }

    // Reached only after every check has passed, so a rejected element leaves the current profile
    // as it was.
    profileExchange.submit (values.data(), r != 0);
}

void SpectralEngine::applyPendingProfile() noexcept
{
    bool ready = false;
    if (profileExchange.takePending (profile.data(), ready))
    {
        profileReady.store (ready);
        trackerStale = true;
        // Published at once so that the sequence number just taken reaches readCurrent; until then
        // it keeps answering with its own copy of the submission.
        profileExchange.publish (profile.data(), ready);
    }
}

void SpectralEngine::publishProfileIfChanged() noexcept
{
    const bool ready = profileReady.load();
    // Only a change of the ready flag triggers the copy; code that replaces the values under an
    // unchanged flag has to publish them itself, as useNoiseProfile does.
    if (ready != profileExchange.lastPublishedReady())
        profileExchange.publish (profile.data(), ready);
}

// Writes the working profile directly, so it must run on the audio side. A submission still
// waiting is not cancelled: the next applyPendingProfile replaces these values with it.
void SpectralEngine::useNoiseProfile (const float* values, bool ready) noexcept
{
    std::copy (values, values + numBins, profile.begin());
    profileReady.store (ready);
    trackerStale = true;
    profileExchange.publish (profile.data(), ready);
}
