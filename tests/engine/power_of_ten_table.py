#!/usr/bin/env python3
"""Prints the table of engine/power_of_ten.cpp: for each exponent k used by the
decimal scaling (0..31, 32*b for b = 1..15, 512*c for c = 1..9) the 80-bit
extended value nearest to 10^k, as a 64-bit significand and a biased exponent
word. Rounding is to nearest, ties to even (no power of ten is a tie).

Regenerate with: python3 tests/engine/power_of_ten_table.py
"""


def nearest_extended(k):
    n = 10**k
    bits = n.bit_length()
    if bits <= 64:
        mant = n << (64 - bits)
    else:
        shift = bits - 64
        mant, rest = n >> shift, n & ((1 << shift) - 1)
        half = 1 << (shift - 1)
        if rest > half or (rest == half and mant & 1):
            mant += 1
        if mant == 1 << 64:
            mant >>= 1
            bits += 1
    return mant, 16383 + bits - 1


def main():
    exponents = list(range(32)) + [32 * b for b in range(1, 16)] + [512 * c for c in range(1, 10)]
    for k in exponents:
        mant, word = nearest_extended(k)
        print(f"    {{0x{mant:016X}u, 0x{word:04X}}}, // 1e{k}")


if __name__ == "__main__":
    main()
