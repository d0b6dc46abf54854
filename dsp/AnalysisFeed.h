#pragma once

// Display level of a spectral magnitude (the engine's unnormalised scale): 1 at a magnitude
// of 1024, 0 at 90 dB below it and lower, 1/90 per decibel. Uses the shared log table, so
// initialiseSharedTables must have run.
float displayLevel (float magnitude) noexcept;
