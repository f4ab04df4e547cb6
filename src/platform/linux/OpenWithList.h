// The "Open With" listing of a desktop entry of ours, through the user's
// $XDG_CONFIG_HOME/mimeapps.list: the entry is added under [Added
// Associations] for each of its types, always after another program that
// opens the type, so it is offered but never becomes the default opener,
// neither where GLib takes the first association as the default when none
// is set nor where KDE takes it as the preferred one. The entry itself
// names no MimeType, so no rebuilt mimeinfo.cache (which xdg-mime reads
// first) can make it a default either.
//
// Where the user's list had no program before ours, the one the desktop
// would have used (its set default, else the first association, else the
// first of the MIME caches) is put before it and recorded, so that removing
// the entry takes away what was added and nothing else.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/Host.h"

namespace quillobe {

// Lists `id` for `types`. `record` is what an earlier listing returned
// (empty for none): it is kept. The new record, or nullopt when the list
// could not be written (nothing is then changed). A type that no other
// program opens is left out: listing the entry would make it the opener.
std::optional<std::string> AddToOpenWith(FileSystem& files, std::string_view id,
                                         std::span<const std::string_view> types,
                                         std::string_view record);

// Takes `id` out of the types' lists, and the programs `record` says were
// put before it where nothing else is left beside them. False when the list
// could not be written.
bool RemoveFromOpenWith(FileSystem& files, std::string_view id,
                        std::span<const std::string_view> types, std::string_view record);

// The user's list: $XDG_CONFIG_HOME/mimeapps.list.
std::string UserOpenWithList();

}  // namespace quillobe
