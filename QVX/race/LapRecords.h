// A driver's lap record per (class, track): the best lap (100.0 s means none). The list of the
// last race times whose average is the reference time for choosing opponents is the
// championship's (Championship::RecordAverage, Championship::AddRecord).
#pragma once

#include <cstdint>

constexpr float RECORD_NO_LAP = 100.0f;     // the default lap record: none set yet

enum LapRecordResult : int32_t {
  LAPRECORD_NONE = 0,   // slower than the record: kept
  LAPRECORD_FIRST = 1,  // first lap under the default: set without a notice
  LAPRECORD_NEW = 2,    // beat a real record: the shell is told and message 204 shows
};

// A clean lap of minutes, seconds and hundredths against the record.
LapRecordResult Records_OfferLap(float* record, uint8_t minutes, uint8_t seconds,
                                 uint8_t hundredths);
// Whether a ghost keeps the lap it just recorded.
inline bool Records_GhostKeepsLap(bool best, uint32_t missed) { return best && missed == 0; }
