// Every parameter of the plug-in, defined once: its saved id, name, range, default and unit. The
// host layout, the audio thread's handles, the editor, the graph, the state code and the tools'
// parameter parser all read this table. Adding a parameter: one index, one row, and its use.
#pragma once

#include <array>
#include <atomic>
#include <cmath>
#include <initializer_list>

namespace velmar
{
namespace params
{
/** The parameters in host order, which is also the order of the saved state's entries. */
enum Index : int
{
    bypass,
    group,
    amount,
    tol,
    speed,
    boost,
    cut,
    reset,
    flo,
    fhi,
    count
};

constexpr int kMaxChoices = 4;

struct Definition
{
    Index index;
    const char* id; // saved in every project: never change one
    const char* name;
    float start; // plain units; a choice runs from 0 to its last index in steps of 1
    float end;
    float step;
    float skew;
    float defaultValue;
    const char* unit;
    std::array<const char*, kMaxChoices> choices;
    int numChoices; // 0 for a number

    constexpr bool isChoice() const { return numChoices > 0; }
};

constexpr Definition number(Index index, const char* id, const char* name, float start, float end, float step,
                            float skew, float defaultValue, const char* unit)
{
    return {index, id, name, start, end, step, skew, defaultValue, unit, {}, 0};
}

/** A choice starts at its first entry. */
constexpr Definition choice(Index index, const char* id, const char* name,
                            std::initializer_list<const char*> names)
{
    const float last = static_cast<float>(names.size()) - 1.0f;
    Definition definition{index, id, name, 0.0f, last, 1.0f, 1.0f, 0.0f, "", {}, 0};
    for (const char* entry : names)
        definition.choices[static_cast<size_t>(definition.numChoices++)] = entry;
    return definition;
}

inline constexpr std::array<Definition, count> kAll{
    choice(bypass, "bypass", "Bypass", {"Active", "Bypass"}),
    choice(group, "group", "Group", {"A", "B", "C", "D"}),
    number(amount, "amount", "Amount", 0.0f, 100.0f, 1.0f, 1.0f, 100.0f, "%"),
    number(tol, "tol", "Tolerance", 0.0f, 100.0f, 1.0f, 1.0f, 50.0f, "%"),
    number(speed, "speed", "Speed", 1.0f, 20.0f, 0.1f, 0.5f, 8.0f, "s"),
    number(boost, "boost", "Max Boost", 0.0f, 18.0f, 0.1f, 1.0f, 12.0f, "dB"),
    number(cut, "cut", "Max Cut", 0.0f, 18.0f, 0.1f, 1.0f, 12.0f, "dB"),
    choice(reset, "reset", "Reset", {"Reset", "Resetting"}),
    number(flo, "flo", "Low Limit", 40.0f, 1000.0f, 1.0f, 0.4f, 40.0f, "Hz"),
    number(fhi, "fhi", "High Limit", 1000.0f, 20000.0f, 10.0f, 0.4f, 20000.0f, "Hz"),
};

constexpr bool eachRowAtItsIndex()
{
    for (int i = 0; i < count; ++i)
        if (kAll[static_cast<size_t>(i)].index != i || kAll[static_cast<size_t>(i)].id == nullptr)
            return false;
    return true;
}
static_assert(eachRowAtItsIndex(), "every parameter needs its row, in index order");

constexpr const Definition& of(Index index)
{
    return kAll[static_cast<size_t>(index)];
}

constexpr const char* id(Index index)
{
    return of(index).id;
}
} // namespace params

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

/** The guarded value of every parameter, by index. */
class ParameterHandles
{
public:
    GuardedValue& operator[](params::Index index) { return values[static_cast<size_t>(index)]; }
    float load(params::Index index) const noexcept { return values[static_cast<size_t>(index)].load(); }

private:
    std::array<GuardedValue, params::count> values{};
};
} // namespace velmar
