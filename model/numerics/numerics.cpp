/*
 * Dense linear algebra, guarded scalar functions and spline preparation for the car models, all
 * working on caller-owned arrays in column-major order, with 1-based element access through el.
 * Degenerate inputs are floored at TOLVU_GUARD or replaced by fixed results, and reported through
 * ReportMessage or text_message instead of failing. SOLVE, INVERSE and SMALL_INVERSE_ANY copy
 * their input into a fixed stack workspace next to a right-hand block, then hand it to gauss,
 * which reduces it in place. SPLPRE fills the curvature columns and the valid-point count that
 * SPLINE_LOOKUP in the header reads back.
 */
#include "model/numerics/numerics.h"

#include <cmath>

#include "model/numerics/fminmax.h"
#include <cstring>

#include "model/core/tolvu_model.h"

namespace {

// Passes the text together with its strlen length, so the text must be NUL-terminated.
void text_message(const char* text) { OutputMessage(text, static_cast<int>(std::strlen(text))); }

// Element (i, j), 1-based, of a column-major matrix with leading dimension ld: (1, 1) is A[0], (2,
// 1) is A[1] and (1, 2) is A[ld].
inline double& el(double* A, int ld, int i, int j) { return A[(j - 1) * ld + (i - 1)]; }
inline double el(const double* A, int ld, int i, int j) { return A[(j - 1) * ld + (i - 1)]; }

}  // namespace

// All three components are computed into locals before any of them is stored.
void CROSS(double* c, const double* a, const double* b) {
  const double x = a[1] * b[2] - a[2] * b[1];
  const double y = a[2] * b[0] - a[0] * b[2];
  const double z = a[0] * b[1] - a[1] * b[0];
  c[0] = x;
  c[1] = y;
  c[2] = z;
}

// Swapping the operands negates the product: a along x and b along y give c along -z.
void CROSS_REV(double* c, const double* a, const double* b) { CROSS(c, b, a); }

void MATVEC(double* y, const double* A, const double* x, int rows, int cols) {
  for (int i = 0; i < rows; ++i) {
    double s = 0.0;
    // Element (i, j), 0-based, of the rows x cols matrix sits at j * rows + i, so this sum walks
    // along row i.
    for (int j = 0; j < cols; ++j) s += A[j * rows + i] * x[j];
    y[i] = s;
  }
}

void MATVEC_T(double* y, const double* A, const double* x, int rows, int cols) {
  for (int j = 0; j < cols; ++j) {
    double s = 0.0;
    // Same layout as MATVEC, but each sum runs down column j, which yields the transposed product
    // with cols outputs.
    for (int i = 0; i < rows; ++i) s += A[j * rows + i] * x[i];
    y[j] = s;
  }
}

void MATMAT(double* P, const double* A, const double* B, int m, int k, int n) {
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i) {
      double s = 0.0;
      for (int l = 0; l < k; ++l) s += A[l * m + i] * B[j * k + l];
      P[j * m + i] = s;
    }
}

void MATMAT_T(double* P, const double* A, const double* B, int m, int k, int n) {
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i) {
      double s = 0.0;
      // A is read as a k x m matrix with element (l, i) at i * k + l, so column i of A is dotted
      // with column j of B.
      for (int l = 0; l < k; ++l) s += A[i * k + l] * B[j * k + l];
      P[j * m + i] = s;
    }
}

void MSCALE(double* S, double s, const double* A, int m, int n) {
  for (int e = 0; e < m * n; ++e) S[e] = s * A[e];
}

void MDIVIDE(double* R, const double* A, double s, int m, int n) {
  double inv;
  // Below the guard, C083W is reported and the fixed multiplier 1e10 is used whatever the sign of
  // s; s = 2 gives inv = 0.5.
  if (std::fabs(s) < TOLVU_GUARD) {
    ReportMessage("C083W", " ", " ", " ");
    inv = 1e10;
  } else {
    inv = 1.0 / s;
  }
  for (int e = 0; e < m * n; ++e) R[e] = A[e] * inv;
}

void MDIAG(double* M, const double* values, int count, int n) {
  for (int e = 0; e < n * n; ++e) M[e] = 0.0;
  // With count 1 and n 3, values[0] fills all three diagonal slots; with count >= n, values[i]
  // goes to index i * n + i.
  for (int i = 0; i < n; ++i) M[i * n + i] = count >= n ? values[i] : values[0];
}

void COND_COPY(double& dst, const double& src, int first) {
  // Any value of first other than 1 leaves dst as it was.
  if (first == 1) dst = src;
}

// D[0..2] is the first column. Example: w = (0, 0, 1) and al = 0 give diag(-1, -1, 0), the
// centripetal term of a spin about z.
void ROTRATE(double* D, const double* w, const double* al) {
  const double a = w[0], b = w[1], c = w[2];
  D[0] = -(b * b + c * c);
  D[1] = a * b + al[2];
  D[2] = a * c - al[1];
  D[3] = a * b - al[2];
  D[4] = -(a * a + c * c);
  D[5] = b * c + al[0];
  D[6] = a * c + al[1];
  D[7] = b * c - al[0];
  D[8] = -(a * a + b * b);
}

void NORM(double& r, const double* x, int n) {
  double s = 0.0;
  for (int i = 0; i < n; ++i) s += x[i] * x[i];
  // A zero vector yields 1e-10 rather than 0, so a caller can divide by r.
  r = tolvu::fmax(std::sqrt(s), TOLVU_GUARD);
}

void NORMALIZE(double* u, const double* x, int n) {
  double s = 0.0;
  for (int i = 0; i < n; ++i) s += x[i] * x[i];
  if (s < 0.0) text_message(" Negative argument in Sqrt ");
  // The floored length maps a zero vector to zeros instead of NaN.
  const double len = tolvu::fmax(std::sqrt(tolvu::fmax(s, 0.0)), TOLVU_GUARD);
  for (int i = 0; i < n; ++i) u[i] = x[i] / len;
}

int MLIMIT_OUTSIDE(double& out, double value, double extreme) {
  // Prints on every call.
  text_message("Variable bigger than Extreme in MLIMIT");
  const double limit = std::fabs(extreme);
  // The sign follows value: value -7 with extreme 5 gives -5.
  out = value > 0.0 ? limit : -limit;
  return 0;
}

double SAFE_SQRT(double x) {
  // A NaN also fails this test, so it gets the message and 0.
  if (x >= 0.0) return std::sqrt(x);
  text_message(" Negative argument in Sqrt ");
  return 0.0;
}

double POLY(const double* c, int n, double x) {
  double r = 0.0;
  // Horner's rule from the highest coefficient: c = {1, 2, 3} and x = 2 give 3, then 8, then 17; n
  // <= 0 returns 0.
  for (int i = n - 1; i >= 0; --i) r = r * x + c[i];
  return r;
}

double POWER(double x, double y) {
  // A near-zero base gives 0 for every y, including y = 0 and negative y.
  if (std::fabs(x) < TOLVU_GUARD) return 0.0;
  // A negative base is accepted only with a whole exponent: x = -8 and y = 3 give -512, while y =
  // 0.5 reports C095W and returns 0.
  if (x < 0.0 && std::fabs(y - std::round(y)) > TOLVU_GUARD) {
    ReportMessage("C095W", " ", " ", " ");
    return 0.0;
  }
  return std::pow(x, x < 0.0 ? std::round(y) : y);
}




void PICK(double* out, const double* A, double row, double col, int p, int q, int m, int n) {
  // lround rounds halves away from zero, so row 2.5 starts the block at row 3.
  const long r0 = std::lround(row), c0 = std::lround(col);
  for (int j = 0; j < q; ++j)
    for (int i = 0; i < p; ++i) {
      const long r = r0 + i, c = c0 + j;
      // Positions outside 1..m by 1..n read as zero, so the block may overhang A.
      out[j * p + i] = (r >= 1 && r <= m && c >= 1 && c <= n) ? A[(c - 1) * m + (r - 1)] : 0.0;
    }
}

double SELECT3(double x, double y, double p, double q, double r, double& index) {
  const double choice[3] = {p, q, r};
  // A NaN in x or y makes both tests false, which selects r with index 3.
  const int i = x < y ? 1 : (x == y ? 2 : 3);
  index = i;
  return choice[i - 1];
}

namespace {

// Gaussian elimination with partial pivoting on an n x (n + m) augmented matrix (column-major,
// leading dimension n); on success the last m columns hold the solution.
bool gauss(double* W, int n, int m, const char* what) {
  const int cols = n + m;
  for (int k = 1; k <= n; ++k) {
    int piv = k;
    // Partial pivoting takes the largest magnitude in column k from rows k..n; on a tie the upper
    // row is kept.
    for (int i = k + 1; i <= n; ++i)
      if (std::fabs(el(W, n, i, k)) > std::fabs(el(W, n, piv, k))) piv = i;
    // A pivot at or below the guard reports C084 with what and stops, leaving W partly reduced.
    if (std::fabs(el(W, n, piv, k)) <= TOLVU_GUARD) {
      ReportMessage("C084 ", what, " ", " ");
      return false;
    }
    if (piv != k)
      for (int j = 1; j <= cols; ++j) std::swap(el(W, n, piv, j), el(W, n, k, j));
    const double d = el(W, n, k, k);
    // Columns before k are already zero in this row, so scaling from k on makes the diagonal 1.
    for (int j = k; j <= cols; ++j) el(W, n, k, j) /= d;
    // Column k is cleared from every other row, above as well as below, so after the last pivot
    // the left block is the identity and the right m columns hold the solution with no
    // back-substitution.
    for (int i = 1; i <= n; ++i) {
      if (i == k) continue;
      const double f = el(W, n, i, k);
      if (f == 0.0) continue;
      for (int j = k; j <= cols; ++j) el(W, n, i, j) -= f * el(W, n, k, j);
    }
  }
  return true;
}

// The workspace of 16 x 32 holds the n x (n + m) block for any n, m <= 16.
constexpr int kMaxInverse = 16;

}  // namespace

bool SOLVE(double* X, const double* A, const double* B, int n, int m) {
  // Out-of-range sizes report C085 and return false without writing X.
  if (n < 1 || m < 1 || n > kMaxInverse || m > kMaxInverse) {
    ReportMessage("C085 ", "Matrix in model", " ", " ");
    return false;
  }
  double W[kMaxInverse * 2 * kMaxInverse];
  // A fills the first n * n entries and B follows it with the same leading dimension n, which
  // forms [A | B].
  std::memcpy(W, A, sizeof(double) * n * n);
  std::memcpy(W + n * n, B, sizeof(double) * n * m);
  const bool ok = gauss(W, n, m, "Matrix in model");
  for (int e = 0; e < n * m; ++e) X[e] = ok ? W[n * n + e] : 0.0;
  return ok;
}

bool INVERSE(double* Ainv, const double* A, int n) {
  if (n < 1 || n > kMaxInverse) {
    ReportMessage("C084 ", " ", " ", " ");
    return false;
  }
  double W[kMaxInverse * 2 * kMaxInverse];
  std::memcpy(W, A, sizeof(double) * n * n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) W[n * n + j * n + i] = i == j ? 1.0 : 0.0;
  const bool ok = gauss(W, n, n, " ");
  for (int e = 0; e < n * n; ++e) Ainv[e] = ok ? W[n * n + e] : 0.0;
  return ok;
}

// The sizes out of range and the matrices that are not diagonal with usable elements.
bool SMALL_INVERSE_ANY(double* Minv, const double* M, int n) {
  // The bound of 6 matches the 6 x 12 workspace.
  if (n < 1 || n > 6) {
    ReportMessage("C085 ", " ", " ", " ");
    return false;
  }
  // The diagonal matrices were inverted inline (numerics.h); what comes here is eliminated.
  double W[6 * 12];
  std::memcpy(W, M, sizeof(double) * n * n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) W[n * n + j * n + i] = i == j ? 1.0 : 0.0;
  const bool ok = gauss(W, n, n, " ");
  // A singular matrix therefore reports twice: C084 from gauss, then C085W.
  if (!ok) ReportMessage("C085W", " ", " ", " ");
  for (int e = 0; e < n * n; ++e) Minv[e] = ok ? W[n * n + e] : 0.0;
  return ok;
}

void SPLPRE(double* T, const double* S, int ncolT, int ld, int ncolS) {
  if (ld < 1) {
    text_message(" Dimension error in SPLPRE ");
    return;
  }
  const int tcols = ncolT < 4 ? ncolT : 4;
  for (int i = 1; i <= ld; ++i) {
    // Columns 1-2 are copied before the dimension check, so after a dimension error T still holds
    // the table with zero terms; columns that S lacks become zero.
    if (tcols >= 1) el(T, ld, i, 1) = ncolS >= 1 ? el(S, ld, i, 1) : 0.0;
    if (tcols >= 2) el(T, ld, i, 2) = ncolS >= 2 ? el(S, ld, i, 2) : 0.0;
    for (int j = 3; j <= tcols; ++j) el(T, ld, i, j) = 0.0;
  }
  if (ld < 5 || ncolS != 2 || ncolT != 4) {
    text_message(" Dimension error in SPLPRE ");
    return;
  }
  auto x = [&](int i) { return el(T, ld, i, 1); };
  auto y = [&](int i) { return el(T, ld, i, 2); };
  // If the second abscissa is not above the first, only one point counts: T(1,3) = 1 and
  // SPLINE_LOOKUP then returns Y(1).
  if (x(2) <= x(1)) {
    el(T, ld, 1, 3) = 1.0;
    return;
  }
  // Points 0 .. ld + 1: the table with a linear extension before it and after its valid end.
  double px[kMaxInverse * 64 + 2];
  double py[kMaxInverse * 64 + 2];
  // 1026 slots leave 1024 table rows plus the two extension points.
  const int maxRows = static_cast<int>(sizeof px / sizeof px[0]) - 2;
  const int rows = ld < maxRows ? ld : maxRows;
  int count = rows;
  for (int i = 1; i <= rows; ++i) {
    // The count stops before the first abscissa that does not rise: x = 0, 1, 3, 2 gives count 3.
    if (i >= 2 && x(i) <= x(i - 1)) {
      count = i - 1;
      break;
    }
    px[i] = x(i);
    py[i] = y(i);
  }
  const double firstSlope = (py[2] - py[1]) / tolvu::fmax(px[2] - px[1], TOLVU_GUARD);
  // Each extension point sits one unit beyond its end on the end segment's line, so the first and
  // last bends see a straight continuation.
  px[0] = px[1] - 1.0;
  py[0] = py[1] - firstSlope;
  const double lastSlope = (py[count] - py[count - 1]) / tolvu::fmax(px[count] - px[count - 1], TOLVU_GUARD);
  px[count + 1] = px[count] + 1.0;
  py[count + 1] = py[count] + lastSlope;
  auto slope = [&](int i) { return (py[i + 1] - py[i]) / tolvu::fmax(px[i + 1] - px[i], TOLVU_GUARD); };
  // The second divided difference at point i (half the curvature of a parabola through i-1..i+1).
  auto bend = [&](int i) { return (slope(i) - slope(i - 1)) / tolvu::fmax(px[i + 1] - px[i - 1], TOLVU_GUARD); };
  for (int k = 1; k < count; ++k) {
    const double s1 = bend(k), s2 = bend(k + 1);
    // Row k + 1 holds the terms of segment k..k+1. Equal bends s give s / 3 in both columns; bends
    // 1 and 4 give -2/3 and 7/3.
    el(T, ld, k + 1, 3) = (2.0 * s1 - s2) / 3.0;
    el(T, ld, k + 1, 4) = (2.0 * s2 - s1) / 3.0;
  }
  // Row 1 begins no segment, so its third column is free to hold the count of valid points.
  el(T, ld, 1, 3) = count;
}

