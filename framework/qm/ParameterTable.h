// A plug-in's parameters as one constant table of plain rows, and the guarded handles through
// which an audio thread reads them. No JUCE here: engines and tools read the table too;
// qm/HostParameters.h turns it into the host's layout.
#pragma once

#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <initializer_list>

namespace qm
{
constexpr int kMaxParameterChoices = 4;

/** One parameter: its saved id, name, range, default and unit. */
struct ParameterRow
{
    enum class Kind
    {
        number,
        choice, // runs from 0 to its last index in steps of 1
        toggle, // off (0) or on (1)
    };

    int index; // the row's place in its table, checked at compile time
    const char* id; // saved in every project: never change one
    const char* name;
    Kind kind;
    float start; // plain units
    float end;
    float step;
    float skew;
    float defaultValue;
    const char* unit;
    std::array<const char*, kMaxParameterChoices> choices;
    int numChoices;

    constexpr bool isChoice() const { return kind == Kind::choice; }
};

constexpr ParameterRow number(int index, const char* id, const char* name, float start, float end, float step,
                              float skew, float defaultValue, const char* unit)
{
    return {index, id, name, ParameterRow::Kind::number, start, end, step, skew, defaultValue, unit, {}, 0};
}

/** A choice starts at its first entry. */
constexpr ParameterRow choice(int index, const char* id, const char* name, std::initializer_list<const char*> names)
{
    const float last = static_cast<float>(names.size()) - 1.0f;
    ParameterRow row{index, id, name, ParameterRow::Kind::choice, 0.0f, last, 1.0f, 1.0f, 0.0f, "", {}, 0};
    for (const char* entry : names)
        row.choices[static_cast<std::size_t>(row.numChoices++)] = entry;
    return row;
}

constexpr ParameterRow toggle(int index, const char* id, const char* name, bool defaultOn)
{
    return {index, id, name, ParameterRow::Kind::toggle, 0.0f, 1.0f, 1.0f, 1.0f, defaultOn ? 1.0f : 0.0f, "", {}, 0};
}

/** True when every row sits at its own index and has an id: a table's static_assert. */
template <std::size_t N>
constexpr bool eachRowAtItsIndex(const std::array<ParameterRow, N>& rows)
{
    for (std::size_t i = 0; i < N; ++i)
        if (rows[i].index != static_cast<int>(i) || rows[i].id == nullptr)
            return false;
    return true;
}

/** One raw parameter value, cached once so that no block ever looks a parameter up by its id. A
    host or a project can store a NaN or an infinity in it; the audio thread then reads the
    default. */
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

/** The guarded value of every parameter of a table, by index. */
template <std::size_t N>
class ParameterHandles
{
public:
    GuardedValue& operator[](int index) { return values[static_cast<std::size_t>(index)]; }
    float load(int index) const noexcept { return values[static_cast<std::size_t>(index)].load(); }

private:
    std::array<GuardedValue, N> values{};
};
} // namespace qm
