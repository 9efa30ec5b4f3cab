/*
 * Asks the avahi daemon over D-Bus which IPP and IPPS services are announced and turns them into
 * device URIs. AnnouncedPrinters opens a private bus connection, starts one Browser per service
 * type and runs a local event loop. In that loop the daemon's signals reach the browsers' slots,
 * which fill their maps, until both report done or the time is up. The two maps are then merged by
 * name.
 */
#include "CupsAnnounced.h"

#include <QAtomicInt>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <map>

namespace {

const QString kAvahi = QStringLiteral("org.freedesktop.Avahi");
const QString kServer = QStringLiteral("org.freedesktop.Avahi.Server");
const QString kBrowser = QStringLiteral("org.freedesktop.Avahi.ServiceBrowser");
constexpr int kAnyInterface = -1; // AVAHI_IF_UNSPEC
constexpr int kAnyProtocol = -1;  // AVAHI_PROTO_UNSPEC

// The services of one type, as one browser of the daemon's tells them.
class Browser : public QObject {
    Q_OBJECT
public:
    Browser(QDBusConnection bus, const QString& type) : bus_(std::move(bus)), type_(type) {}

    // Asks the daemon to look; false when it cannot be asked.
    bool start()
    {
        // Prepared, then started once its signals are heard (avahi 0.8): none is missed.
        QDBusMessage prepare = QDBusMessage::createMethodCall(kAvahi, QStringLiteral("/"), kServer,
                                                              QStringLiteral("ServiceBrowserPrepare"));
        prepare << kAnyInterface << kAnyProtocol << type_ << QString() << 0u;
        QDBusReply<QDBusObjectPath> made = bus_.call(prepare, QDBus::Block, kCallMilliseconds);
        if (!made.isValid())
            return false;
        // Kept before Start is called, so the destructor frees the daemon's browser even when
        // starting it fails.
        path_ = made.value().path();
        for (const char* signal : {"ItemNew", "ItemRemove"})
            bus_.connect(kAvahi, path_, kBrowser, QLatin1String(signal), this,
                         signal == std::string("ItemNew") ? SLOT(itemNew(int, int, QString, QString, QString, uint))
                                                          : SLOT(itemRemove(int, int, QString, QString, QString, uint)));
        // Failure shares the slot with AllForNow: a browser that has failed has no more to tell,
        // and waiting for it would only use up the whole look.
        for (const char* signal : {"AllForNow", "Failure"})
            bus_.connect(kAvahi, path_, kBrowser, QLatin1String(signal), this, SLOT(allForNow()));
        const QDBusMessage started = bus_.call(
            QDBusMessage::createMethodCall(kAvahi, path_, kBrowser, QStringLiteral("Start")), QDBus::Block,
            kCallMilliseconds);
        return started.type() == QDBusMessage::ReplyMessage;
    }

    ~Browser() override
    {
        // The path is empty when the prepare call failed, and then there is nothing to free.
        // NoBlock keeps the destructor from waiting for a reply.
        if (!path_.isEmpty())
            bus_.call(QDBusMessage::createMethodCall(kAvahi, path_, kBrowser, QStringLiteral("Free")),
                      QDBus::NoBlock);
    }

    bool done() const { return done_; }
    // Names and domains of the services it has heard of, still announced.
    const std::map<QString, QString>& found() const { return found_; }

signals:
    void finished();

private slots:
    void itemNew(int, int, const QString& name, const QString&, const QString& domain, uint)
    {
        // Keyed by name alone, so a service announced on several interfaces or protocols stays one
        // entry, with the domain heard last.
        found_[name] = domain;
    }
    void itemRemove(int, int, const QString& name, const QString&, const QString&, uint) { found_.erase(name); }
    void allForNow()
    {
        done_ = true;
        emit finished();
    }

private:
    static constexpr int kCallMilliseconds = 1000;
    QDBusConnection bus_;
    QString type_;
    QString path_;
    std::map<QString, QString> found_;
    bool done_ = false;
};

// Spaces, slashes and non-ASCII bytes would break the URI's host part: "Room 2/A" becomes
// "Room%202%2FA".
std::string percentEncoded(const QString& text)
{
    return QUrl::toPercentEncoding(text, "-_~").toStdString();
}

} // namespace

std::vector<Announcement> AnnouncedPrinters(std::chrono::milliseconds look)
{
    // A connection of this look's own: its signals come to this thread only.
    static QAtomicInt looks;
    // connectToBus hands back an existing connection when the name is already in use, so each look
    // takes a fresh number; the atomic counter keeps simultaneous looks on different threads
    // apart.
    const QString name = QStringLiteral("reportprint-dns-sd-%1").arg(looks.fetchAndAddRelaxed(1));
    std::vector<Announcement> printers;
    {
        const QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SystemBus, name);
        if (bus.isConnected()) {
            Browser ipps(bus, QStringLiteral("_ipps._tcp"));
            Browser ipp(bus, QStringLiteral("_ipp._tcp"));
            if (ipps.start() && ipp.start()) {
                QEventLoop loop;
                QTimer bound;
                bound.setSingleShot(true);
                QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
                // Each browser's finished signal runs this check, so the first one done does not
                // end the wait for the other.
                const auto quitWhenBoth = [&] {
                    if (ipps.done() && ipp.done())
                        loop.quit();
                };
                QObject::connect(&ipps, &Browser::finished, &loop, quitWhenBoth);
                QObject::connect(&ipp, &Browser::finished, &loop, quitWhenBoth);
                bound.start(int(look.count()));
                loop.exec();
            }
            // IPPS is written second and replaces the IPP entry of the same name; the map's order
            // also gives the sorted result.
            std::map<QString, std::string> uris;
            for (const auto& [service, domain] : ipp.found())
                uris[service] = "ipp://" + percentEncoded(service) + "._ipp._tcp." + domain.toStdString() + "/";
            for (const auto& [service, domain] : ipps.found())
                uris[service] = "ipps://" + percentEncoded(service) + "._ipps._tcp." + domain.toStdString() + "/";
            for (const auto& [service, uri] : uris)
                printers.push_back({service.toStdString(), uri});
        }
    }
    // Comes after the block, when the browsers and the local connection object that use this name
    // are gone.
    QDBusConnection::disconnectFromBus(name);
    return printers;
}

#include "CupsAnnounced.moc"
