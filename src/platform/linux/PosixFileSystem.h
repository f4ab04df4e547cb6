// Files and folders on Linux. Names starting with "." count as hidden (so
// "." and ".." are never listed); folders list in ascending order ignoring
// letter case (compared in upper case, as NTFS does) and patterns match
// ignoring letter case, as on Windows. The
// Windows folder and its wallpaper folder have Linux stand-ins: the
// wallpapers folder (its own pictures) and the backgrounds folder, where
// each desktop keeps its wallpapers in a subfolder of its own.
#pragma once

#include "platform/Host.h"

namespace quillobe {

inline constexpr uint32_t kFileAttributeHidden = 2;

class PosixFileSystem final : public FileSystem {
 public:
  char Separator() const override { return '/'; }
  // True for a regular file that can be opened (never for a folder or a
  // FIFO, whose reading would wait).
  bool CanOpenForReading(const std::string& path) override;
  // A file that the user may not write is read-only.
  std::optional<uint32_t> GetAttributes(const std::string& path) override;
  std::vector<FolderEntry> ListFolderEntries(const std::string& folder,
                                             std::string_view pattern) override;
  std::string WindowsFolder() override { return "/usr/share/wallpapers"; }
  std::string SystemWallpaperFolder() override { return "/usr/share/backgrounds/"; }
  std::string DocumentsFolder() override;
  std::string PicturesFolder() override;
  std::unique_ptr<InputFile> OpenRead(const std::string& path) override;
  // Writes a hidden temporary file in the same folder; Commit renames it over
  // `path`. Not flushed to the disk: the working bitmaps are made again by the
  // next apply.
  std::unique_ptr<OutputFile> CreateReplacing(const std::string& path) override;
  bool CreateFolder(const std::string& path) override;
  bool DeleteFile(const std::string& path) override;
  std::unique_ptr<HeldLock> HoldLock(const std::string& path) override;
  std::string FullPath(const std::string& path) override;
  std::string ChangeStamp(const std::string& path) override;
};

// Writing beside a final name: ".NAME.XXXXXX" in the same folder, locked
// (flock) by its writer until it has replaced NAME or is gone, so that the
// leftovers of a writer that was killed can be told from a file still being
// written. -1 when it cannot be made; `temp` is its path.
int CreateWriterFile(const std::string& folder, const std::string& name, std::string& temp);
// Removes the leftovers of NAME's writers that are gone: their unlocked
// ".NAME.XXXXXX" files, and the ".old" names of replaced files.
void RemoveWriterLeftovers(const std::string& folder, const std::string& name);

// Whether `name` matches a pattern of "*" and "?" wildcards, ASCII letter
// case ignored.
bool MatchesPattern(std::string_view name, std::string_view pattern);

}  // namespace quillobe
