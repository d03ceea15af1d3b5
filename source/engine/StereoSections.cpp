// The 128-bit stereo kernels, and the 256-bit wavefront compiled for AVX and chosen at run time.
#include "engine/StereoSections.h"

#include "engine/Tdf2Section.h"

#ifdef VELMAR_WIDE_SECTIONS
#include <immintrin.h>
#endif

namespace velmar::stereo
{
namespace
{
using FloatPair = float __attribute__((vector_size(2 * sizeof(float))));

/** A section's output as the next section would read it back from the buffer: rounded to float. */
Pair throughFloat(Pair y)
{
    return __builtin_convertvector(__builtin_convertvector(y, FloatPair), Pair);
}

/** One section on both channels, coefficients and states held in registers. */
struct Section : Tdf2Section<Pair>
{
    Section(const Sections& bank, int section) : Section(bank.coefficients[section], bank, section) {}

    void keep(const Sections& bank) const
    {
        bank.left[index][0] = s1[0];
        bank.left[index][1] = s2[0];
        bank.right[index][0] = s1[1];
        bank.right[index][1] = s2[1];
    }

    int index;

private:
    Section(const Biquad& q, const Sections& bank, int section)
        : Tdf2Section<Pair>{Pair{q.b0, q.b0}, Pair{q.b1, q.b1}, Pair{q.b2, q.b2}, Pair{q.a1, q.a1}, Pair{q.a2, q.a2},
                            Pair{bank.left[section][0], bank.right[section][0]},
                            Pair{bank.left[section][1], bank.right[section][1]}},
          index(section)
    {
    }
};
} // namespace

void runOne(const Sections& bank, int section, Pair* chunk, int n)
{
    Section a(bank, section);
    for (int i = 0; i < n; ++i)
        chunk[i] = throughFloat(a.tick(chunk[i]));
    a.keep(bank);
}

void runTwo(const Sections& bank, const int (&sections)[2], Pair* chunk, int n)
{
    Section a(bank, sections[0]);
    Section b(bank, sections[1]);
    Pair between = throughFloat(a.tick(chunk[0]));
    for (int i = 1; i < n; ++i)
    {
        const Pair next = a.tick(chunk[i]);
        chunk[i - 1] = throughFloat(b.tick(between));
        between = throughFloat(next);
    }
    chunk[n - 1] = throughFloat(b.tick(between));
    a.keep(bank);
    b.keep(bank);
}

#ifdef VELMAR_WIDE_SECTIONS
namespace
{
#define VELMAR_AVX __attribute__((target("avx")))
#define VELMAR_AVX_INLINE __attribute__((target("avx"), always_inline)) inline

// Two sections side by side: lanes 0 and 1 the first's left and right, lanes 2 and 3 the second's.
using Quad = double __attribute__((vector_size(4 * sizeof(double))));
using LaneMask = long long __attribute__((vector_size(4 * sizeof(long long))));

constexpr int kLag = 2; // ticks each section runs behind the one before it

VELMAR_AVX_INLINE Quad join(Pair low, Pair high)
{
    return __builtin_shufflevector(low, high, 0, 1, 2, 3);
}

VELMAR_AVX_INLINE Pair lowHalf(Quad q)
{
    return __builtin_shufflevector(q, q, 0, 1);
}

VELMAR_AVX_INLINE Pair highHalf(Quad q)
{
    return __builtin_shufflevector(q, q, 2, 3);
}

/** The high half of a, then the low half of b. */
VELMAR_AVX_INLINE Quad middle(Quad a, Quad b)
{
    return __builtin_shufflevector(a, b, 2, 3, 4, 5);
}

VELMAR_AVX_INLINE Quad quadThroughFloat(Quad y)
{
    return _mm256_cvtps_pd(_mm256_cvtpd_ps(y));
}

/** Lanes of taken where the mask is set, of kept elsewhere. */
VELMAR_AVX_INLINE Quad select(LaneMask mask, Quad taken, Quad kept)
{
    return reinterpret_cast<Quad>((reinterpret_cast<LaneMask>(taken) & mask)
                                  | (reinterpret_cast<LaneMask>(kept) & ~mask));
}

/** Two sections in one register. A missing second section has zero coefficients and states: it
    computes on whatever reaches it and is never read or kept. */
struct WidePair : Tdf2Section<Quad>
{
    VELMAR_AVX_INLINE void load(const Sections& bank, int low, int high)
    {
        const Biquad none{0, 0, 0, 0, 0};
        const Biquad& l = bank.coefficients[low];
        const Biquad& h = high >= 0 ? bank.coefficients[high] : none;
        b0 = Quad{l.b0, l.b0, h.b0, h.b0};
        b1 = Quad{l.b1, l.b1, h.b1, h.b1};
        b2 = Quad{l.b2, l.b2, h.b2, h.b2};
        a1 = Quad{l.a1, l.a1, h.a1, h.a1};
        a2 = Quad{l.a2, l.a2, h.a2, h.a2};
        const double zeros[2] = {0.0, 0.0};
        const double(&highLeft)[2] = high >= 0 ? bank.left[high] : zeros;
        const double(&highRight)[2] = high >= 0 ? bank.right[high] : zeros;
        s1 = Quad{bank.left[low][0], bank.right[low][0], highLeft[0], highRight[0]};
        s2 = Quad{bank.left[low][1], bank.right[low][1], highLeft[1], highRight[1]};
    }

    /** The base's tick, built for AVX so that the 256-bit lane may be passed by value. */
    VELMAR_AVX_INLINE Quad tick(Quad x)
    {
        filter(x);
        return x;
    }

    VELMAR_AVX_INLINE void keep(const Sections& bank, int low, int high) const
    {
        bank.left[low][0] = s1[0];
        bank.right[low][0] = s1[1];
        bank.left[low][1] = s2[0];
        bank.right[low][1] = s2[1];
        if (high < 0)
            return;
        bank.left[high][0] = s1[2];
        bank.right[high][0] = s1[3];
        bank.left[high][1] = s2[2];
        bank.right[high][1] = s2[3];
    }

    /** A tick in which only the masked lanes have a sample; the others keep their states. */
    VELMAR_AVX_INLINE Quad maskedTick(Quad x, LaneMask running)
    {
        const Quad held1 = s1, held2 = s2;
        const Quad y = tick(x);
        s1 = select(running, s1, held1);
        s2 = select(running, s2, held2);
        return y;
    }
};

/** The lanes of register q whose sections have a sample at tick t. */
VELMAR_AVX_INLINE LaneMask runningLanes(int t, int q, int n)
{
    const auto running = [t, n](int position) -> long long {
        const int sample = t - position * kLag;
        return sample >= 0 && sample < n ? -1 : 0;
    };
    const long long low = running(2 * q), high = running(2 * q + 1);
    return LaneMask{low, low, high, high};
}

// Sections k = 0..S-1 form a wavefront: at tick t the k-th runs sample t - 2k, on the output the
// one before it made two ticks earlier, so no tick waits on the tick just before it. The k-th
// section sits in register k / 2, low lanes for even k. Outside the ramps at both ends every lane
// has a sample.
template <int kCount>
struct Wavefront
{
    static constexpr int kRegisters = (kCount + 1) / 2;
    static constexpr int kSpan = (kCount - 1) * kLag; // ticks until the last section starts

    WidePair pairs[kRegisters];
    Pair* chunk;
    int n;
    // Rounded outputs of the previous tick and of the one before it.
    Quad last[kRegisters] = {};
    Quad before[kRegisters] = {};

    template <bool kRamp>
    VELMAR_AVX_INLINE void step(int t)
    {
        const Pair none{0.0, 0.0};
        Quad y[kRegisters];
#pragma GCC unroll 8
        for (int q = 0; q < kRegisters; ++q)
        {
            const Quad x = q == 0 ? join(!kRamp || t < n ? chunk[t] : none, lowHalf(before[0]))
                                  : middle(before[q - 1], before[q]);
            y[q] = kRamp ? pairs[q].maskedTick(x, runningLanes(t, q, n)) : pairs[q].tick(x);
        }
#pragma GCC unroll 8
        for (int q = 0; q < kRegisters; ++q)
        {
            before[q] = last[q];
            last[q] = quadThroughFloat(y[q]);
        }
        if (!kRamp || t >= kSpan)
            chunk[t - kSpan] = kCount % 2 == 0 ? highHalf(last[kRegisters - 1]) : lowHalf(last[kRegisters - 1]);
    }

    VELMAR_AVX_INLINE void run()
    {
        int t = 0;
        for (; t < kSpan || (t >= n && t < n + kSpan); ++t)
            step<true>(t);
        for (; t < n; ++t)
            step<false>(t);
        for (; t < n + kSpan; ++t)
            step<true>(t);
    }
};

template <int kCount>
VELMAR_AVX void runWavefront(const Sections& bank, const int* sections, Pair* chunk, int n)
{
    const auto partner = [sections](int q) { return 2 * q + 1 < kCount ? sections[2 * q + 1] : -1; };
    Wavefront<kCount> wave{{}, chunk, n};
    for (int q = 0; q < Wavefront<kCount>::kRegisters; ++q)
        wave.pairs[q].load(bank, sections[2 * q], partner(q));
    wave.run();
    for (int q = 0; q < Wavefront<kCount>::kRegisters; ++q)
        wave.pairs[q].keep(bank, sections[2 * q], partner(q));
}
} // namespace

bool wideAvailable()
{
    return __builtin_cpu_supports("avx");
}

void runWide(const Sections& bank, const int* sections, int count, Pair* chunk, int n)
{
    static_assert(kWideMinSections == 3 && kWideMaxSections == 6);
    switch (count)
    {
        case 3: runWavefront<3>(bank, sections, chunk, n); break;
        case 4: runWavefront<4>(bank, sections, chunk, n); break;
        case 5: runWavefront<5>(bank, sections, chunk, n); break;
        case 6: runWavefront<6>(bank, sections, chunk, n); break;
        default: break;
    }
}
#endif
} // namespace velmar::stereo
