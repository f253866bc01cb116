// The arguments an operation took with args_take, lying above stack_top, released once
// whichever way the operation ends. Shared by the operation modules.
#pragma once
#include <cstdint>

#include "kernel/vs_ctrl.h"

// The arguments of the call just taken, lying above stack_top. Whichever way the operation
// ends, the owned data of each is released once: by done() before the result is pushed, or
// here when an error unwinds (the trap's restore releases only what lies on the stack).
class TakenArgs {
 public:
  explicit TakenArgs(int count) : base_(static_cast<int16_t>(ctrl.stack_top + 1)), n_(count) {}
  ~TakenArgs() { release_from(0); }
  TakenArgs(const TakenArgs&) = delete;
  TakenArgs& operator=(const TakenArgs&) = delete;
  StackSlot& operator[](int i) const { return ctrl.value_stack[base_ + i]; }
  int count() const { return n_; }
  // Releases every argument: the result is pushed next.
  void done() { release_from(0); n_ = 0; }
  // Releases every argument but the first and leaves the first as the result, with what it
  // owns: the operation returns its own argument.
  void first_is_result() {
    release_from(1);
    n_ = 0;
    ctrl.stack_top++;
  }

 private:
  void release_from(int first) {
    for (int i = first; i < n_; i++) value_release(&(*this)[i]);
  }
  int16_t base_;
  int n_;
};
