/*
 * Matches file names against one ordered table of extensions and MIME types, and lists a folder's
 * pictures in that table's order. Name tests go through FormatOf, which gives a table position,
 * with the table's size standing for no match. JpegFormats, BitmapFormats and the listing cut the
 * table by position, so its leading runs and the two counts have to agree. ListPictureFiles merges
 * three host listings, using the positions to group names and keep repeats out.
 */
#include "image/PictureFormats.h"

#include <algorithm>
#include <array>
#include <unordered_set>

namespace quillobe {
namespace {

// The order carries meaning: JPEG names fill positions 0 to 3 with jpg first, bitmap names 4 and 5
// with bmp first. A name added to either run needs its count below raised. The optional svg entry
// follows both runs, so it shifts neither.
constexpr auto kFormats = std::to_array<PictureFormat>({
  {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"}, {"jpe", "image/jpeg"}, {"jfif", "image/jpeg"},
      {"bmp", "image/bmp"}, {"dib", "image/bmp"}, {"avif", "image/avif"}, {"gif", "image/gif"},
      {"heic", "image/heic"}, {"heif", "image/heif"}, {"png", "image/png"},
#if QUILLOBE_READS_SVG
      {"svg", "image/svg+xml"},
#endif
      {"webp", "image/webp"},
});
constexpr size_t kJpegCount = 4;
constexpr size_t kBitmapCount = 2;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The format of the name's extension, or kFormats.size() for none.
size_t FormatOf(std::string_view name) {
  // Only the last dot counts: "a.tar.PNG" gives "PNG", while "b.png/c" gives "png/c" and matches
  // nothing. A trailing dot gives an empty extension, which no entry has.
  const size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos) return kFormats.size();
  const std::string_view extension = name.substr(dot + 1);
  for (size_t i = 0; i < kFormats.size(); ++i) {
    const std::string_view ours = kFormats[i].extension;
    // The sizes are compared first because std::equal is given no end for the name's side. Only
    // that side is lowered, as the table is already lower case.
    if (ours.size() == extension.size() &&
        std::equal(ours.begin(), ours.end(), extension.begin(),
                   [](char a, char b) { return a == Lower(b); })) {
      return i;
    }
  }
  return kFormats.size();
}

}  // namespace

std::span<const PictureFormat> PictureFormats() { return kFormats; }

std::span<const PictureFormat> JpegFormats() {
  return std::span<const PictureFormat>(kFormats).first(kJpegCount);
}

std::span<const PictureFormat> BitmapFormats() {
  return std::span<const PictureFormat>(kFormats).subspan(kJpegCount, kBitmapCount);
}

std::vector<std::string_view> PictureMimeTypes() {
  std::vector<std::string_view> types;
  for (const PictureFormat& format : kFormats) {
    if (std::find(types.begin(), types.end(), format.mimeType) == types.end()) {
      types.push_back(format.mimeType);
    }
  }
  return types;
}

bool HasPictureExtension(std::string_view name) { return FormatOf(name) < kFormats.size(); }

std::string PicturePatterns(std::span<const PictureFormat> formats) {
  std::string patterns;
  for (const PictureFormat& format : formats) {
    if (!patterns.empty()) patterns += ';';
    patterns += "*.";
    patterns += format.extension;
  }
  return patterns;
}

std::vector<FolderEntry> ListPictureFiles(FileSystem& files, const std::string& folder,
                                          std::vector<FolderEntry>* folders) {
  // One listing of everything for the names the two host patterns do not
  // take, so a large folder is read three times, not once per extension.
  std::vector<FolderEntry> jpegs = files.ListFolderEntries(folder, "*.jpg");
  std::vector<FolderEntry> bitmaps = files.ListFolderEntries(folder, "*.bmp");
  std::vector<FolderEntry> all = files.ListFolderEntries(folder, "*");
  // Only a name the host's pattern took that is not plainly .jpg or .bmp
  // (a loose match) can come again from the listing of everything.
  std::unordered_set<std::string> loose;
  for (const auto* group : {&jpegs, &bitmaps}) {
    const size_t own = group == &jpegs ? 0 : kJpegCount;
    for (const FolderEntry& entry : *group) {
      if (FormatOf(entry.name) != own) loose.insert(entry.name);
    }
  }
  // Each entry of the listing of everything by its format, in order.
  std::vector<std::vector<FolderEntry*>> byFormat(kFormats.size());
  for (FolderEntry& entry : all) {
    if ((entry.attributes & kFileAttributeDirectory) != 0) {
      if (folders != nullptr) folders->push_back(entry);
      continue;
    }
    const size_t format = FormatOf(entry.name);
    // Plain .jpg and .bmp names come from the host's own patterns. Had "*.jpg" also returned
    // "a.jpeg", its position 1 differs from 0, so it is in `loose` and the next test drops it
    // here.
    if (format == 0 || format == kJpegCount || format == kFormats.size()) continue;
    if (!loose.empty() && loose.contains(entry.name)) continue;
    // These pointers stay good because `all` is not resized before the entries are moved out.
    byFormat[format].push_back(&entry);
  }
  std::vector<FolderEntry> out;
  out.reserve(jpegs.size() + bitmaps.size());
  auto addHosts = [&](std::vector<FolderEntry>& group) {
    for (FolderEntry& entry : group) {
      if ((entry.attributes & kFileAttributeDirectory) == 0) out.push_back(std::move(entry));
    }
  };
  auto addFormats = [&](size_t first, size_t end) {
    for (size_t format = first; format < end; ++format) {
      for (FolderEntry* entry : byFormat[format]) out.push_back(std::move(*entry));
    }
  };
  addHosts(jpegs);
  addFormats(1, kJpegCount);
  addHosts(bitmaps);
  addFormats(kJpegCount + 1, kJpegCount + kBitmapCount);
  addFormats(kJpegCount + kBitmapCount, kFormats.size());
  return out;
}

}  // namespace quillobe
