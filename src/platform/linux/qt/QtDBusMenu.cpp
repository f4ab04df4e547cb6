// The popup menu over com.canonical.dbusmenu; see QtDBusMenu.h.
#include "platform/linux/qt/QtDBusMenu.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QLatin1Char>
#include <utility>

namespace quillobe {

// One item's properties, (ia{sv}).
struct DBusMenuItemProperties {
  int32_t id = 0;
  QVariantMap properties;
};
// Properties that went from an item, (ias).
struct DBusMenuItemRemoved {
  int32_t id = 0;
  QStringList names;
};
// One event of EventGroup, (isvu).
struct DBusMenuEvent {
  int32_t id = 0;
  QString event;
  // Only id and event go on to Event(). The data and the time are still read, because the
  // structure has to be taken whole and in its wire order.
  QDBusVariant data;
  uint32_t time = 0;
};

}  // namespace quillobe

// The macro specialises a template of Qt's own, so it stands outside the namespace, after the
// structs are complete and before their first use in a QVariant.
Q_DECLARE_METATYPE(quillobe::DBusMenuItemProperties)
Q_DECLARE_METATYPE(quillobe::DBusMenuItemRemoved)
Q_DECLARE_METATYPE(quillobe::DBusMenuEvent)

namespace quillobe {

// Writes (ia{sv}av). A D-Bus signature cannot contain itself, so each child travels inside a
// variant, and marshalling that variant comes back to this operator for the next level down.
QDBusArgument& operator<<(QDBusArgument& out, const DBusMenuLayout& item) {
  out.beginStructure();
  out << item.id << item.properties;
  // The element type is named up front because an item without children writes no element, and the
  // array must still be marked as one of variants.
  out.beginArray(QMetaType::fromType<QDBusVariant>());
  for (const DBusMenuLayout& child : item.children) {
    out << QDBusVariant(QVariant::fromValue(child));
  }
  out.endArray();
  out.endStructure();
  return out;
}

// Only written: a host never sends a layout.
const QDBusArgument& operator>>(const QDBusArgument& in, DBusMenuLayout& item) {
  in.beginStructure();
  in >> item.id >> item.properties;
  in.beginArray();
  while (!in.atEnd()) {
    // A child arrives as a variant whose content is still marshalled; qdbus_cast reads it through
    // this same operator, one level deeper.
    QDBusVariant child;
    in >> child;
    item.children.push_back(qdbus_cast<DBusMenuLayout>(child.variant()));
  }
  in.endArray();
  in.endStructure();
  return in;
}

// The order of the fields is the wire format: it has to agree with operator>> below and with the
// (ia{sv}) that introspect() declares.
QDBusArgument& operator<<(QDBusArgument& out, const DBusMenuItemProperties& item) {
  out.beginStructure();
  out << item.id << item.properties;
  out.endStructure();
  return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, DBusMenuItemProperties& item) {
  in.beginStructure();
  in >> item.id >> item.properties;
  in.endStructure();
  return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const DBusMenuItemRemoved& item) {
  out.beginStructure();
  out << item.id << item.names;
  out.endStructure();
  return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, DBusMenuItemRemoved& item) {
  in.beginStructure();
  in >> item.id >> item.names;
  in.endStructure();
  return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const DBusMenuEvent& event) {
  out.beginStructure();
  out << event.id << event.event << event.data << event.time;
  out.endStructure();
  return out;
}

// Runs for each element when handleMessage casts the argument of EventGroup to a list; the order
// follows the signature isvu.
const QDBusArgument& operator>>(const QDBusArgument& in, DBusMenuEvent& event) {
  in.beginStructure();
  in >> event.id >> event.event >> event.data >> event.time;
  in.endStructure();
  return in;
}

namespace {

const QString kInterface = QStringLiteral("com.canonical.dbusmenu");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// dbusmenu marks a mnemonic with "_"; none of our captions has one.
QString MenuLabel(const std::string& caption) {
  // A caption "a_b" is sent as "a__b", which the host shows with one plain underscore.
  return QString::fromStdString(caption).replace(QLatin1Char('_'), QStringLiteral("__"));
}

// Builds the text by which Sync() detects a change, so whatever should make a host read the menu
// again has to appear in it. An enabled item "open" with index 0 and caption "Open" gives
// "open(0)+Open" and a closing NUL; a disabled one has "-" instead of "+". Braces hold the
// children, so moving an item to another level changes the text too. A hidden item is left out
// with all below it.
void DescribeInto(const ui::MenuItem& parent, QString& out) {
  for (const auto& item : parent.Children()) {
    if (!item->Visible()) continue;
    out += QString::fromStdString(item->Name()) + QLatin1Char('(') +
           QString::number(item->Index()) + QLatin1Char(')') +
           (item->Enabled() ? QLatin1Char('+') : QLatin1Char('-')) +
           QString::fromStdString(item->Caption()) + QLatin1Char('\0');
    if (!item->Children().empty()) {
      out += QLatin1Char('{');
      DescribeInto(*item, out);
      out += QLatin1Char('}');
    }
  }
}

// An argument as T, whether QtDBus gave it as T or still marshalled.
template <typename T>
T Arg(const QDBusMessage& message, int at) {
  const QVariantList args = message.arguments();
  // A missing argument becomes a default value. The calls in handleMessage's table have had their
  // signature checked before this; another member, such as Set without arguments, can still come
  // here.
  if (at >= args.size()) return T{};
  return qdbus_cast<T>(args.at(at));
}

QVariant MenuProperty(const QString& name) {
  // The type in the variant is part of the answer: Version is declared as "u" in introspect(), so
  // it has to be an unsigned 32-bit value.
  if (name == QLatin1String("Version")) return QVariant::fromValue(uint32_t{3});
  if (name == QLatin1String("TextDirection")) return QStringLiteral("ltr");
  if (name == QLatin1String("Status")) return QStringLiteral("normal");
  if (name == QLatin1String("IconThemePath")) return QStringList{};
  // An invalid QVariant stands for an unknown name; handleMessage turns it into an UnknownProperty
  // error.
  return {};
}

QDBusMessage NoSuchItem(const QDBusMessage& message, int32_t id) {
  return message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                  QStringLiteral("no menu item %1").arg(id));
}

}  // namespace

// Describes what is below the root, not the root itself, so a root without visible items gives an
// empty string.
QString DescribeMenu(const ui::MenuItem& root) {
  QString out;
  DescribeInto(root, out);
  return out;
}

// The first entry with the message's member name decides: nullopt if the signature is the same,
// otherwise an error reply ready to send. GetLayout called with "ii" is told that it "takes
// (iias), not (ii)".
std::optional<QDBusMessage> WrongArguments(const QDBusMessage& message,
                                           std::initializer_list<DBusCall> calls) {
  for (const DBusCall& call : calls) {
    if (message.member() != QLatin1String(call.member)) continue;
    if (message.signature() == QLatin1String(call.signature)) return std::nullopt;
    return message.createErrorReply(
        QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
        QStringLiteral("%1 takes (%2), not (%3)")
            .arg(message.member(), QLatin1String(call.signature), message.signature()));
  }
  // A member that is not in the list is no error here; the caller's dispatch decides about it.
  return std::nullopt;
}

// QtDBus can marshal a custom type only once it is registered, and a list of such a type needs a
// registration of its own. The constructor therefore does this first.
void RegisterDBusMenuTypes() {
  qDBusRegisterMetaType<DBusMenuLayout>();
  qDBusRegisterMetaType<DBusMenuItemProperties>();
  qDBusRegisterMetaType<QList<DBusMenuItemProperties>>();
  qDBusRegisterMetaType<DBusMenuItemRemoved>();
  qDBusRegisterMetaType<QList<DBusMenuItemRemoved>>();
  qDBusRegisterMetaType<DBusMenuEvent>();
  qDBusRegisterMetaType<QList<DBusMenuEvent>>();
  qDBusRegisterMetaType<QList<int32_t>>();
}

DBusMenuExporter::DBusMenuExporter(Calls calls) : calls_(std::move(calls)) {
  RegisterDBusMenuTypes();
  // A single shot of zero length: choices are handed on from the event loop, after the handler of
  // the host's call has returned, so a slow choice does not hold up the reply.
  handOn_.setSingleShot(true);
  handOn_.setInterval(0);
  QObject::connect(&handOn_, &QTimer::timeout, &handOn_, [this] {
    // A choice may remove these nodes, this menu, or make another choice.
    std::vector<ui::MenuChoice> chosen;
    // The swap empties the member before the first callback. A choice that arrives during a
    // callback goes to the next round and cannot disturb this loop, and none is handed on twice.
    chosen.swap(chosen_);
    for (const ui::MenuChoice& choice : chosen) {
      if (calls_.chosen) calls_.chosen(choice);
    }
  });
  // Makes the root node, so that Find(0) succeeds from the start even when there is no model yet.
  Sync();
}

// Compares the model with the text of the last build and makes the nodes anew only if they differ;
// the result tells whether it did. All ids but 0 change with a rebuild, so pointers from Find()
// and ids taken before this call may no longer hold after it.
bool DBusMenuExporter::Sync() {
  const ui::MenuItem* root = calls_.model ? calls_.model() : nullptr;
  // No model and a model without visible items give the same empty text, so going from one to the
  // other is no change.
  QString from = root != nullptr ? DescribeMenu(*root) : QString();
  if (!nodes_.empty() && from == madeFrom_) return false;
  // Made anew: an id a host still holds from the old menu then names
  // nothing instead of the item that took its place.
  nodes_.clear();
  // The root is always element 0 with id 0, the one id that outlives a rebuild; Find() relies on
  // its place.
  nodes_.push_back(Node{0, Node::Kind::Submenu, {}, true, {}, {}});
  if (root != nullptr) Append(*root, 0);
  madeFrom_ = std::move(from);
  // Goes up once for each rebuild, so a host can tell which layout it holds.
  ++revision_;
  if (bus_) {
    QDBusMessage signal =
        QDBusMessage::createSignal(path_, kInterface, QStringLiteral("LayoutUpdated"));
    // Parent 0 announces the whole tree as changed, which is right because every other id is new.
    signal << revision_ << int32_t{0};
    bus_->send(signal);
  }
  return true;
}

// Adds the visible children of a model item below nodes_[at], depth first. The parent is passed as
// an index, not a reference, because push_back may move the vector's elements.
void DBusMenuExporter::Append(const ui::MenuItem& parent, size_t at) {
  for (const auto& item : parent.Children()) {
    if (!item->Visible()) continue;
    Node node;
    // Ids are given in step with push_back and without gaps, since hidden items were skipped
    // before; nextId_ is never set back here. Find() computes positions from this.
    node.id = nextId_++;
    node.enabled = item->Enabled();
    if (item->IsSeparator()) {
      node.kind = Node::Kind::Separator;
    } else {
      node.label = MenuLabel(item->Caption());
      if (item->Children().empty()) {
        // Only an item without children carries a choice; for separators and submenus it stays
        // empty, and Event() then does nothing.
        node.choice = ui::MenuChoice{item->Name(), item->Index()};
      } else {
        // Decided by all children, hidden ones too: an item whose children are all hidden is still
        // a submenu, only an empty one.
        node.kind = Node::Kind::Submenu;
      }
    }
    const size_t index = nodes_.size();
    nodes_.push_back(std::move(node));
    nodes_[at].children.push_back(index);
    if (nodes_[index].kind == Node::Kind::Submenu) Append(*item, index);
  }
}

const DBusMenuExporter::Node* DBusMenuExporter::Find(int32_t id) const {
  // Ids grow in the order the nodes were made.
  if (nodes_.empty() || id < 0) return nullptr;
  // The root is outside the run of numbers that the other nodes have, so it is answered before the
  // arithmetic.
  if (id == 0) return &nodes_.front();
  // With the nodes 0, 6, 7, 8 and nextId_ at 9, first is 6 and id 7 is at 7 - 6 + 1 = 2. Id 5 of
  // an earlier menu and id 9 find nothing. With the root alone first equals nextId_, so no other
  // id passes.
  const int32_t first = nodes_.size() > 1 ? nodes_[1].id : nextId_;
  if (id < first || id >= nextId_) return nullptr;
  return &nodes_[static_cast<size_t>(id - first) + 1];
}

QVariantMap DBusMenuExporter::PropertiesOf(const Node& node, const QStringList& names) const {
  QVariantMap all;
  switch (node.kind) {
    case Node::Kind::Separator:
      all.insert(QStringLiteral("type"), QStringLiteral("separator"));
      break;
    case Node::Kind::Submenu:
      all.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
      [[fallthrough]];
    case Node::Kind::Item:
      // The root has no caption of its own, so it sends no label.
      if (node.id != 0) all.insert(QStringLiteral("label"), node.label);
      break;
  }
  all.insert(QStringLiteral("enabled"), node.enabled);
  all.insert(QStringLiteral("visible"), true);
  // An empty list of names asks for every property; otherwise names the node does not have are
  // left out without an error.
  if (names.isEmpty()) return all;
  QVariantMap asked;
  for (const QString& name : names) {
    const auto it = all.constFind(name);
    if (it != all.constEnd()) asked.insert(name, it.value());
  }
  return asked;
}

// Depth 0 gives the node alone, 1 adds its direct children, and a negative depth takes the whole
// subtree. A submenu cut off by the depth still says children-display, so the host knows there is
// more to ask for.
DBusMenuLayout DBusMenuExporter::LayoutOf(const Node& node, int32_t depth,
                                          const QStringList& names) const {
  DBusMenuLayout layout{node.id, PropertiesOf(node, names), {}};
  if (depth == 0) return layout;
  for (const size_t child : node.children) {
    layout.children.push_back(LayoutOf(nodes_[child], depth < 0 ? -1 : depth - 1, names));
  }
  return layout;
}

std::optional<DBusMenuLayout> DBusMenuExporter::Layout(int32_t parent, int32_t depth,
                                                       const QStringList& names) const {
  const Node* node = Find(parent);
  if (node == nullptr) return std::nullopt;
  return LayoutOf(*node, depth, names);
}

std::optional<QVariantMap> DBusMenuExporter::Properties(int32_t id,
                                                        const QStringList& names) const {
  const Node* node = Find(id);
  if (node == nullptr) return std::nullopt;
  return PropertiesOf(*node, names);
}

// False means only that the id is unknown. Other events, disabled items and items without a choice
// are accepted and have no effect.
bool DBusMenuExporter::Event(int32_t id, const QString& event) {
  const Node* node = Find(id);
  if (node == nullptr) return false;
  if (event != QLatin1String("clicked") || !node->choice || !node->enabled) return true;
  // The choice is copied, as a Sync() before the timer fires may clear the node. Several clicks of
  // one EventGroup queue up and are handed on in order.
  chosen_.push_back(*node->choice);
  handOn_.start();
  return true;
}

void DBusMenuExporter::Publish(const QDBusConnection& bus, const QString& path) {
  // From here on Sync() also sends LayoutUpdated, from this path; before that it rebuilds
  // silently.
  bus_ = bus;
  path_ = path;
}

QString DBusMenuExporter::introspect(const QString& /*path*/) const {
  // Plain text that no compiler checks: names and signatures here have to be kept equal to the
  // table and branches of handleMessage and to MenuProperty.
  return QStringLiteral(R"xml(<interface name="com.canonical.dbusmenu">
  <property name="Version" type="u" access="read"/>
  <property name="TextDirection" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconThemePath" type="as" access="read"/>
  <method name="GetLayout">
    <arg type="i" name="parentId" direction="in"/>
    <arg type="i" name="recursionDepth" direction="in"/>
    <arg type="as" name="propertyNames" direction="in"/>
    <arg type="u" name="revision" direction="out"/>
    <arg type="(ia{sv}av)" name="layout" direction="out"/>
  </method>
  <method name="GetGroupProperties">
    <arg type="ai" name="ids" direction="in"/>
    <arg type="as" name="propertyNames" direction="in"/>
    <arg type="a(ia{sv})" name="properties" direction="out"/>
  </method>
  <method name="GetProperty">
    <arg type="i" name="id" direction="in"/>
    <arg type="s" name="name" direction="in"/>
    <arg type="v" name="value" direction="out"/>
  </method>
  <method name="Event">
    <arg type="i" name="id" direction="in"/>
    <arg type="s" name="eventId" direction="in"/>
    <arg type="v" name="data" direction="in"/>
    <arg type="u" name="timestamp" direction="in"/>
  </method>
  <method name="EventGroup">
    <arg type="a(isvu)" name="events" direction="in"/>
    <arg type="ai" name="idErrors" direction="out"/>
  </method>
  <method name="AboutToShow">
    <arg type="i" name="id" direction="in"/>
    <arg type="b" name="needUpdate" direction="out"/>
  </method>
  <method name="AboutToShowGroup">
    <arg type="ai" name="ids" direction="in"/>
    <arg type="ai" name="updatesNeeded" direction="out"/>
    <arg type="ai" name="idErrors" direction="out"/>
  </method>
  <signal name="ItemsPropertiesUpdated">
    <arg type="a(ia{sv})" name="updatedProps" direction="out"/>
    <arg type="a(ias)" name="removedProps" direction="out"/>
  </signal>
  <signal name="LayoutUpdated">
    <arg type="u" name="revision" direction="out"/>
    <arg type="i" name="parent" direction="out"/>
  </signal>
  <signal name="ItemActivationRequested">
    <arg type="i" name="id" direction="out"/>
    <arg type="u" name="timestamp" direction="out"/>
  </signal>
</interface>
)xml");
}

bool DBusMenuExporter::handleMessage(const QDBusMessage& message,
                                     const QDBusConnection& connection) {
  const QString& member = message.member();
  const QString& interface = message.interface();
  // Qt answers Introspect from introspect(); other interfaces are not ours.
  if (!interface.isEmpty() && interface != kInterface && interface != kProperties) {
    return false;
  }
  // A call with other arguments is answered so, and never read as zeros.
  if (const auto wrong = WrongArguments(message, {{"Get", "ss"},
                                                  {"GetAll", "s"},
                                                  {"GetLayout", "iias"},
                                                  {"GetGroupProperties", "aias"},
                                                  {"GetProperty", "is"},
                                                  {"Event", "isvu"},
                                                  {"EventGroup", "a(isvu)"},
                                                  {"AboutToShow", "i"},
                                                  {"AboutToShowGroup", "ai"}})) {
    connection.send(*wrong);
    // True says that the call has been answered; with false Qt would send an error reply of its
    // own.
    return true;
  }
  QDBusMessage reply;
  if (interface == kProperties) {
    // Get and Set for another interface are an error, while GetAll goes on and answers with an
    // empty map.
    if (Arg<QString>(message, 0) != kInterface && member != QLatin1String("GetAll")) {
      reply = message.createErrorReply(
          QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"), Arg<QString>(message, 0));
    } else if (member == QLatin1String("Get")) {
      const QVariant value = MenuProperty(Arg<QString>(message, 1));
      reply = value.isValid() ? message.createReply(QVariant::fromValue(QDBusVariant(value)))
                              : message.createErrorReply(
                                    QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"),
                                    Arg<QString>(message, 1));
    } else if (member == QLatin1String("GetAll")) {
      QVariantMap all;
      if (Arg<QString>(message, 0) == kInterface) {
        for (const char* name : {"Version", "TextDirection", "Status", "IconThemePath"}) {
          all.insert(QLatin1String(name), MenuProperty(QLatin1String(name)));
        }
      }
      reply = message.createReply(QVariant::fromValue(all));
    } else {
      // What remains for the menu's own interface, such as Set, ends here.
      reply =
          message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.PropertyReadOnly"),
                                   QStringLiteral("the menu's properties are read only"));
    }
  } else if (member == QLatin1String("GetLayout")) {
    const int32_t parent = Arg<int32_t>(message, 0);
    // What the host reads is what the model holds now.
    Sync();
    const auto layout = Layout(parent, Arg<int32_t>(message, 1), Arg<QStringList>(message, 2));
    // Read after Sync(), so the revision belongs to the layout sent with it. If the menu has just
    // changed, a parent other than 0 is an old id and gets the error.
    reply =
        layout ? message.createReply({QVariant::fromValue(revision_), QVariant::fromValue(*layout)})
               : NoSuchItem(message, parent);
  } else if (member == QLatin1String("GetGroupProperties")) {
    const QStringList names = Arg<QStringList>(message, 1);
    QList<DBusMenuItemProperties> out;
    // Unknown ids are left out, so the answer may be shorter than the question. There is no Sync()
    // here: a rebuild would void the very ids being asked about.
    for (const int32_t id : Arg<QList<int32_t>>(message, 0)) {
      if (const auto properties = Properties(id, names)) out.push_back({id, *properties});
    }
    reply = message.createReply(QVariant::fromValue(out));
  } else if (member == QLatin1String("GetProperty")) {
    const int32_t id = Arg<int32_t>(message, 0);
    const QString name = Arg<QString>(message, 1);
    const auto properties = Properties(id, {name});
    if (!properties) {
      reply = NoSuchItem(message, id);
    } else if (!properties->contains(name)) {
      reply = message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                       QStringLiteral("no property %1").arg(name));
    } else {
      reply = message.createReply(QVariant::fromValue(QDBusVariant(properties->value(name))));
    }
  } else if (member == QLatin1String("Event")) {
    const int32_t id = Arg<int32_t>(message, 0);
    reply = Event(id, Arg<QString>(message, 1)) ? message.createReply() : NoSuchItem(message, id);
  } else if (member == QLatin1String("EventGroup")) {
    QList<int32_t> errors;
    // An unknown id is noted and the remaining events are still handled.
    for (const DBusMenuEvent& event : Arg<QList<DBusMenuEvent>>(message, 0)) {
      if (!Event(event.id, event.event)) errors.push_back(event.id);
    }
    reply = message.createReply(QVariant::fromValue(errors));
  } else if (member == QLatin1String("AboutToShow")) {
    // Sync() covers the whole menu, so one answer serves for whichever id is about to open.
    const bool changed = Sync();
    reply = message.createReply(QVariant::fromValue(changed));
  } else if (member == QLatin1String("AboutToShowGroup")) {
    const QList<int32_t> ids = Arg<QList<int32_t>>(message, 0);
    // Comes before the ids are looked up: after a rebuild the old ids land in errors, and of those
    // the host held only 0 is still found and reported as updated.
    const bool changed = Sync();
    QList<int32_t> updates;
    QList<int32_t> errors;
    for (const int32_t id : ids) {
      if (Find(id) == nullptr) {
        errors.push_back(id);
      } else if (changed) {
        updates.push_back(id);
      }
    }
    reply = message.createReply({QVariant::fromValue(updates), QVariant::fromValue(errors)});
  } else {
    return false;
  }
  connection.send(reply);
  return true;
}

}  // namespace quillobe
