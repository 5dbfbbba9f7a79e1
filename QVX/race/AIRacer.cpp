/*
 * Adapts a vehicle model to the AIVehicle interface the drivers use. Most members forward to the
 * model, Forward and Up read the world matrix, and UpdateGearbox adds an automatic forward gearbox
 * driven by engine speed with a hold after every change. AIRacer_AddContactSpheres gives a bare
 * race car its contact spheres.
 */
#include "QVX/race/AIRacer.h"

#include "Zentri/vehicle/VQVehicleModel.h"

float AIRacer::Speed() const { return float(m_model->GetSpeed()); }
VQVector AIRacer::Position() const { return m_model->GetPosition(); }
VQVector AIRacer::Velocity() const { return m_model->GetVelocity(); }
float AIRacer::EngineRpm() const { return float(m_model->GetEngineRpm()); }

VQVector AIRacer::Forward() const {
  const VQMatrix* m = m_model->GetWorldMatrix();
  // Elements 4 to 6 and 8 to 10 of the world matrix are the body's y and z axes; without a matrix
  // the identity axes are used.
  return m ? VQVector(m->m[4], m->m[5], m->m[6]) : VQVector(0, 1, 0);
}

VQVector AIRacer::Up() const {
  const VQMatrix* m = m_model->GetWorldMatrix();
  return m ? VQVector(m->m[8], m->m[9], m->m[10]) : VQVector(0, 0, 1);
}

float AIRacer::Steering() const { return float(m_model->GetSteering()); }
float AIRacer::Throttle() const { return float(m_model->GetThrottle()); }
float AIRacer::Brake() const { return float(m_model->GetBrake()); }
void AIRacer::SetSteering(float v) { m_model->SetSteering(v); }
void AIRacer::SetThrottle(float v) { m_model->SetThrottle(v); }
void AIRacer::SetBrake(float v) { m_model->SetBrake(v); }
void AIRacer::SetClutch(float v) { m_model->SetClutch(v); }

float AIRacer::GroundFriction() const {
  const float* f = m_model->m_wheelGroundFriction;
  return 0.25f * (f[0] + f[1] + f[2] + f[3]);
}

void AIRacer::SelectGear(int index) {
  // Stores index - 1, so index 0 is reverse, 1 neutral and 2 first gear.
  m_gear = index - 1;
  m_model->SetGear(index);
  // Every change, the driver's too, restarts the hold.
  m_shiftWait = AIRACER_SHIFT_HOLD;
}

void AIRacer::Place(const VQVector& position, float heading) {
  m_model->SetStartPlacement(position, VQVector(0.0f, 0.0f, heading));
  m_model->Reset(false);
  m_model->SetSteering(0.0f);
  m_model->SetThrottle(0.0f);
  m_model->SetBrake(0.0f);
}

void AIRacer::SetCollisions(bool on) { m_model->m_collidable = on ? 1 : 0; }

void AIRacer::UpdateGearbox(float dt) {
  m_shiftWait -= dt;
  // Reverse and neutral are left alone, as is any gear still inside its hold.
  if (m_gear < 1 || m_shiftWait > 0.0f) return;
  const float rpm = EngineRpm();
  int gear = m_gear;
  if (rpm > AIRACER_SHIFT_UP_RPM && gear < AIRACER_TOP_GEAR)
    ++gear;
  else if (rpm < AIRACER_SHIFT_DOWN_RPM && gear > 1)
    --gear;
  // Adding 1 turns the gear back into an index: gear 2 above 6000 rpm calls SelectGear(4), giving
  // gear 3.
  if (gear != m_gear) SelectGear(gear + 1);
}

void AIRacer_AddContactSpheres(VQVehicleModel* model, const VQContactMaterial* material) {
  // Eight spheres of radius 0.4 along the sides, and then one on the roof.
  for (float x : {-0.8f, 0.8f})
    for (float y : {-0.6f, 0.6f, 2.0f, 3.2f})
      model->AddCollisionSphere(VQVector(x, y, 0.6f), 0.4f, 0);
  model->AddCollisionSphere(VQVector(0.0f, 1.0f, 1.1f), 0.4f, 0);
  model->SetAllSphereValues(material);
  model->m_collidable = 1;
}
