// TLS material for the loopback test servers: a test certificate authority
// and a server certificate it signs, made in memory, so a client verifies a
// real chain by trusting `ca_pem` alone.
//
// Threads: any. Failures: aborts the test program (a test without its peer
// cannot run anyway).
#pragma once

#include <string>
#include <vector>

namespace mossvane::testing {

struct TestTls {
  void* ssl_ctx = nullptr;  // SSL_CTX* serving the certificate; the caller frees it
  std::string ca_pem;       // the authority to trust
};

// The server certificate names 127.0.0.1 and these DNS names.
TestTls make_test_tls(const std::vector<std::string>& dns_names);

}  // namespace mossvane::testing
