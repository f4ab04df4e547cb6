// The picture formats the program reads, by file name: what the command
// line accepts, what the folder menus and the rotation list, what the file
// dialogs filter for and what the Open With entry is offered for. The
// content still decides how a file is read (PictureLoader).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Host.h"

namespace quillobe {

struct PictureFormat {
  std::string_view extension;  // lower case, without the dot
  std::string_view mimeType;
};

// The JPEG names, then the bitmap names, then the others by name.
std::span<const PictureFormat> PictureFormats();

// The distinct MIME types of PictureFormats(), in its order.
std::vector<std::string_view> PictureMimeTypes();

// True when the name's extension, in any letter case, is one of ours.
bool HasPictureExtension(std::string_view name);

// "*.jpg;*.jpeg;..." for the extensions of `formats`.
std::string PicturePatterns(std::span<const PictureFormat> formats);
// The JPEG names' formats and the bitmap names'.
std::span<const PictureFormat> JpegFormats();
std::span<const PictureFormat> BitmapFormats();

// The pictures of `folder` (ending with the separator), files only: its
// "*.jpg" entries and the other JPEG names, its "*.bmp" entries and the
// other bitmap names, then the other formats' names by extension, each
// group in the host's order, no name twice. "*.jpg" and "*.bmp" are the
// host's own pattern matches, as they always were. With `folders`, the
// folder's subfolders (as "*" lists them, "." and ".." too) are added to it
// from the same listing.
std::vector<FolderEntry> ListPictureFiles(FileSystem& files, const std::string& folder,
                                          std::vector<FolderEntry>* folders = nullptr);

}  // namespace quillobe
