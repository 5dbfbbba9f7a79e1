// The simulator's input slots for CAR_1, in the order of the model's input records
// (tools/tolvu-sim/sim.h, setInput).
#pragma once

enum SimInput { kSteer, kThrottle, kBrake, kClutch, kGear };
