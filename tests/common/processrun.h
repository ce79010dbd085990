#pragma once
// One run of an executable to its end, for the tests that look at what a
// command line prints and returns.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct ProcessRun {
    int exitCode = -1; // -1: it crashed or did not end within the time
    QString out, err;
};

// `env` replaces the environment when given (an empty one is a real choice).
inline ProcessRun RunToEnd(const QString &exe, const QStringList &args,
                           const QProcessEnvironment *env = nullptr, int timeoutMs = 20000)
{
    QProcess p;
    if (env)
        p.setProcessEnvironment(*env);
    p.start(exe, args);
    ProcessRun r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}
