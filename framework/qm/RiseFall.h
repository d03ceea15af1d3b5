// qm::RiseFall: the ballistics of the panel's level displays. A new peak shows at once; the level
// then falls back geometrically, one step per refresh tick, so short peaks stay readable.
#pragma once

namespace qm
{
class RiseFall
{
public:
    /** On the way down the level becomes keep * level + take * value. Both weights are given, not
        take as 1 - keep, because a display's look is pinned to its exact float weights. */
    constexpr RiseFall(float keepWeight, float takeWeight) : keep(keepWeight), take(takeWeight) {}

    /** One tick towards value; returns the new level. */
    float next(float value)
    {
        level = level < value ? value : keep * level + take * value;
        return level;
    }

    /** Takes value as the level, for a display that showed it unsmoothed. */
    void jumpTo(float value) { level = value; }

    float current() const { return level; }

private:
    float keep;
    float take;
    float level = 0.0f;
};
} // namespace qm
