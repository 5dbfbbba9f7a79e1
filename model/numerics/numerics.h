// Numerical routines of the car models: small dense linear algebra on 3-vectors and small
// matrices, guarded scalar functions, spline tables and the stick-slip law.
//
// Matrices are column-major: element (i, j) (1-based) of a matrix with `rows` rows is
// A[(j - 1) * rows + (i - 1)]. Outputs come first. No routine allocates or throws; degenerate
// inputs are replaced by guarded values (threshold 1e-10) and reported through the discarded
// diagnostics. Output arrays may not alias inputs unless stated.
#pragma once

#include <cmath>

#include "model/numerics/fminmax.h"

// Guard threshold used for every division and square root.
inline constexpr double TOLVU_GUARD = 1e-10;

// c = a x b. c may alias neither a nor b.
void CROSS(double* c, const double* a, const double* b);
// c = b x a.
void CROSS_REV(double* c, const double* a, const double* b);

// y = A x, A rows x cols; y has rows elements.
void MATVEC(double* y, const double* A, const double* x, int rows, int cols);
// y = A^T x, A rows x cols; y has cols elements.
void MATVEC_T(double* y, const double* A, const double* x, int rows, int cols);
// P = A B, A m x k, B k x n, P m x n.
void MATMAT(double* P, const double* A, const double* B, int m, int k, int n);
// P = A^T B, A k x m, B k x n, P m x n.
void MATMAT_T(double* P, const double* A, const double* B, int m, int k, int n);
// S = s A (m x n). S may alias A.
void MSCALE(double* S, double s, const double* A, int m, int n);
// R = A / s (m x n); |s| < 1e-10 reports "C083W" and multiplies by 1e10 instead. R may alias A.
void MDIVIDE(double* R, const double* A, double s, int m, int n);
// M (n x n) = 0 with the diagonal from values: values[0] for every element when count < n,
// values[0..n-1] when count >= n.
void MDIAG(double* M, const double* values, int count, int n);
// dst = src only while first (the model's first-call flag) is 1.
void COND_COPY(double& dst, const double& src, int first);
// D (3 x 3) = skew(alpha) + skew(w)^2: the point-acceleration matrix of angular velocity w and
// angular acceleration alpha.
void ROTRATE(double* D, const double* w, const double* alpha);

// r = max(|x|, 1e-10).
void NORM(double& r, const double* x, int n);
// u = x / max(|x|, 1e-10). u may alias x.
void NORMALIZE(double* u, const double* x, int n);
// sqrt(x) for x >= 0; otherwise reports " Negative argument in Sqrt " and returns 0.
double SAFE_SQRT(double x);
// sum of c[i] x^i, i = 0..n-1.
double POLY(const double* c, int n, double x);
// x^y; 0 when |x| < 1e-10; for x < 0 only a whole y (within 1e-10), else "C095W" and 0.
double POWER(double x, double y);

// out = value when |value| <= extreme; otherwise reports "Variable bigger than Extreme in MLIMIT"
// and clamps value to -extreme .. extreme. Returns 0.
// MLIMIT, SMOOTH_STEP, STICK_SLIP, SMALL_INVERSE and SPLINE_LOOKUP are called many times per
// evaluation: they are defined here, inline at every call; their rare paths (messages,
// elimination) stay out of line.
int MLIMIT_OUTSIDE(double& out, double value, double extreme);  // the clamp and its message
inline int MLIMIT(double& out, const double& value, const double& extreme) {
  const double v = value, e = extreme;
  if (std::fabs(v) <= e) {
    out = v;
    return 0;
  }
  return MLIMIT_OUTSIDE(out, v, e);
}
// Smooth blend from a (x <= -w) to b (x >= w), w = max(width, 1e-10), with zero slope at both ends.
inline double SMOOTH_STEP(double x, double width, double a, double b) {
  const double w = tolvu::fmax(width, TOLVU_GUARD);
  if (std::fabs(x) < w) {
    const double s = 0.5 * x / w + 0.5 + std::sin(3.1415927 * x / w) / 6.2831853;
    return (1.0 - s) * a + s * b;
  }
  return x <= 0.0 ? a : b;
}
// Stick-slip law: demand f, deflection v, limit L, gain k (see model/README.md).
inline double STICK_SLIP(double f, double v, double limit, double k) {
  if (limit <= TOLVU_GUARD) return -k * v;
  const double av = std::fabs(v);
  if (av <= limit || (v > 0.0 && f < 0.0) || (v < 0.0 && f > 0.0)) {
    const double bound = std::fabs(k * limit);
    return tolvu::fmin(tolvu::fmax(f, -bound), bound);
  }
  return -(v / av) * (av - limit) * k;
}

// Copies the p x q block of the m x n array A whose top-left element is (row, col) (1-based,
// given as reals and rounded) into out (p x q). Elements outside A are written as 0.
void PICK(double* out, const double* A, double row, double col, int p, int q, int m, int n);
// 1 when x < y, 2 when x == y, 3 when x > y; returns p, q or r accordingly and stores the
// number as a real in index.
double SELECT3(double x, double y, double p, double q, double r, double& index);

// X (n x m) solves A X = B (A n x n, B n x m) by Gaussian elimination with partial pivoting.
// A singular matrix reports "Matrix in model" and leaves X zero. Returns true on success.
bool SOLVE(double* X, const double* A, const double* B, int n, int m);
// Ainv = A^-1 (n x n, n <= 16) by LU decomposition of a copy; a singular matrix reports "C084 ",
// writes zeros and returns false.
bool INVERSE(double* Ainv, const double* A, int n);
// Minv = M^-1 for n = 1..6 in a fixed 6 x 6 workspace with pivoting; "C085 " when n is out of
// range, "C085W" when M is singular (Minv is then zero). Returns true on success.
bool SMALL_INVERSE_ANY(double* Minv, const double* M, int n);  // the rest, out of line
inline bool SMALL_INVERSE(double* Minv, const double* M, int n) {
  if (n < 1 || n > 6) return SMALL_INVERSE_ANY(Minv, M, n);
  // A diagonal matrix (inertia in principal axes, the common case) needs no elimination: row i of
  // the result is row i of the identity divided by the i-th diagonal element, as the elimination
  // leaves it to the bit (0 / d off the diagonal keeps the sign of d on its zeros). A diagonal
  // element the elimination would refuse sends the matrix the long way, for its messages.
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      if (i != j && M[j * n + i] != 0.0) return SMALL_INVERSE_ANY(Minv, M, n);
  for (int k = 0; k < n; ++k)
    if (std::fabs(M[k * n + k]) <= TOLVU_GUARD) return SMALL_INVERSE_ANY(Minv, M, n);
  double d[6];  // first, since the result may be written over M
  for (int k = 0; k < n; ++k) d[k] = M[k * n + k];
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) Minv[j * n + i] = (i == j ? 1.0 : 0.0) / d[i];
  return true;
}

// Spline preparation. S: ld x ncolS table (column 1 increasing abscissae, column 2 values).
// T: ld x ncolT table; columns 1-2 receive S, columns 3-4 the curvature terms of each segment
// (row k holds the terms of the segment ending at row k), and T(1,3) the number of valid points
// (the leading rows whose abscissae increase). Needs ld >= 5, ncolS == 2 and ncolT == 4; otherwise
// reports " Dimension error in SPLPRE " and leaves the copy with zero terms.
void SPLPRE(double* T, const double* S, int ncolT, int ld, int ncolS);
// Evaluates the table T prepared by SPLPRE (ld rows) at x. result[0] = value, result[1] = segment
// (1-based, as a real); the search starts at the segment held in result[1] from the previous
// call. Inside the points: the cubic of the segment; beyond either end: the straight line
// through the two end points. control and ncol are accepted for symmetry and not read.
inline void SPLINE_LOOKUP(double* result, double x, const double* T, int /*control*/, int ld,
                          int /*ncol*/) {
  if (ld < 1) {
    result[0] = 0.0;
    result[1] = 1.0;
    return;
  }
  // Element (i, j), 1-based, of the ld x 4 table.
  auto el = [T, ld](int i, int j) { return T[(j - 1) * ld + (i - 1)]; };
  auto X = [&el](int i) { return el(i, 1); };
  auto Y = [&el](int i) { return el(i, 2); };
  const double stored = el(1, 3);
  int n = std::isfinite(stored)
              ? static_cast<int>(std::lround(tolvu::fmin(tolvu::fmax(stored, 0.0), ld)))
              : 0;
  if (n < 2) {
    result[0] = Y(1);
    result[1] = 1.0;
    return;
  }
  int start = std::isfinite(result[1])
                  ? static_cast<int>(std::lround(tolvu::fmin(tolvu::fmax(result[1], 1.0), n - 1)))
                  : 1;
  if (x <= X(1)) {
    result[0] = Y(1) - (X(1) - x) * (Y(2) - Y(1)) / tolvu::fmax(X(2) - X(1), TOLVU_GUARD);
    result[1] = 1.0;
    return;
  }
  if (x >= X(n)) {
    result[0] = Y(n) + (x - X(n)) * (Y(n) - Y(n - 1)) / tolvu::fmax(X(n) - X(n - 1), TOLVU_GUARD);
    result[1] = n - 1;
    return;
  }
  if (x < X(start)) start = 1;
  int k = start + 1;
  while (k < n && !(x < X(k))) ++k;
  const double h = tolvu::fmax(X(k) - X(k - 1), TOLVU_GUARD);
  const double a = (X(k) - x) / h, b = (x - X(k - 1)) / h;
  result[0] = a * Y(k - 1) + b * Y(k) +
              h * h * ((a * a - 1.0) * a * el(k, 3) + (b * b - 1.0) * b * el(k, 4));
  result[1] = k - 1;
}
