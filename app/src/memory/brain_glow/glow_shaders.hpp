// The star map's shader sources, without their version line (the renderer
// puts the one the context supports in front). Node sprites are camera-
// facing quads with a hot core, a soft glow and a four-pointed star; edges
// are instanced lines that dim with depth.
#pragma once

namespace mossvane {

inline constexpr const char* kGlowNodeVertexShader = R"(in vec2 a_corner;
in vec4 a_pos_radius;
in vec4 a_color;
uniform mat4 u_view_proj;
uniform vec3 u_cam_right;
uniform vec3 u_cam_up;
out vec4 v_color;
out vec2 v_uv;
out float v_depth;
void main() {
  float halo = a_pos_radius.w * 2.8;
  vec3 world = a_pos_radius.xyz + u_cam_right * (a_corner.x * halo) + u_cam_up * (a_corner.y * halo);
  vec4 clip = u_view_proj * vec4(world, 1.0);
  gl_Position = clip;
  v_color = a_color;
  v_uv = a_corner;
  v_depth = clip.w;
}
)";

// smoothstep(1.0, 0.08, d) is written as 1 − smoothstep(0.08, 1.0, d): the
// same curve, without reversed edges, which GLSL leaves undefined.
inline constexpr const char* kGlowNodeFragmentShader = R"(precision mediump float;
in vec4 v_color;
in vec2 v_uv;
in float v_depth;
out vec4 frag_color;
void main() {
  float d = length(v_uv);
  if (d > 1.0) discard;
  float core = exp(-42.0 * d * d);
  float glow = exp(-6.5 * d * d);
  float bloom = exp(-2.2 * d * d);
  vec2 a = abs(v_uv);
  float spike = exp(-55.0 * min(a.x, a.y)) * pow(max(1.0 - max(a.x, a.y), 0.0), 8.0) *
                (1.0 - smoothstep(0.08, 1.0, d));
  float shade = mix(1.0, 0.62, clamp((v_depth - 5.0) / 18.0, 0.0, 1.0));
  float bright = clamp(v_color.a, 0.0, 1.0);
  vec3 hot = mix(v_color.rgb, vec3(1.0, 0.97, 0.92), 0.55 * core);
  vec3 rgb = hot * (0.28 + 1.85 * core + 0.55 * glow) * shade + vec3(0.95, 0.93, 1.0) * spike * 1.15 * bright;
  float alpha = clamp(bright * (0.10 * bloom + 0.42 * glow + 0.92 * core + 0.55 * spike), 0.0, 1.0);
  frag_color = vec4(rgb, alpha);
}
)";

inline constexpr const char* kGlowEdgeVertexShader = R"(in float a_t;
in vec3 a_from;
in vec3 a_to;
in vec4 a_color;
uniform mat4 u_view_proj;
out vec4 v_color;
out float v_depth;
void main() {
  vec3 point = mix(a_from, a_to, a_t);
  vec4 clip = u_view_proj * vec4(point, 1.0);
  gl_Position = clip;
  v_color = a_color;
  v_depth = clip.w;
}
)";

inline constexpr const char* kGlowEdgeFragmentShader = R"(precision mediump float;
in vec4 v_color;
in float v_depth;
out vec4 frag_color;
void main() {
  float shade = mix(1.0, 0.55, clamp((v_depth - 5.0) / 16.0, 0.0, 1.0));
  frag_color = vec4(v_color.rgb * shade * 1.12, v_color.a * 0.82);
}
)";

}  // namespace mossvane
