// Inline 3-vector and 3 x 3 matrix helpers shared by the car models' equations.
//
// Matrices are column-major (element (i, j), 1-based, at (j - 1) * 3 + (i - 1)). Results come
// first. Every helper reads its arguments into locals before it writes, so a result may alias an
// argument. Header-only and allocation-free: the equations call these a few thousand times per
// evaluation. The expressions fix the order of every sum, so a model gives the same bits whichever
// file calls them.
#pragma once

#include <cmath>

#include "model/numerics/fminmax.h"

namespace tolvu::small3 {

// Every helper is inlined wherever it is called: they are a few operations each, called
// thousands of times per evaluation, and a call costs as much as the work.
#define TOLVU_SMALL3 inline __attribute__((always_inline))

constexpr double kFloor = 1e-10;  // least divisor and least vector length

TOLVU_SMALL3 void set3(double* r, double a, double b, double c) { r[0] = a; r[1] = b; r[2] = c; }
TOLVU_SMALL3 void copy3(double* r, const double* a) { set3(r, a[0], a[1], a[2]); }
TOLVU_SMALL3 void copy9(double* M, const double* A) {
  for (int k = 0; k < 9; ++k) M[k] = A[k];
}
TOLVU_SMALL3 void add3(double* r, const double* a, const double* b) {
  set3(r, a[0] + b[0], a[1] + b[1], a[2] + b[2]);
}
TOLVU_SMALL3 void sub3(double* r, const double* a, const double* b) {
  set3(r, a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}
TOLVU_SMALL3 double dot3(const double* a, const double* b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
// r = a x b
TOLVU_SMALL3 void cross(double* r, const double* a, const double* b) {
  set3(r, a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]);
}
// Euclidean length floored at 1e-10 (a NaN length also gives the floor).
TOLVU_SMALL3 double norm3(const double* a) { return tolvu::fmax(std::sqrt(dot3(a, a)), kFloor); }
TOLVU_SMALL3 void normalise3(double* r, const double* a) {
  const double n = norm3(a);
  set3(r, a[0] / n, a[1] / n, a[2] / n);
}
// y = A x
TOLVU_SMALL3 void mv(double* y, const double* A, const double* x) {
  const double x0 = x[0], x1 = x[1], x2 = x[2];
  set3(y, A[0] * x0 + A[3] * x1 + A[6] * x2, A[1] * x0 + A[4] * x1 + A[7] * x2,
       A[2] * x0 + A[5] * x1 + A[8] * x2);
}
// y = A^T x
TOLVU_SMALL3 void mtv(double* y, const double* A, const double* x) {
  const double x0 = x[0], x1 = x[1], x2 = x[2];
  set3(y, A[0] * x0 + A[1] * x1 + A[2] * x2, A[3] * x0 + A[4] * x1 + A[5] * x2,
       A[6] * x0 + A[7] * x1 + A[8] * x2);
}
// P = A B
// (Element by element in locals, not through an array: the compiler kept such an array on the
// stack and read it back in pairs it had written singly, which stalls the loads.)
TOLVU_SMALL3 void mm(double* P, const double* A, const double* B) {
  const double a0 = A[0], a1 = A[1], a2 = A[2], a3 = A[3], a4 = A[4], a5 = A[5], a6 = A[6],
               a7 = A[7], a8 = A[8];
  const double b0 = B[0], b1 = B[1], b2 = B[2], b3 = B[3], b4 = B[4], b5 = B[5], b6 = B[6],
               b7 = B[7], b8 = B[8];
  const double p0 = a0 * b0 + a3 * b1 + a6 * b2, p1 = a1 * b0 + a4 * b1 + a7 * b2,
               p2 = a2 * b0 + a5 * b1 + a8 * b2;
  const double p3 = a0 * b3 + a3 * b4 + a6 * b5, p4 = a1 * b3 + a4 * b4 + a7 * b5,
               p5 = a2 * b3 + a5 * b4 + a8 * b5;
  const double p6 = a0 * b6 + a3 * b7 + a6 * b8, p7 = a1 * b6 + a4 * b7 + a7 * b8,
               p8 = a2 * b6 + a5 * b7 + a8 * b8;
  P[0] = p0; P[1] = p1; P[2] = p2;
  P[3] = p3; P[4] = p4; P[5] = p5;
  P[6] = p6; P[7] = p7; P[8] = p8;
}
TOLVU_SMALL3 void identity(double* M) {
  for (int k = 0; k < 9; ++k) M[k] = 0.0;
  M[0] = M[4] = M[8] = 1.0;
}
// Point-acceleration matrix skew(a) + skew(w)^2 of angular velocity w and angular acceleration a.
TOLVU_SMALL3 void pointAcceleration(double* D, const double* w, const double* a) {
  const double w0 = w[0], w1 = w[1], w2 = w[2], a0 = a[0], a1 = a[1], a2 = a[2];
  D[0] = -(w1 * w1 + w2 * w2);
  D[1] = w0 * w1 + a2;
  D[2] = w0 * w2 - a1;
  D[3] = w0 * w1 - a2;
  D[4] = -(w0 * w0 + w2 * w2);
  D[5] = w1 * w2 + a0;
  D[6] = w0 * w2 + a1;
  D[7] = w1 * w2 - a0;
  D[8] = -(w0 * w0 + w1 * w1);
}
TOLVU_SMALL3 double clamp(double x, double lo, double hi) {
  return x < lo ? lo : (x > hi ? hi : x);
}
// Fortran-style SIGN(a, b): |a| with the sign of b, +|a| for b = 0 (and -|a| for a NaN b).
TOLVU_SMALL3 double withSign(double a, double b) { return b >= 0.0 ? std::fabs(a) : -std::fabs(a); }

#undef TOLVU_SMALL3

}  // namespace tolvu::small3
