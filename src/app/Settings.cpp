// The table of the settings record and its loading and saving.
#include "app/Settings.h"

#include <array>
#include <charconv>

#include "app/App.h"
#include "app/PathRoutines.h"
#include "sources/RecentHistory.h"

namespace quillobe {
namespace {

constexpr std::array kFields{
    SettingField{"foldername", &Settings::foldername, nullptr, ""},
    SettingField{"displayname", &Settings::displayname, nullptr, ""},
    SettingField{"Pos", &Settings::Pos, nullptr, "0"},
    SettingField{"Style", &Settings::Style, nullptr, "0"},
    SettingField{"Save", nullptr, &Settings::Save, "0"},
    SettingField{"Magnify", &Settings::Magnify, nullptr, "false"},
    SettingField{"NoMargin", &Settings::NoMargin, nullptr, "false"},
    SettingField{"Timers_Folder", &Settings::Timers_Folder, nullptr, ""},
    SettingField{"Timers_FolderName", &Settings::Timers_FolderName, nullptr, ""},
    SettingField{"Timers_Interval", nullptr, &Settings::Timers_Interval, "1000"},
    SettingField{"ShowRecent", &Settings::ShowRecent, nullptr, "false"},
    SettingField{"Favrite_count", nullptr, &Settings::Favrite_count, "0"},
    SettingField{"Timers_Order", &Settings::Timers_Order, nullptr, "0"},
    SettingField{"Timers_Resume", &Settings::Timers_Resume, nullptr, "false"},
    SettingField{"Timers_Enabled", &Settings::Timers_Enabled, nullptr, "false"},
    SettingField{"Timers_Subfolders", &Settings::Timers_Subfolders, nullptr, "false"},
    SettingField{"Timers_EachMonitor", &Settings::Timers_EachMonitor, nullptr, "false"},
};

// SaveSettings stores these, in this order; the timer keys belong to the
// rotation's own save.
constexpr std::array<std::string_view, 9> kSaveSettingsOrder{
    "foldername", "displayname", "Pos",           "Style",     "Save",
    "Magnify",    "NoMargin",    "Favrite_count", "ShowRecent"};

// The match is exact, case included. A key added to kSaveSettingsOrder needs its entry in kFields
// too, or foldername's text would be stored under it.
const SettingField& FieldNamed(std::string_view key) {
  for (const SettingField& f : kFields) {
    if (f.key == key) return f;
  }
  return kFields[0];  // unreachable: every name above is in the table
}

std::string FieldText(const Settings& s, const SettingField& f) {
  return f.text != nullptr ? s.*(f.text) : std::to_string(s.*(f.number));
}

}  // namespace

std::span<const SettingField> SettingFields() { return kFields; }

std::string SettingDefaultText(const SettingField& field, std::string_view programFolderWithSep) {
  return field.defaultText.empty() ? std::string(programFolderWithSep)
                                   : std::string(field.defaultText);
}

bool ParseInt32(std::string_view text, int32_t& value) {
  // from_chars accepts a minus sign but no plus, so "+5" must lose its sign first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // "12abc" stops before the end and yields false although value already holds 12, so callers must
  // ignore value on false.
  return ec == std::errc() && ptr == end && !text.empty();
}

// AddBackslash would otherwise append a backslash, whatever the host's separator is.
std::string App::ProgramFolderWithSep() const { return AddBackslash(host.ProgramFolder(), Sep()); }

std::string App::WorkingBitmapPath() const { return ProgramFolderWithSep() + "temp.bmp"; }

void LoadSettings(App& app) {
  SettingsStore& store = app.host.Store();
  const std::string programFolder = app.ProgramFolderWithSep();
  for (const SettingField& f : kFields) {
    std::string text = store.Get(kAppName, kSettingsSection, f.key);
    // The default goes only into memory; the store keeps its empty value until a save.
    if (text.empty()) text = SettingDefaultText(f, programFolder);
    if (f.text != nullptr) {
      app.settings.*(f.text) = std::move(text);
    } else if (int32_t n = 0; ParseInt32(text, n)) {
      app.settings.*(f.number) = n;
    } else {
      // Not a whole number of 32 bits: the default, as for an empty value.
      ParseInt32(f.defaultText, app.settings.*(f.number));
    }
  }
  app.TimerEnabled = "false";
}

bool SaveSettings(App& app, const std::string& folder, const std::string& displayName) {
  // The record changes before the store is written, so after a failed save memory holds the new
  // folder and name while false is returned.
  app.settings.foldername = folder;
  app.settings.displayname = displayName;
  std::vector<std::pair<std::string, std::string>> values;
  values.reserve(std::size(kSaveSettingsOrder));
  for (std::string_view key : kSaveSettingsOrder) {
    values.emplace_back(key, FieldText(app.settings, FieldNamed(key)));
  }
  // In one batch, so a failure keeps the stored settings as they were.
  const bool saved = app.host.Store().SaveMany(kAppName, kSettingsSection, values);
  // Runs after a failed save too, since the menu follows the record in memory.
  UpdateRecent(app, 2);
  return saved;
}

}  // namespace quillobe
