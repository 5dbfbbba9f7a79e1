// The box a sphere sweeps from one centre to another, grown by its radius, in double: the
// bounds the track sweeps and the collision world's box around a body's sweeps are made of.
//
// Without NaNs, tolvu::fmin and tolvu::fmax are the plain comparisons that minpd and maxpd make
// (the second argument on a tie), so x and y go two at a time and give the library's answers; a
// caller that finds a NaN bound takes the library's rules one value at a time instead.
#pragma once

#include <immintrin.h>

#include "Zentri/math/VQVector.h"

struct VQSweepExtent {
  __m128d loXY, hiXY;  // the least and greatest x and y
  __m128d loZ, hiZ;    // the same for z, in the low lane
  __m128d nan;         // all bits set in a lane where a bound is not a number
};

// min(s - r, e - r) and max(s + r, e + r) on each axis.
[[gnu::always_inline]] inline VQSweepExtent VQSweepExtentOf(const VQVector& s, const VQVector& e,
                                                             double r) {
  const __m128d rr = _mm_set1_pd(r);
  const __m128d sXY = _mm_setr_pd(s.x, s.y), eXY = _mm_setr_pd(e.x, e.y);
  const __m128d sZ = _mm_set_sd(s.z), eZ = _mm_set_sd(e.z);
  const __m128d a = _mm_sub_pd(sXY, rr), c = _mm_sub_pd(eXY, rr);
  const __m128d f = _mm_add_pd(sXY, rr), g = _mm_add_pd(eXY, rr);
  const __m128d az = _mm_sub_sd(sZ, rr), cz = _mm_sub_sd(eZ, rr);
  const __m128d fz = _mm_add_sd(sZ, rr), gz = _mm_add_sd(eZ, rr);
  return {_mm_min_pd(a, c), _mm_max_pd(f, g), _mm_min_sd(az, cz), _mm_max_sd(fz, gz),
          _mm_or_pd(_mm_or_pd(_mm_cmpunord_pd(a, c), _mm_cmpunord_pd(f, g)),
                    _mm_or_pd(_mm_cmpunord_sd(az, cz), _mm_cmpunord_sd(fz, gz)))};
}
