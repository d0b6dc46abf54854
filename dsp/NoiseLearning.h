#pragma once

// Pure arithmetic of noise-profile learning, kept apart so each piece can be checked alone.
namespace noiselearning
{
// Threshold of hearing at a frequency (Terhardt's approximation, dB SPL), for frequencies
// from 20 Hz up; lower frequencies are taken as 20 Hz.
float hearingThresholdDb (float frequencyHz) noexcept;

// The same threshold as a magnitude in the engine's transform scale, where 96 dB SPL is a
// magnitude of 1024. Bounded to stay finite (and its square too) at ultrasonic frequencies.
float hearingThresholdMagnitude (float frequencyHz) noexcept;

// How much of the hearing threshold a learned profile is raised to: 0.3 in the deep bass
// and the top octave, 1 across the middle, with linear ramps at 100-300 Hz and 8-12 kHz.
float hearingWeight (float frequencyHz) noexcept;

// Index of the lower quartile among `count` values in ascending order.
int lowerQuartileIndex (int count) noexcept;
} // namespace noiselearning
