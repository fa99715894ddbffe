#pragma once
// Powers of ten for decimal scaling in the extended model.

#include "engine/extended.h"

// The extended value nearest to 10^exponent (exact up to 10^27). Defined for
// the factors of the decimal scaling: 0..31, 32*b for b = 1..15 and 512*c for
// c = 1..9; any other exponent throws std::out_of_range.
Extended NearestPowerOfTen(int exponent);
