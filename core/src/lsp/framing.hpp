// JSON-RPC framing of the language-server pipes: "Content-Length: N",
// CR LF CR LF, then N bytes of JSON. `write_lsp_message` writes one message
// (only the worker writes to a server); `read_lsp_stream` cuts a server's
// output into messages, and `read_lsp_messages` is the body of a server's
// reader thread "lsp-read-" + server key, posting each message and, once at
// the end, `ServerExited` into the worker's command channel.
//
// The reader stops (and the worker then kills the server) on a header line
// over 8 KiB or an announced body over 64 MiB, so a broken or hostile server
// cannot make the application hold unbounded memory. A body nested deeper
// than 128 lists and objects is dropped like any body that does not parse.
//
// Threads: `write_lsp_message` on the thread that owns the pipe; the readers
// on their own thread (they block in reads). Write failures are returned;
// the reader never fails, it ends.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/channel.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "lsp/messages.hpp"

namespace mossvane::lsp {

inline constexpr std::size_t kLspReadBufferSize = 8192;
inline constexpr std::size_t kLspMaxHeaderLine = 8192;
inline constexpr std::size_t kLspMaxBody = std::size_t{64} << 20;
inline constexpr std::size_t kLspMaxNesting = 128;

// The whole frame of one message: the header and the compact body.
std::string frame_lsp_message(const Json& message);

// Writes one framed message to `fd` in full (retrying short and interrupted
// writes). An error of the header write means no body was written.
Status write_lsp_message(int fd, const Json& message);

enum class LspReadEnd {
  EndOfStream,
  ReadError,
  InvalidHeader,  // a header line that is not UTF-8
  HeaderTooLong,
  BodyTooLarge,
  ReceiverGone,
  Stopped,  // the stop descriptor became readable
};

// Reads messages from `fd` until the stream ends, handing each parsed body
// to `on_message` (which returns false to stop). Does not close `fd`. With a
// `stop_fd` (an eventfd, say) each wait also watches it, and the read ends
// as `Stopped` once it is readable.
LspReadEnd read_lsp_stream(int fd, const std::function<bool(Json)>& on_message, int stop_fd = -1);

// The reader thread's body: names the thread "lsp-read-" + `thread_suffix`,
// posts `ServerMessage` for each body and one `ServerExited` at the end
// (unless the worker is gone), and closes `fd`.
// A reader stopped through `stop_fd` posts no `ServerExited`: its owner
// dropped the server.
void read_lsp_messages(int fd, std::string pool_key, std::uint64_t restart_count, std::string thread_suffix,
                       Sender<LspCommand> sender, int stop_fd = -1);

// Whether a JSON text nests lists and objects deeper than `limit`.
bool json_nesting_exceeds(std::string_view text, std::size_t limit);

}  // namespace mossvane::lsp
