/*
 * Turns an orbit camera's angles into an eye position, direction vectors, a GL-style
 * view-projection matrix and the place of a world point in a view. The eye gives the basis, both
 * give the view matrix, and project_to_view builds the whole matrix afresh for its point. No state
 * is kept between calls.
 */
#include "brain/view3d/orbit_camera.hpp"

#include <cmath>

namespace mossvane {

namespace {

Vec3 cam_sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 cam_cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float cam_dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 cam_normalised_or_up(const Vec3& v) {
  const float len = std::sqrt(cam_dot(v, v));
  // The negated comparison also sends a NaN length to the fallback, which a plain less-than would
  // let through to the division.
  if (!(len >= 1e-6f)) return {0, 1, 0};
  return {v[0] / len, v[1] / len, v[2] / len};
}

}  // namespace

Vec3 orbit_camera_eye(const OrbitCamera& c) {
  const float cp = std::cos(c.pitch);
  // At yaw 0 and pitch 0 the eye sits at the target plus distance along x; a small positive pitch
  // lifts it.
  return {c.target[0] + c.distance * cp * std::cos(c.yaw), c.target[1] + c.distance * std::sin(c.pitch),
          c.target[2] + c.distance * cp * std::sin(c.yaw)};
}

OrbitBasis orbit_camera_basis(const OrbitCamera& camera) {
  const Vec3 eye = orbit_camera_eye(camera);
  OrbitBasis b;
  b.forward = cam_normalised_or_up(cam_sub(camera.target, eye));
  b.right = cam_normalised_or_up(cam_cross(b.forward, Vec3{0, 1, 0}));
  b.up = cam_cross(b.right, b.forward);
  return b;
}

Mat4 orbit_view_projection(const OrbitCamera& camera, float aspect) {
  // An infinite aspect would pass the comparison, so finiteness is tested separately.
  if (!std::isfinite(aspect) || !(aspect > 1e-4f)) aspect = 1.0f;
  const Vec3 eye = orbit_camera_eye(camera);
  const OrbitBasis b = orbit_camera_basis(camera);
  // The look-at matrix, row by row.
  const float view[4][4] = {
      {b.right[0], b.right[1], b.right[2], -cam_dot(b.right, eye)},
      {b.up[0], b.up[1], b.up[2], -cam_dot(b.up, eye)},
      {-b.forward[0], -b.forward[1], -b.forward[2], cam_dot(b.forward, eye)},
      {0, 0, 0, 1},
  };
  const float f = 1.0f / std::tan(kOrbitFieldOfView * 0.5f);
  float proj[4][4] = {};
  proj[0][0] = f / aspect;
  proj[1][1] = f;
  // Together with the next term this maps the near plane to -1 and the far plane to 1 after the
  // divide by w.
  proj[2][2] = (kOrbitFar + kOrbitNear) / (kOrbitNear - kOrbitFar);
  proj[2][3] = 2.0f * kOrbitFar * kOrbitNear / (kOrbitNear - kOrbitFar);
  proj[3][2] = -1.0f;
  Mat4 out{};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += proj[r][k] * view[k][c];
      // Row 2, column 3 lands at 3 × 4 + 2 = 14.
      out[static_cast<std::size_t>(c * 4 + r)] = sum;
    }
  }
  return out;
}

std::array<float, 4> transform_point(const Mat4& m, const Vec3& p) {
  std::array<float, 4> out{};
  for (std::size_t r = 0; r < 4; ++r) out[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
  return out;
}

std::optional<ViewPoint> project_to_view(const OrbitCamera& camera, const Vec3& point, float width,
                                         float height) {
  if (!(width > 1.0f) || !(height > 1.0f)) return std::nullopt;
  const std::array<float, 4> clip = transform_point(orbit_view_projection(camera, width / height), point);
  if (!(std::fabs(clip[3]) >= 0.00001f)) return std::nullopt;
  // Also rejects points behind the eye: their w is negative and the quotient comes out above 1.
  if (!(std::fabs(clip[2] / clip[3]) <= 1.0f)) return std::nullopt;
  // Clip y points up and view y down, so y is flipped: 1 becomes 0, the top edge.
  return ViewPoint{width * (clip[0] / clip[3] * 0.5f + 0.5f),
                   height * (1.0f - (clip[1] / clip[3] * 0.5f + 0.5f))};
}

}  // namespace mossvane
