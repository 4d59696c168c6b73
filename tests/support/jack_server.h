// A private JACK server for a test: jackd with its dummy driver under a
// server name of its own, one at a time on the machine, stopped cleanly.
//
// One at a time: every private server takes the machine-wide lock that the
// end-to-end scripts take too (flock on ${TMPDIR:-/tmp}/melodeck-jack.lock),
// since test runs of several build trees would otherwise crowd JACK's small
// table of servers. Cleanly: jackd gets SIGTERM only once the test has
// closed every client of it, and must then end with status 0; a server
// that dies otherwise may never give its slot in that table back.
#pragma once

#include <sys/types.h>

#include <gtest/gtest.h>

#include <string>

namespace melo::testing {

class PrivateJackServer {
 public:
  PrivateJackServer() = default;
  PrivateJackServer(const PrivateJackServer&) = delete;
  PrivateJackServer& operator=(const PrivateJackServer&) = delete;
  ~PrivateJackServer();

  // Takes the lock (waiting up to five minutes), starts jackd as
  // "melo-NAME-PID" and waits until it answers; sets JACK_DEFAULT_SERVER,
  // so that the clients this process opens afterwards find it.
  ::testing::AssertionResult Start(const std::string& name);
  // SIGTERM to jackd, its end awaited, then the lock given back and
  // JACK_DEFAULT_SERVER as it was. Fails unless jackd ended with status 0.
  ::testing::AssertionResult Stop();

 private:
  pid_t jackd_ = -1;
  int lock_fd_ = -1;
  std::string log_path_;
  bool had_server_ = false;
  std::string old_server_;
};

}  // namespace melo::testing
