#pragma once

// Pure arithmetic of the spectral noise reduction, kept apart so each piece can be checked
// alone.
namespace noisereduction
{
// Critical-band rate in Bark at a frequency in Hz (Zwicker).
float barkRate (float frequencyHz) noexcept;

// Highest gain floor of a bin: 0.05 up to 3 kHz, rising linearly to 0.35 at 8 kHz and above.
float floorCeilingAt (float frequencyHz) noexcept;

// Highest bin that is never reduced: the bin of 50 Hz.
int lowBinLimitFor (double sampleRateHz) noexcept;

// Weight with which the energy of Bark band `from` masks band `to`: 10 dB per Bark towards
// higher bands, 27 dB per Bark towards lower ones, 1 for the band itself.
float spreadingWeight (int to, int from) noexcept;
} // namespace noisereduction
