#pragma once
// LineImageLoader: reads the line view's image on a session of its own, by
// the main window's rules: the built-in image at first, later a .hex/.mot
// file, which must be good as a whole, else the image stays as it was. One
// read at a time; the session goes when the read is done.

#include "core/image/firmwareimage.h"

#include <QObject>
#include <QString>
#include <memory>

class Session;

class LineImageLoader : public QObject {
    Q_OBJECT
public:
    explicit LineImageLoader(QObject *parent = nullptr);
    ~LineImageLoader() override;

    // A read is under way (until finished()).
    bool busy() const { return session_ != nullptr; }
    void readBuiltIn();
    // The file at `path`; the reason for a refusal is what the session
    // logged (its CRC line left out).
    void readFile(const QString &path);

signals:
    void loaded(const FirmwareImage &image);
    // `why`: the logged lines, made safe to show, one per line.
    void refused(const QStringList &why);
    // The read is over and busy() false again.
    void finished();

private:
    void done();

    std::unique_ptr<Session> session_;
};
