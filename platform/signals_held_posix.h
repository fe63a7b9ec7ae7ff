// Holds back a set of signals for the life of the object and then puts the
// mask back as it was: for the steps a handler must never see half done.
// Used by the *_posix.cpp files only.
#pragma once

#include <csignal>

namespace platform {

class SignalsHeld {
 public:
  explicit SignalsHeld(const sigset_t& held) { ::sigprocmask(SIG_BLOCK, &held, &previous_); }
  ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace platform
