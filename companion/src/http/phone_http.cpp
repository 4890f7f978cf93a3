/*
 * Looks up headers, builds plain responses and reads JSON request bodies for the phone routes.
 * extract_json_body goes through the header lookup and the content type check, and builds its
 * refusals with text_response.
 */
#include "http/phone_http.hpp"

#include "base/ascii.hpp"
#include "base/utf8.hpp"

namespace mossvane::companion {

namespace {

// Compares names without regard to case and returns the first match. The pointer leads into the
// given headers, so it is valid only as long as they are not changed.
const std::string* find_header(const std::vector<std::pair<std::string, std::string>>& headers,
                               std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (ascii_iequal(key, name)) return &value;
  }
  return nullptr;
}

// Parameters, outer spaces and case do not count: "Application/JSON; charset=utf-8" is read as
// "application/json".
bool is_json_content_type(std::string_view value) {
  auto type = ascii_lowered(trim_unicode(value.substr(0, value.find(';'))));
  if (type == kJsonType) return true;
  constexpr std::string_view kApplication = "application/";
  constexpr std::string_view kSuffix = "+json";
  // The two parts make 12 + 5 = 17 characters and the type must be longer, so
  // "application/ld+json" passes while "application/+json", with nothing between them, does not.
  return type.size() > kApplication.size() + kSuffix.size() && type.starts_with(kApplication) &&
         type.ends_with(kSuffix);
}

}  // namespace

const std::string* PhoneRequest::header(std::string_view name) const { return find_header(headers, name); }

const std::string* PhoneResponse::header(std::string_view name) const { return find_header(headers, name); }

PhoneResponse text_response(unsigned status, std::string_view text) {
  return PhoneResponse{status, {{"Content-Type", std::string(kPlainTextType)}}, std::string(text)};
}

PhoneResponse json_response(unsigned status, std::string body) {
  return PhoneResponse{status, {{"Content-Type", std::string(kJsonType)}}, std::move(body)};
}

JsonBody extract_json_body(const PhoneRequest& request, std::size_t max_bytes) {
  const std::string* type = request.header("content-type");
  if (type == nullptr || !is_json_content_type(*type)) {
    return {std::nullopt, text_response(415, "Expected request with `Content-Type: application/json`")};
  }
  // A body of exactly max_bytes passes. The check comes before parsing, so an oversized body costs
  // no parse.
  if (request.body.size() > max_bytes) {
    return {std::nullopt, text_response(413, "Failed to buffer the request body: length limit exceeded")};
  }
  auto parsed = record::parse(request.body);
  if (!parsed) return {std::nullopt, text_response(400, "Failed to parse the request body as JSON")};
  // The refusal stays a default response with status 200 here; callers must look at value first.
  return {std::move(*parsed), {}};
}

}  // namespace mossvane::companion
