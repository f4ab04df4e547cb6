// Texts between the model (UTF-8, Windows line breaks in multi-line boxes)
// and Qt.
#pragma once

#include <QString>
#include <string>

namespace quillobe {

inline QString FromWindowsLines(const std::string& text) {
  return QString::fromStdString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

inline std::string ToWindowsLines(const QString& text) {
  QString lines = text;
  return lines.replace(QLatin1Char('\n'), QStringLiteral("\r\n")).toStdString();
}

}  // namespace quillobe
