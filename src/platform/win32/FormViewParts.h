// What the Win32 renderer's files share: the delivery of a user's action.
#pragma once

#include <memory>

#include "platform/win32/FormWindow.h"

namespace quillobe::win32 {

using ui::Updating;

template <typename Call>
void Win32FormView::Deliver(size_t i, Call call) {
  const std::weak_ptr<bool> alive = alive_;
  call();
  if (alive.expired()) return;
  Sync(i);
}

}  // namespace quillobe::win32
