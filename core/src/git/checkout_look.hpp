// What one command changed in a checkout, told from a look before it and
// one after it (`files_changed_in_checkout`'s answer), cheap in a checkout
// of hundreds of thousands of files: reading the whole status twice around
// every shell call would cost seconds there.
//
// The first look at a checkout starts watching its folders with inotify and
// reads its uncommitted files once; later looks read the status of only the
// paths something touched since. Where watching is not possible (more
// folders than a quarter of the user's inotify watches, the folder not the
// repository's top, the event queue overflowed, the index rewritten under a
// command) the look reads the whole status, as it always did.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "git/worktree.hpp"

namespace mossvane {

namespace checkout_look_detail {
struct WatchedCheckout;
struct LookWindow;
}  // namespace checkout_look_detail

class CheckoutLook {
 public:
  // Taken before the command writes anything; none when the folder's
  // checkout cannot be read (no repository).
  static std::optional<CheckoutLook> before(const std::filesystem::path& root);

  CheckoutLook(CheckoutLook&&) noexcept;
  CheckoutLook& operator=(CheckoutLook&&) noexcept;
  CheckoutLook(const CheckoutLook&) = delete;
  CheckoutLook& operator=(const CheckoutLook&) = delete;
  ~CheckoutLook();

  // The files the checkout shows changed since `before`, relative to the
  // root, the product's own `.mossvane` folder left out; none when the
  // checkout cannot be read now. Asked once.
  std::optional<std::vector<std::string>> changed_since();

  // Whether this look reads only what was touched (false: whole reads).
  bool watched() const { return watch_ != nullptr; }

 private:
  CheckoutLook() = default;
  std::filesystem::path root_;
  std::shared_ptr<checkout_look_detail::WatchedCheckout> watch_;
  std::unique_ptr<checkout_look_detail::LookWindow> window_;
  std::optional<CheckoutState> whole_before_;
};

}  // namespace mossvane
