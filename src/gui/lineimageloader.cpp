/*
 * Reads a firmware image, built-in or from a file, on a Session made for that read, and reports it
 * by loaded() or refused(). Both ways end in done(), which drops the session from the event loop
 * and emits finished(). Wait for that before the next read, which would replace session_.
 */
#include "gui/lineimageloader.h"

#include "core/events/coreevents.h"
#include "core/session/session.h"
#include "core/text/displaytext.h"

#include <QTimer>

LineImageLoader::LineImageLoader(QObject *parent) : QObject(parent) {}

LineImageLoader::~LineImageLoader() = default;

void LineImageLoader::readBuiltIn()
{
    session_ = std::make_unique<Session>();
    session_->readImage([this](const FirmwareImage &image) {
        emit loaded(image);
        done();
    });
}

void LineImageLoader::readFile(const QString &path)
{
    session_ = std::make_unique<Session>();
    auto lines = std::make_shared<QStringList>();
    // Starts as true: the image is refused unless the load's status has cleared this before the
    // image arrives.
    auto failed = std::make_shared<bool>(true);
    const CoreEvents &events = session_->events();
    connect(&events, &CoreEvents::logLine, this, [lines](const LogLine &l) {
        if (!l.text.isEmpty())
            lines->append(l.text);
    });
    // Requests are answered on the spot, without a dialog; a message's text is kept as a possible
    // reason for a refusal.
    connect(&events, &CoreEvents::request, this, [lines](const CoreRequest &r) {
        if (r.kind == CoreRequest::Message)
            lines->append(r.text);
        if (r.kind == CoreRequest::TcpIpSettings)
            r.answer(RequestAnswer{});
        else
            r.acknowledge();
    });
    session_->loadImageFile(path, [failed](const CoreStatus &s) { *failed = s.lastLoadFailed; });
    session_->readImage([this, failed, lines](const FirmwareImage &image) {
        if (*failed) {
            QStringList why;
            for (const QString &l : *lines)
                if (!l.startsWith(QLatin1String("CRC:")))
                    why << DisplayText::sanitize(l);
            emit refused(why);
        } else {
            emit loaded(image);
        }
        done();
    });
}

void LineImageLoader::done()
{
    // Not inside the session's own callback.
    QTimer::singleShot(0, this, [this] {
        session_.reset();
        emit finished();
    });
}
