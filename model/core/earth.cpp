// The ground-query trampoline: the car models ask for the ground under each wheel through it.
#include "model/core/earth.h"

#include "model/core/tolvu_model.h"

namespace {
// Set by the program between evaluations, read by every evaluation.
TolvuEarthDataFunction g_earthData = nullptr;
// The ground query of the evaluation on this thread: each thread evaluates its own store with its
// own query, so the per-call query cannot be one shared variable. One object, so that a query
// finds both with one look-up of the thread's block (the model a shared library's thread-locals
// get: a program may load the library at run time, with dlopen).
struct GroundQuery {
  TolvuGroundFunction function = nullptr;
  void* context = nullptr;
};
thread_local GroundQuery t_ground;
}  // namespace

namespace tolvu {
void SetEarthDataFunction(TolvuEarthDataFunction function) { g_earthData = function; }

GroundScope::GroundScope(TolvuGroundFunction ground, void* context)
    : m_savedGround(t_ground.function), m_savedContext(t_ground.context) {
  t_ground = {ground, context};
}

GroundScope::~GroundScope() { t_ground = {m_savedGround, m_savedContext}; }
}  // namespace tolvu

void GetEarthData(double out[8], const double point[3], const double aux[3], double wheel) {
  const GroundQuery& query = t_ground;
  if (query.function != nullptr) {
    query.function(query.context, out, point, aux, wheel);
    return;
  }
  if (g_earthData != nullptr) {
    g_earthData(out, point, aux, wheel);
    return;
  }
  // Flat ground at height 0 below the query point.
  out[0] = point[0];
  out[1] = point[1];
  out[2] = 0.0;
  out[3] = 0.0;
  out[4] = 0.0;
  out[5] = -1.0;
  out[6] = 1.0;
  out[7] = 0.01;
}
