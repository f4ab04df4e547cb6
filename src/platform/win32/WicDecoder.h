// The host's picture decoder: Windows Imaging Component.
#pragma once

#include <memory>

#include "platform/Host.h"

namespace quillobe::win32 {

// Initialises COM (apartment-threaded) on the calling thread for the
// decoder's life; call on the user-interface thread.
std::unique_ptr<PictureDecoder> MakeWicDecoder();

}  // namespace quillobe::win32
