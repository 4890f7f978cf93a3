// The three-dimensional brain's orbit camera: yaw and pitch around a target
// point at a distance, the unit vectors that follow from them, the
// perspective view-projection matrix the glow renderer uploads (column
// order, as GL reads it) and where a world point lands in a view.
//
// Pure; any thread. Nothing fails: degenerate inputs fall back to fixed
// directions or an aspect of 1, and a point that cannot be seen projects to
// nothing.
#pragma once

#include <array>
#include <optional>

namespace mossvane {

using Vec3 = std::array<float, 3>;
using Mat4 = std::array<float, 16>;  // column-major: element (row r, column c) at c × 4 + r

inline constexpr float kOrbitResetYaw = 0.92f;
inline constexpr float kOrbitResetPitch = 0.58f;
inline constexpr float kOrbitResetDistance = 11.0f;
inline constexpr float kOrbitFieldOfView = 0.62f;
inline constexpr float kOrbitNear = 0.18f;
inline constexpr float kOrbitFar = 120.0f;

struct OrbitCamera {
  float yaw = kOrbitResetYaw;
  float pitch = kOrbitResetPitch;
  float distance = kOrbitResetDistance;
  Vec3 target{0, 0, 0};
  bool operator==(const OrbitCamera&) const = default;
};

struct OrbitBasis {
  Vec3 right;
  Vec3 up;
  Vec3 forward;
};

Vec3 orbit_camera_eye(const OrbitCamera& camera);
OrbitBasis orbit_camera_basis(const OrbitCamera& camera);
// Projection × view for a view `aspect` wide per unit of height.
Mat4 orbit_view_projection(const OrbitCamera& camera, float aspect);

// `m` × (x, y, z, 1).
std::array<float, 4> transform_point(const Mat4& m, const Vec3& p);

struct ViewPoint {
  float x = 0;
  float y = 0;
};
// The point's place relative to the top-left corner of a view `width` ×
// `height` points, or none when it is behind the eye, past a depth plane or
// the view is too small. Points beside the view are returned too.
std::optional<ViewPoint> project_to_view(const OrbitCamera& camera, const Vec3& point, float width,
                                         float height);

}  // namespace mossvane
