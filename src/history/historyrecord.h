#pragma once
// What the history holds: one record per module and attempt, and the
// filter a search of it takes.

#include <QByteArray>
#include <QDateTime>
#include <QString>

struct HistoryRecord {
    qint64 id = 0;                 // given by the store; 0 before it is stored
    QDateTime started;             // UTC
    int utcOffsetSeconds = 0;      // the station's local offset from UTC when it started
    QString host;                  // the PC's host name
    QString user;                  // the user running the program
    QString frontEnd;              // "window", "batch", "fleet" or "line"
    QString address;               // the X-Port's address in its normal form
    int port = 0;                  // its TCP port
    QString mac;                   // "02-5A-50-34-00-02"; empty when unknown
    QString model;                 // as the module answered (true text)
    QString versionBefore;         // as found by the search
    QString versionAfter;          // as read after the restart; empty unless OK
    QString imageName;             // the file's name, or "built-in"
    quint16 imageCrc = 0;
    QByteArray imageSha256;        // 32 bytes; empty when no image was sent
    QString verdict;               // "OK", "NG", "not found", "refused", "interrupted", "error"
    QString failedPhase;           // as in the fleet report; empty after OK
    double seconds = 0;
    QString programVersion;
};

struct HistoryFilter {
    QDateTime since;               // invalid: no lower bound
    QString mac;                   // empty: any (compared without regard to case or separator)
    QString address;               // empty: any
    QString verdict;               // empty: any
    bool latestPerMac = false;     // only each MAC's newest record
    int limit = 0;                 // 0: no limit
};
