// The plug-in's parameters as the audio thread reads them: one guarded raw value per parameter,
// cached once so that no block ever looks a parameter up by its id.
#pragma once

#include <atomic>
#include <cmath>

namespace velmar
{
/** One raw parameter value. A host or a project can store a NaN or an infinity in it; the audio
    thread then reads the default. */
struct GuardedValue
{
    std::atomic<float>* raw = nullptr;
    float fallback = 0.0f;

    float load() const noexcept
    {
        const float value = raw->load(std::memory_order_relaxed);
        return std::isfinite(value) ? value : fallback;
    }
};

struct ParameterHandles
{
    GuardedValue bypass, group, amount, speed, boost, cut, reset, tol, flo, fhi;
};
} // namespace velmar
