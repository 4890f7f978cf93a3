// Secret redaction: before text from files, commands, the web or GitHub
// reaches the model (or the operator's clipboard), everything that looks
// like a credential is replaced by "[REDACTED]". Eleven patterns for known
// token formats (PEM private keys, cloud, model-provider, GitHub, Google,
// Slack and GitLab tokens, bearer credentials) run first, then one pattern
// for `NAME=value` / `name: value` assignments whose name holds KEY,
// SECRET, TOKEN, PASSWORD, PASSWD or PASSPHRASE (the name and separator
// stay, the value goes).
//
// Threads: any. The patterns are compiled once per process on first use
// and only read afterwards.
// Failures: none; a text with nothing to redact comes back equal.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace mossvane {

inline constexpr std::string_view kRedactedMarker = "[REDACTED]";

std::string redact_secrets(std::string_view text);

// The same redaction, but the result has exactly the lines of the input: a
// replaced span that crossed line breaks (a PEM block, a bearer word with
// its token on the next line) becomes one "[REDACTED]" per line it covered.
// For tools that show lines by their number in the unredacted file (Grep).
std::string redact_secrets_keeping_lines(std::string_view text);

// For readers that redact a long text in pieces cut at line breaks: where a
// cut must not fall so that every replacement sees the same text as it
// would in the whole.
// The start of a private-key BEGIN marker that no END marker follows (after
// pairing markers from the left), or none.
std::optional<std::size_t> unclosed_private_key_block(std::string_view text);
// Whether a replacement could run from this line (without its line break)
// into the next: a blank line, a line ending in the word "bearer", or a line
// that is a secret-looking name (with or without its ':' or '=').
bool secret_may_continue_after(std::string_view line);

}  // namespace mossvane
