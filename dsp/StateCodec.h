#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

// Text forms used by the saved state. Pure functions, so they can be checked on their own.
namespace statecodec
{
// The leading decimal integer of a text: leading white space skipped, an optional sign,
// then digits; 0 when there are none. Saturates instead of wrapping, so that an absurd
// number can never alias a valid one.
std::int64_t leadingInteger64 (const juce::String& text) noexcept;
int leadingInteger (const juce::String& text) noexcept;

// An upper bound on how deeply a text's XML elements can nest: every '<' that does not
// start a closing tag counts. The framework's XML reader recurses once per nested element,
// so a bounded count keeps a hostile text from exhausting the caller's stack. Stops
// counting once `stopAbove` is exceeded.
int countElementOpenings (const char* text, std::size_t length, int stopAbove) noexcept;

// Floats as little-endian IEEE-754 bytes in the framework's memory-block text encoding
// ("<byte count>.<6-bit characters>").
juce::String encodeFloats (const float* values, int count);

enum class DecodeStatus
{
    ok,
    noFullStop,   // not an encoded block at all
    sizeMismatch  // declares a byte count other than 4 * count
};

struct DecodeResult
{
    DecodeStatus status;
    std::int64_t declaredBytes; // the number before the full stop
};

// Decodes exactly `count` floats into dest; dest is written only when the result is ok.
DecodeResult decodeFloats (const juce::String& text, float* dest, int count);
} // namespace statecodec
