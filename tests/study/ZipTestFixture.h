#pragma once

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <gtest/gtest.h>

// Archives for the zip and exchange tests, made by Python's zipfile so that
// they come from a writer other than ours, then patched byte by byte where a
// test needs damage: a flipped CRC, a set flag, a lying size, a cut directory.
//
// Layout: {"out": path, "comment": text or absent, "members": [{"name": ...,
// then "file": path | "text": utf8 | "zeros": bytes (a multiple of 1 MiB,
// stored deflated without ever being held), optional "stored", "crcXor",
// "flagOr", "sizeXor"}], optional "cut": "noEocd" | "shortCd" | "extraCount"}.
inline const char* zipFixtureScript()
{
    return R"PY(
import json, struct, sys, zipfile, zlib

def zeros_deflated(size):
    chunk = 1 << 20
    zero = bytes(chunk)
    c = zlib.compressobj(6, zlib.DEFLATED, -15)
    first = c.compress(zero) + c.flush(zlib.Z_FULL_FLUSH)
    block = c.compress(zero) + c.flush(zlib.Z_FULL_FLUSH)
    # A full flush drops the history: every later chunk gives the same block.
    assert c.compress(zero) + c.flush(zlib.Z_FULL_FLUSH) == block
    crc = 0
    for _ in range(size // chunk):
        crc = zlib.crc32(zero, crc)
    return first + block * (size // chunk - 1) + c.flush(), crc

def directory(data):
    eocd = data.rfind(b'PK\x05\x06')
    count, size, start = struct.unpack_from('<HII', data, eocd + 10)
    pos, entries = start, []
    while data[pos:pos + 4] == b'PK\x01\x02':
        n, m, k = struct.unpack_from('<HHH', data, pos + 28)
        local = struct.unpack_from('<I', data, pos + 42)[0]
        entries.append((bytes(data[pos + 46:pos + 46 + n]), pos, local))
        pos += 46 + n + m + k
    return entries, start, size, eocd, count

layout = json.load(open(sys.argv[1], encoding='utf-8'))
out = layout['out']
zeros = {}
with zipfile.ZipFile(out, 'w') as z:
    for m in layout['members']:
        info = zipfile.ZipInfo(m['name'])
        stored = m.get('stored') or 'zeros' in m
        info.compress_type = zipfile.ZIP_STORED if stored else zipfile.ZIP_DEFLATED
        if 'zeros' in m:
            data, zeros[m['name']] = zeros_deflated(m['zeros'])
        elif 'file' in m:
            data = open(m['file'], 'rb').read()
        else:
            data = m.get('text', '').encode('utf-8')
        z.writestr(info, data)
    if layout.get('comment') is not None:
        z.comment = layout['comment'].encode('utf-8')

data = bytearray(open(out, 'rb').read())
entries, start, size, eocd, count = directory(data)
for m in layout['members']:
    for name, central, local in entries:
        if name != m['name'].encode('utf-8'):
            continue
        def patch(fmt, central_at, local_at, change):
            for base, at in ((central, central_at), (local, local_at)):
                value = struct.unpack_from(fmt, data, base + at)[0]
                struct.pack_into(fmt, data, base + at, change(value))
        if m['name'] in zeros:
            patch('<H', 10, 8, lambda v: 8)
            patch('<I', 16, 14, lambda v: zeros[m['name']])
            patch('<I', 24, 22, lambda v: m['zeros'])
        if m.get('crcXor'):
            patch('<I', 16, 14, lambda v: v ^ m['crcXor'])
        if m.get('flagOr'):
            patch('<H', 8, 6, lambda v: v | m['flagOr'])
        if m.get('sizeXor'):
            patch('<I', 24, 22, lambda v: v ^ m['sizeXor'])
cut = layout.get('cut')
if cut == 'noEocd':
    data = data[:start + size // 2]
elif cut == 'shortCd':
    data = data[:start + size // 2] + data[eocd:]
elif cut == 'extraCount':
    struct.pack_into('<HH', data, eocd + 8, count + 1, count + 1)
open(out, 'wb').write(data)
)PY";
}

// Python dump of what zipfile reads back: comment and, in directory order,
// each member's name, method, date, extra, comment, flags and size.
inline const char* zipDumpScript()
{
    return R"PY(
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    print(json.dumps({'comment': z.comment.decode('utf-8'), 'members': [
        {'name': i.filename, 'method': i.compress_type, 'date': list(i.date_time),
         'extra': i.extra.hex(), 'comment': i.comment.decode('utf-8'),
         'flags': i.flag_bits, 'size': i.file_size} for i in z.infolist()]}))
)PY";
}

inline QByteArray runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    bool finished = process.waitForFinished(120000);
    QByteArray out = process.readAllStandardOutput();
    EXPECT_TRUE(finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        << program.toStdString() << ": " << process.readAllStandardError().toStdString();
    return out;
}

inline QString python()
{
    QString path = QStandardPaths::findExecutable("python3");
    EXPECT_FALSE(path.isEmpty()) << "python3 is needed to make the test archives";
    return path;
}

inline QString writeScript(const QString& dir, const char* name, const char* text)
{
    QString path = dir + "/" + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(text) > 0);
    return path;
}

// Makes the archive described by layout (see zipFixtureScript) with scratch
// files in dir; returns layout["out"].
inline QString makeZip(const QString& dir, const QJsonObject& layout)
{
    QString script = writeScript(dir, "zipfixture.py", zipFixtureScript());
    QString specPath = dir + "/zipfixture.json";
    QFile file(specPath);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(layout).toJson());
    file.close();
    runTool(python(), { script, specPath });
    QFile::remove(specPath);
    QFile::remove(script);
    return layout.value("out").toString();
}

inline QJsonObject dumpZip(const QString& dir, const QString& zip)
{
    QString script = writeScript(dir, "zipdump.py", zipDumpScript());
    QJsonObject dump = QJsonDocument::fromJson(runTool(python(), { script, zip })).object();
    QFile::remove(script);
    return dump;
}

inline QJsonObject member(const QString& name, const QString& key, const QJsonValue& value)
{
    return QJsonObject { { "name", name }, { key, value } };
}

// Every file and folder under dir, hidden ones included, with its bytes.
inline QMap<QString, QByteArray> snapshot(const QString& dir)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QString path = it.next();
        QString key = QDir(dir).relativeFilePath(path);
        if (it.fileInfo().isDir()) {
            files.insert(key + "/", QByteArray());
        } else {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            files.insert(key, file.readAll());
        }
    }
    return files;
}
