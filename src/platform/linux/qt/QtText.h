// Texts between the model (UTF-8, Windows line breaks in multi-line boxes)
// and Qt.
#pragma once

#include <QString>
#include <string>

namespace quillobe {

inline QString FromWindowsLines(const std::string& text) {
  return QString::fromStdString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// A box's text with its line breaks as Qt draws them: CR LF, and a lone CR
// (Windows boxes break a line there too), become LF.
inline QString BoxLines(const std::string& text) {
  return FromWindowsLines(text).replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

inline std::string ToWindowsLines(const QString& text) {
  QString lines = text;
  return lines.replace(QLatin1Char('\n'), QStringLiteral("\r\n")).toStdString();
}

}  // namespace quillobe
