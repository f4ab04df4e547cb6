// The user's mimeapps.list, read and written back with every other line as
// it was, and the other lists and caches the desktop reads, only read.
#include "platform/linux/OpenWithList.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

#include "ini/IniDocument.h"
#include "platform/linux/XdgFolders.h"

namespace quillobe {
namespace {

// Of these groups only kAdded is ever changed, and only in the user's own list; the other three
// are read to find out which program opens a type.
constexpr std::string_view kAdded = "Added Associations";
constexpr std::string_view kDefaults = "Default Applications";
constexpr std::string_view kRemoved = "Removed Associations";
constexpr std::string_view kCache = "MIME Cache";
constexpr size_t kMaxListBytes = size_t{4} << 20;
constexpr IniFormat kListFormat{IniRules::Plain, "\n"};

// Empty parts are dropped, so "a;;b;" gives a and b. When no separator is left, find returns npos;
// the two min calls clamp it to the text's end, which takes the last part and ends the loop.
std::vector<std::string> SplitList(std::string_view text, char separator) {
  std::vector<std::string> parts;
  while (!text.empty()) {
    const size_t end = std::min(text.find(separator), text.size());
    if (end > 0) parts.emplace_back(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return parts;
}

// Each part gets its semicolon, the last one too; SplitList drops the empty tail, so a list
// survives the round trip.
std::string JoinList(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) text += part + ";";
  return text;
}

// The folders of a colon-separated XDG variable, else its defaults; only
// absolute ones count.
std::vector<std::string> XdgFolders(const char* variable, std::string_view fallback) {
  const char* value = std::getenv(variable);
  std::vector<std::string> folders;
  // An empty variable counts as unset. One that holds only relative folders yields no folders, not
  // the defaults.
  for (std::string& folder :
       SplitList(value != nullptr && value[0] != '\0' ? value : fallback, ':')) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder.starts_with('/')) folders.push_back(std::move(folder));
  }
  return folders;
}

std::vector<std::string> ApplicationFolders() {
  std::vector<std::string> folders{XdgBaseFolder("XDG_DATA_HOME", ".local/share") +
                                   "/applications"};
  for (const std::string& data : XdgFolders("XDG_DATA_DIRS", "/usr/local/share:/usr/share")) {
    folders.push_back(data + "/applications");
  }
  return folders;
}

// Every mimeapps.list the desktop reads, in its order: the configuration
// folders, then the application folders; in each, the current desktops'
// own lists before the common one.
std::vector<std::string> AllLists() {
  std::vector<std::string> folders{XdgBaseFolder("XDG_CONFIG_HOME", ".config")};
  for (std::string& folder : XdgFolders("XDG_CONFIG_DIRS", "/etc/xdg")) {
    folders.push_back(std::move(folder));
  }
  for (std::string& folder : ApplicationFolders()) folders.push_back(std::move(folder));
  std::vector<std::string> prefixes;
  const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
  // With "ubuntu:GNOME" each folder gives ubuntu-mimeapps.list, gnome-mimeapps.list, then
  // mimeapps.list, whose empty prefix is added last.
  for (std::string desktop : SplitList(desktops != nullptr ? desktops : "", ':')) {
    std::transform(desktop.begin(), desktop.end(), desktop.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    prefixes.push_back(desktop + "-");
  }
  prefixes.emplace_back();
  std::vector<std::string> lists;
  for (const std::string& folder : folders) {
    for (const std::string& prefix : prefixes) {
      lists.push_back(folder + "/");
      lists.back().append(prefix).append("mimeapps.list");
    }
  }
  return lists;
}

// A missing list is an empty document, so a first entry can be added to it. Any other failure is
// nullopt, which keeps the callers that write from replacing a list they could not read with a
// nearly empty one.
std::optional<IniDocument> ReadList(const std::string& path) {
  std::string text;
  const ConfigRead read = ReadConfigFile(path, kMaxListBytes, text);
  if (read == ConfigRead::Missing) return IniDocument(kListFormat);
  if (read != ConfigRead::Read) return std::nullopt;
  return IniDocument::Parse(text, kListFormat);
}

std::vector<std::string> ListOf(const IniDocument& list, std::string_view group,
                                std::string_view type) {
  return SplitList(list.Find(group, type).value_or(""), ';');
}

// A desktop id names applications/<id>, or with its dashes read as folders.
bool Installed(const std::string& id, const std::vector<std::string>& folders) {
  struct stat info {};
  for (const std::string& folder : folders) {
    std::string relative = id;
    for (;;) {
      std::string path = folder + "/";
      path += relative;
      if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return true;
      // Dashes turn into folders one at a time from the left, and earlier ones stay turned:
      // a-b-c.desktop is tried as such, then as a/b-c.desktop, then as a/b/c.desktop. Each pass
      // uses up one dash, so the loop ends.
      const size_t dash = relative.find('-');
      if (dash == std::string::npos) break;
      relative[dash] = '/';
    }
  }
  return false;
}

// The program the desktop opens `type` with when ours is not listed: the
// set default, else the first association, else the first of the caches;
// empty when there is none.
std::string OtherOpener(std::string_view id, std::string_view type, const IniDocument& user) {
  const std::vector<std::string> folders = ApplicationFolders();
  const std::vector<std::string> removed = ListOf(user, kRemoved, type);
  // Lists may still name programs that are gone or that the user has removed for this type; such a
  // name is passed over and the search goes on.
  const auto usable = [&](const std::string& other) {
    return other != id && std::find(removed.begin(), removed.end(), other) == removed.end() &&
           Installed(other, folders);
  };
  std::vector<IniDocument> lists;
  for (const std::string& path : AllLists()) {
    if (std::optional<IniDocument> list = ReadList(path)) lists.push_back(std::move(*list));
  }
  // The group is the outer loop, so a default in the last list still comes before an added
  // association in the first.
  for (std::string_view group : {kDefaults, kAdded}) {
    for (const IniDocument& list : lists) {
      for (const std::string& other : ListOf(list, group, type)) {
        if (usable(other)) return other;
      }
    }
  }
  for (const std::string& folder : folders) {
    // The cache has the same group and key layout, so ReadList serves for it; a missing one is an
    // empty document and offers nothing.
    std::optional<IniDocument> cache = ReadList(folder + "/mimeinfo.cache");
    if (!cache) continue;
    for (const std::string& other : ListOf(*cache, kCache, type)) {
      if (usable(other)) return other;
    }
  }
  return {};
}

// "type:program;" for each type whose program we put before ours.
std::vector<std::pair<std::string, std::string>> ParseRecord(std::string_view record) {
  std::vector<std::pair<std::string, std::string>> pinned;
  for (const std::string& item : SplitList(record, ';')) {
    const size_t colon = item.find(':');
    if (colon != std::string::npos)
      pinned.emplace_back(item.substr(0, colon), item.substr(colon + 1));
  }
  return pinned;
}

std::string RecordText(const std::vector<std::pair<std::string, std::string>>& pinned) {
  std::string text;
  for (const auto& [type, other] : pinned) text.append(type).append(":").append(other).append(";");
  return text;
}

// Written beside the real file, so a list kept as a link elsewhere stays one.
bool WriteList(FileSystem& files, const IniDocument& list) {
  std::string path = UserOpenWithList();
  // realpath gives null while the list does not exist yet; the plain path is then used and its
  // folder made.
  if (char* real = realpath(path.c_str(), nullptr); real != nullptr) {
    path = real;
    std::free(real);  // NOLINT(cppcoreguidelines-no-malloc): realpath's own allocation
  }
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0 || !MakeFolders(path.substr(0, slash), 0700)) {
    return false;
  }
  const std::string text = list.Text();
  std::unique_ptr<OutputFile> out = files.CreateReplacing(path);
  return out && out->Write(text.data(), text.size()) && out->Commit();
}

// A type becomes a key and half of a record item, an id a list part. A semicolon or colon inside
// either would split it in the wrong place when it is read back.
bool CanListAs(std::string_view text) {
  return !text.empty() && IniDocument::CanBeKeyName(text, IniRules::Plain) &&
         text.find_first_of(";: \t") == std::string_view::npos;
}

}  // namespace

std::string UserOpenWithList() {
  return XdgBaseFolder("XDG_CONFIG_HOME", ".config") + "/mimeapps.list";
}

// Works on the document in memory and writes once at the end, so a bad type or an unreadable list
// leaves the file as it was. The result is the record to keep for RemoveFromOpenWith.
std::optional<std::string> AddToOpenWith(FileSystem& files, std::string_view id,
                                         std::span<const std::string_view> types,
                                         std::string_view record) {
  std::optional<IniDocument> user = ReadList(UserOpenWithList());
  if (!user || !CanListAs(id)) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> pinned = ParseRecord(record);
  const std::vector<std::string> folders = ApplicationFolders();
  const std::string ours(id);
  bool changed = false;
  for (std::string_view type : types) {
    if (!CanListAs(type)) return std::nullopt;
    std::vector<std::string> list = ListOf(*user, kAdded, type);
    // Ours is taken out first and appended again last, so a repeated call neither doubles it nor
    // counts it as the program before us.
    std::erase(list, ours);
    // Someone before us who is there to open the type: we only follow.
    const bool followed = std::any_of(list.begin(), list.end(), [&](const std::string& other) {
      return Installed(other, folders);
    });
    if (!followed) {
      const std::string other = OtherOpener(id, type, *user);
      if (other.empty()) {
        // Nothing else opens it: listed, we would be its opener.
        changed = (list.empty() ? user->RemoveKey(kAdded, type)
                                : user->Set(kAdded, type, JoinList(list))) ||
                  changed;
        continue;
      }
      list.push_back(other);
      // One pair per type: a new pin takes the place of an older one. With an empty list and
      // viewer.desktop as the other opener, the key becomes viewer.desktop followed by ours.
      std::erase_if(pinned, [&](const auto& p) { return p.first == type; });
      pinned.emplace_back(type, other);
    }
    list.push_back(ours);
    // Set stands before the || so that it runs for each type, even once changed is true.
    changed = user->Set(kAdded, type, JoinList(list)) || changed;
  }
  if (changed && !WriteList(files, *user)) return std::nullopt;
  return RecordText(pinned);
}

bool RemoveFromOpenWith(FileSystem& files, std::string_view id,
                        std::span<const std::string_view> types, std::string_view record) {
  std::optional<IniDocument> user = ReadList(UserOpenWithList());
  if (!user) return false;
  const std::vector<std::pair<std::string, std::string>> pinned = ParseRecord(record);
  bool changed = false;
  for (std::string_view type : types) {
    std::vector<std::string> list = ListOf(*user, kAdded, type);
    const size_t before = list.size();
    std::erase(list, std::string(id));
    if (list.size() == before) continue;
    for (const auto& [pinnedType, other] : pinned) {
      // The program we pinned goes only when it is all that remains. If the user has since added
      // another, both stay, as the list is now the user's choice. The size test also keeps front()
      // off a list that was just cleared.
      if (pinnedType == type && list.size() == 1 && list.front() == other) list.clear();
    }
    changed =
        (list.empty() ? user->RemoveKey(kAdded, type) : user->Set(kAdded, type, JoinList(list))) ||
        changed;
  }
  // Nothing of ours was listed, which is success; the file is neither rewritten nor created.
  if (!changed) return true;
  // A group left with no association says nothing.
  if (!user->HasKeys(kAdded)) user->RemoveSection(kAdded);
  return WriteList(files, *user);
}

}  // namespace quillobe
