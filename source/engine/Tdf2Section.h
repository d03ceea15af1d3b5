// The transposed direct form II step of one EQ section: the one recursion that the scalar bank and
// the stereo kernels all run, on a lane type of one double, a pair of them or four of them.
#pragma once

namespace velmar
{
/** One section's coefficients (divided by a0) and states, each held as a lane. Every lane performs
    the same operations in the same order, so each kernel equals the scalar cascade bit for bit
    while multiply-adds are not fused, which the build guarantees. */
template <typename Lane>
struct Tdf2Section
{
    Lane b0, b1, b2, a1, a2;
    Lane s1, s2; // the states z1 and z2

    /** Passes one sample through the section, in place. Always inlined, so that it takes the
        instruction set of the kernel that runs it; by reference, so that a 256-bit lane never
        crosses a call in code built without AVX. */
    [[gnu::always_inline]] inline void filter(Lane& sample)
    {
        const Lane x = sample;
        const Lane y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        sample = y;
    }

    /** filter() for lanes of up to 128 bits, which every x86-64 and ARM64 build passes in registers. */
    [[gnu::always_inline]] inline Lane tick(Lane x)
    {
        static_assert(sizeof(Lane) <= 16, "wider lanes call filter() from code built for them");
        filter(x);
        return x;
    }
};
} // namespace velmar
