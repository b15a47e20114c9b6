#pragma once

#include "TFileHandle.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <string>
#include <utility>

// Small helpers shared by the file-format tests.

inline QByteArray readFileBytes(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

inline bool writeFileBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

inline std::string local8(const QString& path)
{
    return path.toLocal8Bit().toStdString();
}

// Installs a hook on the file layer's fault seam for the life of the guard.
struct WriteFaultGuard
{
    explicit WriteFaultGuard(TFileHandle::WriteFault fault)
    {
        TFileHandle::setWriteFault(std::move(fault));
    }
    ~WriteFaultGuard() { TFileHandle::setWriteFault({}); }
    WriteFaultGuard(const WriteFaultGuard&) = delete;
    WriteFaultGuard& operator=(const WriteFaultGuard&) = delete;
};
