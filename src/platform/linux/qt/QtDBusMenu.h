// The popup menu exported over com.canonical.dbusmenu, read by a
// StatusNotifierItem host that draws it. It is made from the form's one menu
// model: made again, with new ids, only when the model has changed (so the
// ids a host holds stay good while it has not, and a stale one names nothing
// after it has), and read again each time a host is about to show it. A
// click a host sends is handed on as a popup menu's choice would be.
#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

#include "ui/FormView.h"

namespace quillobe {

// One item of GetLayout's answer and its children, (ia{sv}av).
struct DBusMenuLayout {
  int32_t id = 0;
  QVariantMap properties;
  QList<DBusMenuLayout> children;
};

class DBusMenuExporter : public QDBusVirtualObject {
 public:
  struct Calls {
    // The menu root; null when there is none any more.
    std::function<const ui::MenuItem*()> model;
    // Called from the event loop once the host's call has been answered.
    std::function<void(const ui::MenuChoice&)> chosen;
  };
  explicit DBusMenuExporter(Calls calls);

  // Reads the model again; true when it differed and the menu was made
  // anew (the revision grows and LayoutUpdated goes out on `bus`).
  bool Sync();
  uint32_t Revision() const { return revision_; }
  // Null when `id` names no item.
  std::optional<DBusMenuLayout> Layout(int32_t parent, int32_t depth,
                                       const QStringList& names) const;
  std::optional<QVariantMap> Properties(int32_t id, const QStringList& names) const;
  // A host's event on `id`; false when it names no item. A click on an
  // item that stands for a choice hands the choice on, queued.
  bool Event(int32_t id, const QString& event);
  // The D-Bus object on `path` of `bus`, for LayoutUpdated.
  void Publish(const QDBusConnection& bus, const QString& path);

  QString introspect(const QString& path) const override;
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

 private:
  struct Node {
    int32_t id = 0;
    enum class Kind { Item, Submenu, Separator } kind = Kind::Item;
    QString label;
    bool enabled = true;
    std::vector<size_t> children;
    std::optional<ui::MenuChoice> choice;
  };
  void Append(const ui::MenuItem& parent, size_t at);
  const Node* Find(int32_t id) const;
  DBusMenuLayout LayoutOf(const Node& node, int32_t depth, const QStringList& names) const;
  QVariantMap PropertiesOf(const Node& node, const QStringList& names) const;

  Calls calls_;
  std::vector<Node> nodes_;
  QString madeFrom_;
  int32_t nextId_ = 1;
  uint32_t revision_ = 0;
  std::optional<QDBusConnection> bus_;
  QString path_;
  // Choices made, handed on once the host's call is answered.
  std::vector<ui::MenuChoice> chosen_;
  QTimer handOn_;
};

// What a model's items look like to the exporter, item by item, in order:
// equal texts, equal menus.
QString DescribeMenu(const ui::MenuItem& root);

// A method call and the arguments it takes, as D-Bus writes them.
struct DBusCall {
  const char* member;
  const char* signature;
};
// The error answer to `message` when it is one of `calls` but carries other
// arguments than that call takes; none when it is not.
std::optional<QDBusMessage> WrongArguments(const QDBusMessage& message,
                                           std::initializer_list<DBusCall> calls);

// The types of the menu's calls, for QtDBus; once per run, before use.
void RegisterDBusMenuTypes();

}  // namespace quillobe

Q_DECLARE_METATYPE(quillobe::DBusMenuLayout)
