// The host's picture decoder: the bundled libraries, then Windows Imaging
// Component for what none of them reads.
#pragma once

#include <memory>

#include "platform/Host.h"

namespace quillobe::win32 {

// Initialises COM (apartment-threaded) on the calling thread for the
// decoder's life; call on the user-interface thread.
std::unique_ptr<PictureDecoder> MakePictureDecoder();

}  // namespace quillobe::win32
