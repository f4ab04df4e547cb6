// The settings record: every value of the store's section "Settings" that
// the program holds in memory, with one table of keys, kinds and defaults
// that drives loading, defaults and SaveSettings.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quillobe {

inline constexpr std::string_view kAppName = "Quillobe";
inline constexpr std::string_view kSettingsSection = "Settings";

struct Settings {
  std::string foldername;
  std::string displayname;
  std::string Pos;
  std::string Style;
  int32_t Save = 0;
  std::string Magnify;
  std::string NoMargin;
  std::string Timers_Folder;
  std::string Timers_FolderName;
  int32_t Timers_Interval = 0;
  std::string ShowRecent;
  int32_t Favrite_count = 0;
  // The rotation's own choices; at their defaults it keeps to name order,
  // starts off and keeps no place.
  std::string Timers_Order;        // "0": name order, "1": shuffled rounds
  std::string Timers_Resume;       // "true": on/off and place kept across starts
  std::string Timers_Enabled;      // TimerEnabled as kept while Timers_Resume is "true"
  std::string Timers_Subfolders;   // "true": the subfolders' pictures join the list
  std::string Timers_EachMonitor;  // "true": each monitor its own picture of the round
};

enum class SettingDefault { ProgramFolder, Zero, False, Interval };

struct SettingField {
  std::string_view key;
  std::string Settings::*text = nullptr;  // one of text or number is set
  int32_t Settings::*number = nullptr;
  std::string_view defaultText;  // "" for ProgramFolder: the program's folder + separator
};

// In load order.
std::span<const SettingField> SettingFields();

// The default for an empty or absent key, as stored text.
std::string SettingDefaultText(const SettingField& field, std::string_view programFolderWithSep);

// A decimal whole number that fits 32 bits; nullopt-like false otherwise.
bool ParseInt32(std::string_view text, int32_t& value);

}  // namespace quillobe
