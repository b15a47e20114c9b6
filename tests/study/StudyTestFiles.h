#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <string>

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
