#pragma once
// Firmware files made by the tests themselves: an S-record file of a raw
// picture of the user area, and writing a file in one go.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>

// S3 records of `raw` placed at the user area's start (0xFFFC0000), 32 bytes
// a record, leaving out runs that are all 0xFF (erased anyway).
inline QByteArray sRecordFile(const QByteArray &raw)
{
    QByteArray text;
    for (int at = 0; at < raw.size(); at += 32) {
        const QByteArray chunk = raw.mid(at, 32);
        if (chunk == QByteArray(chunk.size(), char(0xFF)))
            continue;
        QByteArray rec;
        rec.append(char(chunk.size() + 5));
        const quint32 address = 0xFFFC0000u + quint32(at);
        for (int shift = 24; shift >= 0; shift -= 8)
            rec.append(char(address >> shift));
        rec.append(chunk);
        unsigned sum = 0;
        for (const char ch : rec)
            sum += std::uint8_t(ch);
        rec.append(char(~sum));
        text += "S3" + rec.toHex().toUpper() + "\r\n";
    }
    return text;
}

inline bool writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}
