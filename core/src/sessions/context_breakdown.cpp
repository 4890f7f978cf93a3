// JSON forms of the context breakdown.
#include "sessions/context_breakdown.hpp"

#include <array>

#include "base/record_reader.hpp"

namespace mossvane {

Json context_section_json(const ContextSection& section) {
  Json out = Json::object();
  out["label"] = section.label;
  out["tokens"] = section.tokens;
  out["detail"] = section.detail;
  return out;
}

Json context_breakdown_json(const ContextBreakdown& breakdown) {
  Json sections = Json::array();
  for (const auto& section : breakdown.sections) sections.push_back(context_section_json(section));
  Json out = Json::object();
  out["sections"] = std::move(sections);
  out["total_tokens"] = breakdown.total_tokens;
  return out;
}

Result<ContextSection> read_context_section(const Json& value) {
  ContextSection out;
  const std::array fields{record::json::required("label", out.label),
                          record::json::required("tokens", out.tokens),
                          record::json::required("detail", out.detail)};
  if (auto s = record::json::read_struct(value, "struct ContextSection", fields); !s)
    return std::move(s).error();
  return out;
}

Result<ContextBreakdown> read_context_breakdown(const Json& value) {
  ContextBreakdown out;
  const std::array fields{
      record::json::Field{"sections", true,
                          [&](const Json& v) -> Status {
                            if (!v.is_array())
                              return make_error(
                                  std::errc::illegal_byte_sequence,
                                  "invalid type: " + json_unexpected_text(v) + ", expected a sequence");
                            for (const Json& item : v) {
                              auto section = read_context_section(item);
                              if (!section) return std::move(section).error();
                              out.sections.push_back(std::move(*section));
                            }
                            return ok();
                          }},
      record::json::required("total_tokens", out.total_tokens)};
  if (auto s = record::json::read_struct(value, "struct ContextBreakdown", fields); !s)
    return std::move(s).error();
  return out;
}

}  // namespace mossvane
