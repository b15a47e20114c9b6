#pragma once

// The largest loads the equipment drivers can send. The drivers clamp to
// them; the protocol editor refuses anything beyond them, so that a stored
// stage never asks for more than the belt or the brake will do.
struct TEquipmentLimits
{
    static constexpr double maxSpeedKmh = 40.0;
    static constexpr double maxInclinePercent = 20.0;
    static constexpr double maxWorkloadWatts = 800.0;
};
