// The exports of the library: thin layers that take their arguments by value and hand them, with
// the measured length of every text, to the management routines. Each clears the calling thread's
// last reason first, so tolvu_GetLastError tells about the thread's last call only.
#include <cstring>
#include <exception>
#include <string>

#include "model/core/diagnostics.h"
#include "model/core/earth.h"
#include "model/core/tolvu_model.h"
#include "model/include/tolvu.h"

namespace {
int text_length(const char* text) { return text == nullptr ? 0 : static_cast<int>(std::strlen(text)); }

struct SizeCounts {
  int nvars = 0, nstates = 0, ninertia = 0, ninputs = 0, nextra = 0;
};

// The counts of a type; an unknown type gives zeros and leaves its reason for the caller.
SizeCounts sizes(int type, const char* routine) {
  SizeCounts c;
  char name[10];
  Size_Model(type, name, c.nvars, c.nstates, c.ninertia, c.ninputs, c.nextra);
  if (c.nvars < 1) {
    const std::string why = std::string(routine) + ": unknown model type " + std::to_string(type) +
                            " (the types are 1 to " + std::to_string(tolvu::MODEL_COUNT) + ")";
    tolvu::SetLastError(why.c_str());
  }
  return c;
}

// Runs one export: the thread's last reason is cleared first, and nothing thrown inside (an
// allocation that fails) crosses into the caller, which may not be C++ at all: it becomes the
// export's failure value with its reason.
template <typename Body>
int Guarded(int failure, Body body) noexcept {
  tolvu::ClearLastError();
  try {
    return body();
  } catch (const std::exception& e) {
    tolvu::SetLastError((std::string("internal failure: ") + e.what()).c_str());
  } catch (...) {
    tolvu::SetLastError("internal failure");
  }
  return failure;
}
}  // namespace

extern "C" {

void tolvu_SetEarthDataFunction(TolvuEarthDataFunction function) {
  tolvu::ClearLastError();
  tolvu::SetEarthDataFunction(function);
}

int tolvu_GetNumberOfModelDefinitions(void) {
  tolvu::ClearLastError();
  return tolvu::MODEL_COUNT;
}

int tolvu_GetModelDefinitionSize(int modelType) {
  return Guarded(0, [&] {
    const SizeCounts c = sizes(modelType, "tolvu_GetModelDefinitionSize");
    return c.nvars + 2 * c.nstates + c.ninputs + c.nextra;
  });
}

int tolvu_InitializeModel(int modelType, double* store, int storeLength, const char* dataFile) {
  return Guarded(0, [&] {
    return Init_Model_CPP(modelType, store, storeLength, dataFile, text_length(dataFile));
  });
}

int tolvu_InitializeData(int modelType, double* store, int storeLength, const char* dataFile) {
  return Guarded(
      0, [&] { return Init_Data(modelType, store, storeLength, dataFile, text_length(dataFile)); });
}

int tolvu_CallModel(int modelType, int firstCall, int mode, double time, double* store,
                    int storeLength) {
  return Guarded(-1,
                 [&] { return CALL_MODEL(modelType, firstCall, mode, time, store, storeLength); });
}

int tolvu_CallModelWithGround(int modelType, int firstCall, int mode, double time, double* store,
                              int storeLength, TolvuGroundFunction ground, void* context) {
  return Guarded(-1, [&] {
    const tolvu::GroundScope scope(ground, context);
    return CALL_MODEL(modelType, firstCall, mode, time, store, storeLength);
  });
}

int tolvu_GetVarIndex(int modelType, const char* name) {
  return Guarded(-1, [&] { return Get_Var_Index(modelType, name, text_length(name)); });
}

int tolvu_Dump(int modelType, double writeFormat, double* store, int count) {
  return Guarded(-1, [&] { return Dump_Model(modelType, writeFormat, store, count); });
}

int tolvu_GetNumberOfStates(int modelType) {
  return Guarded(0, [&] { return sizes(modelType, "tolvu_GetNumberOfStates").nstates; });
}

int tolvu_GetNumberOfInertiaStates(int modelType) {
  return Guarded(0, [&] { return sizes(modelType, "tolvu_GetNumberOfInertiaStates").ninertia; });
}

const char* tolvu_GetLastError(void) { return tolvu::LastError(); }

void* const tolvu_ExportTable[TOLVU_EXPORT_COUNT] = {
    reinterpret_cast<void*>(&tolvu_SetEarthDataFunction),
    reinterpret_cast<void*>(&tolvu_GetNumberOfModelDefinitions),
    reinterpret_cast<void*>(&tolvu_GetModelDefinitionSize),
    reinterpret_cast<void*>(&tolvu_InitializeModel),
    reinterpret_cast<void*>(&tolvu_InitializeData),
    reinterpret_cast<void*>(&tolvu_CallModel),
    reinterpret_cast<void*>(&tolvu_GetVarIndex),
    reinterpret_cast<void*>(&tolvu_Dump),
    reinterpret_cast<void*>(&tolvu_GetNumberOfStates),
    reinterpret_cast<void*>(&tolvu_GetNumberOfInertiaStates),
};

}  // extern "C"
