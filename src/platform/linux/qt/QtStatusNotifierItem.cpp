// The program's StatusNotifierItem; see QtStatusNotifierItem.h.
#include "platform/linux/qt/QtStatusNotifierItem.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QtEndian>
#include <utility>

#include "base/ProgramNames.h"
#include "platform/linux/LinuxShell.h"

namespace quillobe {

// An icon as hosts read it, (iiay): ARGB32 in network byte order.
struct SniIcon {
  int32_t width = 0;
  int32_t height = 0;
  // Four bytes a pixel, row after row without padding: a 16 by 16 icon takes 1024 bytes.
  QByteArray argb;
};
// The tip, (sa(iiay)ss).
struct SniToolTip {
  // Property fills in the title alone and leaves the other members empty.
  QString iconName;
  QList<SniIcon> icons;
  QString title;
  QString text;
};

}  // namespace quillobe

// Lets the structs travel in a QVariant. The macro has to stand outside any namespace and before
// the first fromValue of the type, which is why quillobe is closed and opened again around it.
Q_DECLARE_METATYPE(quillobe::SniIcon)
Q_DECLARE_METATYPE(quillobe::SniToolTip)

namespace quillobe {

// Serves as the watcher's bus name and as its interface name, both through WatcherName.
const char* const kStatusNotifierWatcher = "org.kde.StatusNotifierWatcher";

// The order of the fields makes the signature (iiay), so it must stay the same here and in the
// reader below.
QDBusArgument& operator<<(QDBusArgument& out, const SniIcon& icon) {
  out.beginStructure();
  out << icon.width << icon.height << icon.argb;
  out.endStructure();
  return out;
}

// Nothing in this file reads an icon back, but qDBusRegisterMetaType needs both operators.
const QDBusArgument& operator>>(const QDBusArgument& in, SniIcon& icon) {
  in.beginStructure();
  in >> icon.width >> icon.height >> icon.argb;
  in.endStructure();
  return in;
}

// The list is written through the icon operator above, which gives the inner a(iiay).
QDBusArgument& operator<<(QDBusArgument& out, const SniToolTip& tip) {
  out.beginStructure();
  out << tip.iconName << tip.icons << tip.title << tip.text;
  out.endStructure();
  return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, SniToolTip& tip) {
  in.beginStructure();
  in >> tip.iconName >> tip.icons >> tip.title >> tip.text;
  in.endStructure();
  return in;
}

namespace {

const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kItemPath = QStringLiteral("/StatusNotifierItem");
// The menu is registered under this path and the Menu property names it, so both must use this
// constant.
const QString kMenuPath = QStringLiteral("/MenuBar");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");

// Converting first makes each pixel one 32-bit number, 0xAARRGGBB in the machine's own order.
// qToBigEndian then fixes the byte order: 0xFF102030 goes out as FF 10 20 30 on any machine. Rows
// are fetched one by one and written without gaps.
SniIcon ToSniIcon(const QImage& image) {
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  SniIcon icon{argb.width(), argb.height(), {}};
  // The cast comes before the multiplication, so the size is not worked out in int.
  icon.argb.resize(static_cast<qsizetype>(argb.width()) * argb.height() * 4);
  auto* out = reinterpret_cast<uint32_t*>(icon.argb.data());
  for (int y = 0; y < argb.height(); ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(argb.constScanLine(y));
    for (int x = 0; x < argb.width(); ++x) *out++ = qToBigEndian(row[x]);
  }
  return icon;
}

QString WatcherName() { return QString::fromLatin1(kStatusNotifierWatcher); }

// A host's x, y: none when both are 0, which hosts send when they know no
// place.
std::optional<QPoint> Place(const QDBusMessage& message) {
  const QVariantList args = message.arguments();
  if (args.size() < 2) return std::nullopt;
  const QPoint at(args.at(0).toInt(), args.at(1).toInt());
  // Only both zeros count as no place: 0, 5 is kept as a point on the left edge.
  if (at.isNull()) return std::nullopt;
  return at;
}

}  // namespace

// Gets the icons, timers and the watch on the watcher's name ready; the item itself goes on the
// bus in Publish. The menu is built from calls_.menu, not from the moved-from parameter, so calls_
// must be declared before menu_ in the class.
StatusNotifierItem::StatusNotifierItem(QDBusConnection bus, Calls calls)
    : bus_(std::move(bus)),
      calls_(std::move(calls)),
      service_(QStringLiteral("org.kde.StatusNotifierItem-%1-1")
                   .arg(QCoreApplication::applicationPid())),
      menu_(std::make_unique<DBusMenuExporter>(calls_.menu)) {
  // Qt must know these types before a property reply carries one of them.
  qDBusRegisterMetaType<SniIcon>();
  qDBusRegisterMetaType<QList<SniIcon>>();
  qDBusRegisterMetaType<SniToolTip>();
  const QImage source(QStringLiteral(":/quillobe/quillobe.png"));
  if (!source.isNull()) {
    for (const int size : {16, 22, 24, 32, 48}) {
      // Only shrinks: a source 32 pixels wide gives 16, 22 and 24, and then itself as the last
      // entry.
      if (size < source.width()) {
        icons_.push_back(source.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
      }
    }
    icons_.push_back(source);
  }
  // A host that finds the theme's icon draws it sharp at its own size;
  // the theme path names the package's icons where the host's data folders
  // do not hold them.
  const QString program = QCoreApplication::applicationFilePath();
  const std::string themeIcon = EntryIcon(program.toStdString());
  // With the fallback icon both theme strings stay empty, and hosts are left with the pixmaps.
  if (themeIcon != kFallbackIcon) {
    iconName_ = QString::fromStdString(themeIcon);
    // A program in /opt/app/bin gives /opt/app/share/icons.
    iconThemePath_ =
        QDir::cleanPath(QFileInfo(program).absolutePath() + QStringLiteral("/../share/icons"));
  }
  // An interval of 0 fires once control is back in the event loop, after handleMessage has sent
  // its reply.
  handOn_.setSingleShot(true);
  handOn_.setInterval(0);
  QObject::connect(&handOn_, &QTimer::timeout, &handOn_, [this] {
    std::vector<std::pair<QSystemTrayIcon::ActivationReason, std::optional<QPoint>>> clicks;
    // Emptied before the calls, because a menu or dialog opened by one may run the event loop and
    // let new clicks into clicks_, which would upset a loop over it.
    clicks.swap(clicks_);
    for (const auto& [reason, at] : clicks) {
      // Asked again for each click, as an earlier one may have led to Withdraw.
      if (published_ && calls_.activated) calls_.activated(reason, at);
    }
  });
  // A bus signal is connected here to a slot given by name, and QTimer's start() is such a slot.
  // Several host signals in a row also restart the one timer and so end in a single question.
  hostChanged_.setSingleShot(true);
  hostChanged_.setInterval(0);
  QObject::connect(&hostChanged_, &QTimer::timeout, &hostChanged_, [this] {
    if (published_) AskWhetherHosted();
  });
  watcher_.setConnection(bus_);
  watcher_.setWatchMode(QDBusServiceWatcher::WatchForOwnerChange);
  watcher_.addWatchedService(WatcherName());
  // A panel started, ended or started again.
  QObject::connect(&watcher_, &QDBusServiceWatcher::serviceOwnerChanged, &watcher_,
                   [this](const QString&, const QString&, const QString& owner) {
                     if (!published_) return;
                     // An empty new owner means the watcher has left the bus. Any other owner is a
                     // new watcher that knows nothing of this item, so it has to be told again.
                     if (owner.isEmpty()) {
                       SetShown(false);
                     } else {
                       Register();
                     }
                   });
}

// Takes the two objects off the bus while the members they use still exist.
StatusNotifierItem::~StatusNotifierItem() { Withdraw(); }

// True means the item is on the bus, not that an icon can be seen; that is reported later through
// calls_.shown. A second call changes nothing. When the item's path cannot be registered, the
// menu's is given back, so a failed call leaves neither behind.
bool StatusNotifierItem::Publish() {
  if (published_) return true;
  if (!bus_.isConnected()) return false;
  // The menu first: a host reads the item's Menu as soon as it registers.
  if (!bus_.registerVirtualObject(kMenuPath, menu_.get())) return false;
  if (!bus_.registerVirtualObject(kItemPath, this)) {
    bus_.unregisterObject(kMenuPath);
    return false;
  }
  menu_->Publish(bus_, kMenuPath);
  // The name carries our process id; should another hold it all the same,
  // the watcher is given our unique name.
  if (!bus_.registerService(service_)) service_ = bus_.baseService();
  // Connected before Register, so that a host coming or going while its reply is on the way is
  // noticed.
  for (const char* signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"}) {
    bus_.connect(WatcherName(), kWatcherPath, WatcherName(), QLatin1String(signal), &hostChanged_,
                 SLOT(start()));
  }
  // Must be true before replies arrive, since their handlers give up while it is false.
  published_ = true;
  Register();
  return true;
}

void StatusNotifierItem::Withdraw() {
  if (!published_) return;
  // Cleared first, so that replies still on the way and clicks still queued come to nothing.
  published_ = false;
  for (const char* signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"}) {
    bus_.disconnect(WatcherName(), kWatcherPath, WatcherName(), QLatin1String(signal),
                    &hostChanged_, SLOT(start()));
  }
  bus_.unregisterObject(kItemPath);
  bus_.unregisterObject(kMenuPath);
  // Watchers drop an item whose name goes.
  bus_.unregisterService(service_);
  // Set directly and not through SetShown: whoever withdraws the item is not called back, and a
  // later Publish reports a shown icon afresh.
  shown_ = false;
}

// Asks without waiting, so a slow watcher does not hold up the windows. Success only means the
// watcher knows the item, so the question whether a host draws it follows.
void StatusNotifierItem::Register() {
  QDBusMessage call = QDBusMessage::createMethodCall(WatcherName(), kWatcherPath, WatcherName(),
                                                     QStringLiteral("RegisterStatusNotifierItem"));
  // Only the bus name is sent; hosts look for the object under the customary path, kItemPath.
  call << service_;
  // The pending call is a child of watcher_, which is also the connection's context, so a late
  // reply cannot reach an item already destroyed.
  auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(call), &watcher_);
  QObject::connect(pending, &QDBusPendingCallWatcher::finished, &watcher_,
                   [this](QDBusPendingCallWatcher* done) {
                     // The object is still emitting its signal here and must not be deleted at
                     // once.
                     done->deleteLater();
                     if (!published_) return;
                     if (done->isError()) {
                       // No watcher (yet): one that appears is told then.
                       SetShown(false);
                       return;
                     }
                     AskWhetherHosted();
                   });
}

// A watcher can run with no panel attached, and then registering succeeds though no icon appears.
// Its property tells the two cases apart.
void StatusNotifierItem::AskWhetherHosted() {
  QDBusMessage get = QDBusMessage::createMethodCall(
      WatcherName(), kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
      QStringLiteral("Get"));
  get << WatcherName() << QStringLiteral("IsStatusNotifierHostRegistered");
  auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(get), &watcher_);
  QObject::connect(pending, &QDBusPendingCallWatcher::finished, &watcher_,
                   [this](QDBusPendingCallWatcher* done) {
                     done->deleteLater();
                     if (!published_) return;
                     const QDBusPendingReply<QDBusVariant> reply = *done;
                     // An error counts as no host, and the value is read only when there is none.
                     SetShown(!reply.isError() && reply.value().variant().toBool());
                   });
}

// Passes on changes only, so repeated answers from the watcher do not call the program again.
void StatusNotifierItem::SetShown(bool shown) {
  if (shown == shown_) return;
  shown_ = shown;
  if (calls_.shown) calls_.shown(shown);
}

void StatusNotifierItem::SetToolTip(const QString& tip) {
  if (tip == tip_) return;
  tip_ = tip;
  Emit("NewToolTip");
}

// The signal carries no value: it tells hosts to read the property again. Before Publish nothing
// is sent, and a host that comes later reads the current values anyway.
void StatusNotifierItem::Emit(const char* signal) {
  if (!published_) return;
  bus_.send(QDBusMessage::createSignal(kItemPath, kItemInterface, QLatin1String(signal)));
}

// The one source of values for Get and GetAll. Each value's type must match the signature
// introspect gives, which is why WindowId is an explicit int32_t for "i". An unknown name gives an
// invalid QVariant, which Get turns into an error.
QVariant StatusNotifierItem::Property(const QString& name) const {
  if (name == QLatin1String("Category")) return QStringLiteral("ApplicationStatus");
  if (name == QLatin1String("Id")) return QStringLiteral("quillobe");
  if (name == QLatin1String("Title"))
    return QString::fromUtf8(kDisplayName.data(), static_cast<qsizetype>(kDisplayName.size()));
  if (name == QLatin1String("Status")) return QStringLiteral("Active");
  if (name == QLatin1String("WindowId")) return QVariant::fromValue(int32_t{0});
  if (name == QLatin1String("IconName")) return iconName_;
  if (name == QLatin1String("IconThemePath")) return iconThemePath_;
  // Empty strings, not an invalid value, so that Get still succeeds for these names.
  if (name == QLatin1String("OverlayIconName") || name == QLatin1String("AttentionIconName") ||
      name == QLatin1String("AttentionMovieName")) {
    return QString();
  }
  if (name == QLatin1String("IconPixmap")) {
    QList<SniIcon> icons;
    for (const QImage& image : icons_) icons.push_back(ToSniIcon(image));
    return QVariant::fromValue(icons);
  }
  if (name == QLatin1String("OverlayIconPixmap") || name == QLatin1String("AttentionIconPixmap")) {
    // The list is empty but typed, and so still goes out as a(iiay).
    return QVariant::fromValue(QList<SniIcon>{});
  }
  if (name == QLatin1String("ToolTip")) return QVariant::fromValue(SniToolTip{{}, {}, tip_, {}});
  // A left click sends Activate, which opens the program's menu where the
  // host says; the host's own menu comes with the right button. A Wayland
  // client has no place to open a popup at without a window of its own, so
  // there the host opens its menu for the left button too.
  if (name == QLatin1String("ItemIsMenu")) {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
  }
  // Wrapped as an object path, since a plain string would go out as "s" and not as the promised
  // "o".
  if (name == QLatin1String("Menu")) return QVariant::fromValue(QDBusObjectPath(kMenuPath));
  return {};
}

// A property added here also needs a value in Property and its name in the GetAll list of
// handleMessage; the three are kept in step by hand.
QString StatusNotifierItem::introspect(const QString& /*path*/) const {
  return QStringLiteral(R"xml(<interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconThemePath" type="s" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="OverlayIconName" type="s" access="read"/>
  <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionIconName" type="s" access="read"/>
  <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionMovieName" type="s" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  <signal name="NewTitle"/>
  <signal name="NewIcon"/>
  <signal name="NewAttentionIcon"/>
  <signal name="NewOverlayIcon"/>
  <signal name="NewToolTip"/>
  <signal name="NewStatus"><arg name="status" type="s"/></signal>
</interface>
)xml");
}

// Returning true means an answer has been sent; false leaves the message to Qt. Property reads are
// answered from Property, and clicks are only queued here.
bool StatusNotifierItem::handleMessage(const QDBusMessage& message,
                                       const QDBusConnection& connection) {
  const QString& member = message.member();
  // D-Bus lets a caller leave the interface out; such a call is matched by its member name further
  // down.
  const QString& interface = message.interface();
  const QVariantList args = message.arguments();
  // For Get and GetAll the first argument is the interface whose properties are wanted.
  const QString asked = args.isEmpty() ? QString() : args.at(0).toString();
  const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
  // Qt answers Introspect from introspect(); other interfaces are not ours.
  if (!interface.isEmpty() && interface != kItemInterface && interface != properties) {
    return false;
  }
  if (const auto wrong = WrongArguments(message, {{"Get", "ss"},
                                                  {"GetAll", "s"},
                                                  {"ContextMenu", "ii"},
                                                  {"Activate", "ii"},
                                                  {"SecondaryActivate", "ii"},
                                                  {"Scroll", "is"}})) {
    // This answer ends the call, before any argument is used for a click or a property.
    connection.send(*wrong);
    return true;
  }
  QDBusMessage reply;
  if (interface == properties) {
    if (member == QLatin1String("GetAll")) {
      QVariantMap all;
      // Asking for another interface's properties gives an empty map, not an error.
      if (asked == kItemInterface) {
        for (const char* name :
             {"Category", "Id", "Title", "Status", "WindowId", "IconThemePath", "IconName",
              "IconPixmap", "OverlayIconName", "OverlayIconPixmap", "AttentionIconName",
              "AttentionIconPixmap", "AttentionMovieName", "ToolTip", "ItemIsMenu", "Menu"}) {
          all.insert(QLatin1String(name), Property(QLatin1String(name)));
        }
      }
      reply = message.createReply(QVariant::fromValue(all));
    } else if (member == QLatin1String("Get") && asked == kItemInterface && args.size() >= 2) {
      const QVariant value = Property(args.at(1).toString());
      // Get answers with a variant, so the value is wrapped in QDBusVariant; without it the bare
      // type would go out.
      reply = value.isValid() ? message.createReply(QVariant::fromValue(QDBusVariant(value)))
                              : message.createErrorReply(
                                    QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"),
                                    args.at(1).toString());
    } else {
      // Also reached by Get for another interface and by any other member of the properties
      // interface, such as Set.
      reply = message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                       QStringLiteral("no such property"));
    }
  } else if (member == QLatin1String("ContextMenu") || member == QLatin1String("Activate") ||
             member == QLatin1String("SecondaryActivate")) {
    const QSystemTrayIcon::ActivationReason reason =
        member == QLatin1String("ContextMenu") ? QSystemTrayIcon::Context
        : member == QLatin1String("Activate")  ? QSystemTrayIcon::Trigger
                                               : QSystemTrayIcon::MiddleClick;
    // Handed on later: the host's call is answered before a menu or a
    // dialog waits.
    clicks_.emplace_back(reason, Place(message));
    // Two clicks before the timer fires restart it, but both stay in clicks_ and are handed on in
    // order. Activate with 120, 8 queues Trigger with that point, with 0, 0 Trigger without a
    // place.
    handOn_.start();
    reply = message.createReply();
  } else if (member == QLatin1String("Scroll")) {
    reply = message.createReply();  // a wheel on the icon does nothing
  } else {
    return false;
  }
  // Each branch that gets here has built its reply; unknown members have left above.
  connection.send(reply);
  return true;
}

}  // namespace quillobe
