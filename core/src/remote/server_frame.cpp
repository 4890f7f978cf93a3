/*
 * Turns the desktop's phone-socket messages into JSON text and back. Writing picks the variant
 * held by the frame, builds a "type" and "data" object and appends its dump to the caller's
 * string. Parsing goes the other way: the text becomes a record node, the "type" name selects an
 * index, and that index selects the reader for the content. Failures travel back as Status or
 * Result values.
 */
#include "remote/server_frame.hpp"

#include <array>

#include "base/utf8.hpp"
#include "remote/remote_event_json.hpp"
#include "remote/wire.hpp"

namespace mossvane {

namespace {

// Order matters: parse_server_frame gets an index into this list and treats 0 as Hello and
// anything else as Event, so swapping the names would swap the readers.
constexpr std::array<std::string_view, 2> kServerFrameNames = {server_frame::Hello::kName,
                                                               server_frame::Event::kName};

Json hello_json(const server_frame::Hello& hello) {
  Json data = Json::object();
  data["protocol"] = hello.protocol;
  data["transports"] = hello.transports;
  if (hello.project) data["project"] = *hello.project;
  if (!hello.vapid.empty()) data["vapid"] = hello.vapid;
  return data;
}

Status read_hello(const record::Node& node, server_frame::Hello& out) {
  std::array<record::Field, 4> fields = {
      record::required("protocol", out.protocol),
      record::required("transports", out.transports),
      record::optional("project", out.project),
      record::optional("vapid", out.vapid),
  };
  return record::read_struct(node, "struct variant ServerFrame::Hello", fields);
}

}  // namespace

Status write_event_frame(const RemoteEvent& event, std::string& out) {
  // The event is converted before `out` is touched, so a failed conversion leaves the caller's
  // text as it was.
  auto data = remote_event_json(event);
  if (!data) return std::move(data).error();
  Json frame = Json::object();
  frame["type"] = std::string(server_frame::Event::kName);
  frame["data"] = std::move(data).value();
  out += dump_json(frame);
  return ok();
}

Status write_server_frame(const ServerFrame& frame, std::string& out) {
  if (const auto* event = std::get_if<server_frame::Event>(&frame.value)) {
    return write_event_frame(event->event, out);
  }
  const auto& hello = std::get<server_frame::Hello>(frame.value);
  Json json = Json::object();
  json["type"] = std::string(server_frame::Hello::kName);
  json["data"] = hello_json(hello);
  out += dump_json(json);
  return ok();
}

Result<ServerFrame> parse_server_frame(std::string_view text) {
  auto node = record::parse(text);
  if (!node) return std::move(node).error();
  ServerFrame out;
  record::TaggedEnum shape{"ServerFrame", kServerFrameNames, {}};
  auto status =
      record::read_adjacently_tagged(*node, shape, [&](std::size_t k, const record::Node* content) -> Status {
        if (k == 0) {
          server_frame::Hello hello;
          // A new Hello already holds "direct"; clearing it leaves only the transports that the
          // text lists.
          hello.transports.clear();
          if (auto s = read_hello(*content, hello); !s) return s;
          out = std::move(hello);
          return ok();
        }
        auto event = read_remote_event(*content);
        if (!event) return std::move(event).error();
        out = server_frame::Event{std::move(event).value()};
        return ok();
      });
  if (!status) return std::move(status).error();
  return out;
}

// Only the outer white space is forgiven: a space after the colon inside the object makes this
// false.
bool is_ping_frame(std::string_view text) { return trim_unicode(text) == kPingFrame; }

}  // namespace mossvane
