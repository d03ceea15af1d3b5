// Values the audio thread publishes and other threads read without a lock. A relaxed atomic is
// the same machine code as a plain load or store, without the undefined behaviour of a data race.
#pragma once

#include <atomic>

namespace velmar
{
template <typename T>
class Relaxed
{
public:
    Relaxed(T initial = T{}) noexcept : value(initial) {}
    Relaxed(const Relaxed& other) noexcept : value(other.load()) {}
    Relaxed& operator=(const Relaxed& other) noexcept
    {
        store(other.load());
        return *this;
    }
    Relaxed& operator=(T next) noexcept
    {
        store(next);
        return *this;
    }
    operator T() const noexcept { return load(); }

    T load() const noexcept { return value.load(std::memory_order_relaxed); }
    void store(T next) noexcept { value.store(next, std::memory_order_relaxed); }
    T exchange(T next) noexcept { return value.exchange(next, std::memory_order_relaxed); }

private:
    std::atomic<T> value;
};
} // namespace velmar
