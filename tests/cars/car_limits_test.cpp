// Each class's limits as the network referee takes them: measured from the class's own car.
#include <ctime>
#include <cstdio>

#include "QVX/race/CarLimits.h"
#include "tests/cars/car_fixture.h"

TEST_F(CarWorld, EveryClassReachesATopSpeedOnFlatGroundAndPullsFromRest) {
  for (const char* cls : kCarClasses) {
    const std::clock_t c0 = std::clock();
    const CarLimits& l = CarLimits_Of(m_catalog.get(), cls);
    const double cpu = double(std::clock() - c0) / CLOCKS_PER_SEC;
    std::printf(
        "%-12s top %.2f m/s pull %.2f m/s^2 after %.1f s, braking %.2f m/s^2, grip sideways "
        "%.2f m/s^2 (cpu %.2f s)\n",
        cls, double(l.topSpeed), double(l.pull), double(l.seconds), double(l.braking),
        double(l.grip), cpu);
    std::printf("%-12s pull at", cls);
    for (int k = 0; k < CAR_LIMITS_PULL_SPEEDS && k * CAR_LIMITS_PULL_STEP <= l.topSpeed; k += 4)
      std::printf(" %.0f:%.2f", double(k * CAR_LIMITS_PULL_STEP), double(l.pullAt[k]));
    std::printf(" m/s:m/s^2\n");
    ASSERT_TRUE(l.measured) << cls;
    // Its pull falls as it goes faster, from at least its pull from rest.
    EXPECT_GE(l.pullAt[0], l.pull) << cls;
    EXPECT_GT(l.pullAt[0], l.pullAt[int(0.5f * l.topSpeed / CAR_LIMITS_PULL_STEP)]) << cls;
    EXPECT_LT(l.seconds, CAR_LIMITS_LONGEST) << cls;
    // Kept: a second look measures nothing again.
    EXPECT_EQ(&CarLimits_Of(m_catalog.get(), cls), &l) << cls;
  }
}
