#include "QVX/race/LapRecords.h"

LapRecordResult Records_OfferLap(float* record, uint8_t minutes, uint8_t seconds,
                                 uint8_t hundredths) {
  const float lap = float(minutes) * 60.0f + float(seconds) + float(hundredths) * 0.01f;
  if (!(lap < *record)) return LAPRECORD_NONE;
  const bool hadRecord = *record != RECORD_NO_LAP;
  *record = lap;
  return hadRecord ? LAPRECORD_NEW : LAPRECORD_FIRST;
}
