// Shared entry of every test program.
#include <csignal>

#include <gmock/gmock.h>

int main(int argc, char** argv) {
  // A child that exits while a test writes to its pipe must fail the write,
  // not kill the test program.
  std::signal(SIGPIPE, SIG_IGN);
  ::testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
