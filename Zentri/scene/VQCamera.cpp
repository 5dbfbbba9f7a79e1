/*
 * Keeps a camera's view size as the width and height of its view at depth 1 (y is depth), plus a
 * centre offset and a matrix. Every change to size or offset goes through UpdateFrustum, which
 * stores the four side slopes and their normalising factors that IsSphereOutside reads. The
 * destructor unhooks the camera from its viewport and the render context.
 */
#include "Zentri/scene/VQCamera.h"

#include <cmath>

#include "Zentri/scene/VQNode.h"
#include "Zentri/scene/VQViewport.h"

VQCamera::VQCamera() { UpdateFrustum(); }

VQCamera::VQCamera(float horizontal, float vertical) {
  // Angles are radians: 90 degrees (pi/2) gives width 2.
  m_viewWidth = float(2.0 * std::tan(horizontal / 2.0));
  m_viewHeight = vertical != 0.0f ? float(2.0 * std::tan(vertical / 2.0)) : 0.0f;
  UpdateFrustum();
}

VQCamera::~VQCamera() {
  if (m_viewport && m_viewport->m_camera == this) m_viewport->SetCamera(nullptr);
  // Nor does a mesh drawn later place itself about a camera that is gone.
  if (g_VQrender.m_camera == this) g_VQrender.m_camera = nullptr;
}

void VQCamera::UpdateFrustum() {
  // Slopes x/y of the left and right sides, moved by the centre offset; b and t do the same for z.
  const double l = double(m_centreX) - m_viewWidth / 2.0, r = double(m_centreX) + m_viewWidth / 2.0;
  const double b = double(m_centreZ) - m_viewHeight / 2.0, t = double(m_centreZ) + m_viewHeight / 2.0;
  const double s[4] = {l, r, b, t};
  for (int i = 0; i < 4; ++i) {
    m_frustum[i] = float(s[i]);
    // 1/sqrt(s*s+1) scales a side's normal to unit length, so IsSphereOutside compares true
    // distances; slope 1 gives 0.7071.
    m_frustum[4 + i] = float(1.0 / std::sqrt(double(m_frustum[i]) * m_frustum[i] + 1.0));
  }
}

void VQCamera::SetCentreOffset(float x, float z) {
  m_centreX = x;
  m_centreZ = z;
  UpdateFrustum();
}

void VQCamera::SetFieldOfView(float horizontal, float vertical) {
  SetViewSize(float(2.0 * std::tan(horizontal / 2.0)), float(2.0 * std::tan(vertical / 2.0)));
}

void VQCamera::SetViewSize(float width, float height) {
  if (width < 0) width = 0;
  if (height < 0) height = 0;
  // A viewport with a zero side cannot give an aspect ratio, so the missing side becomes 0.
  const bool sized = m_viewport && m_viewport->m_width != 0 && m_viewport->m_height != 0;
  if (width != 0) {
    m_viewWidth = width;
    // Width 2 on a 640x480 viewport gives height 1.5.
    if (height == 0)
      m_viewHeight = sized ? float(double(width) * m_viewport->m_height / m_viewport->m_width) : 0.0f;
    else
      m_viewHeight = height;
  } else if (height != 0) {
    m_viewHeight = height;
    m_viewWidth = sized ? float(double(height) * m_viewport->m_width / m_viewport->m_height) : 0.0f;
  } else {
    // Both zero: nothing changes and the frustum stays as it was.
    return;
  }
  UpdateFrustum();
}

void VQCamera::Translate(const VQVector& v, int space) {
  VQMatrix t;
  t.MakeTranslation(v);
  // Space 0 premultiplies, 1 postmultiplies; any other value does nothing.
  if (space == 0)
    m_matrix = t * m_matrix;
  else if (space == 1)
    m_matrix = m_matrix * t;
}

void VQCamera::Rotate(const VQVector& angles, int space) {
  VQMatrix r;
  r.MakeRotation(angles);
  if (space == 0)
    m_matrix = r * m_matrix;
  else if (space == 1)
    m_matrix = m_matrix * r;
}

VQVector VQCamera::GetRotation() const {
  VQVector a;
  m_matrix.GetRotationAngles(a);
  return a;
}

void VQCamera::SetViewDirection(const VQVector& direction) {
  VQVector up, right, newUp;
  m_matrix.GetAxisZ(up);
  // Right and the new up are built from the matrix's Z axis; the direction itself is stored
  // unnormalised.
  direction.Cross(up, right);
  right.Cross(direction, newUp);
  right.Normalize();
  newUp.Normalize();
  float* m = m_matrix.m;
  m[0] = right.x, m[1] = right.y, m[2] = right.z;
  m[4] = direction.x, m[5] = direction.y, m[6] = direction.z;
  m[8] = newUp.x, m[9] = newUp.y, m[10] = newUp.z;
}

bool VQCamera::IsSphereOutside(const VQVector& c, float r) const {
  const double y = c.y;
  if (y + r < m_near) return true;
  if (y - r > m_far) return true;
  // Left slope -1, depth 10, x -20: (-10+20)*0.7071 = 7.07, so a sphere of radius up to 7.07 is
  // outside.
  if ((m_frustum[0] * y - c.x) * m_frustum[4] >= r) return true;
  if ((c.x - m_frustum[1] * y) * m_frustum[5] > r) return true;
  if ((m_frustum[2] * y - c.z) * m_frustum[6] >= r) return true;
  if ((c.z - m_frustum[3] * y) * m_frustum[7] > r) return true;
  return false;
}
