#pragma once

#include "TProtocol.h"

#include <QJsonObject>
#include <QString>

#include <list>
#include <map>
#include <string>

// Protocol object form, shared by the library file and the study document.
TProtocol protocolFromJson(const QJsonObject& object);
QJsonObject protocolToJson(const TProtocol& protocol);
std::map<std::string, TProtocol> builtInProtocols();

// The named stress protocols, in memory and in one JSON file. Every change
// rewrites the whole file through a synced temporary renamed over it, so an
// interrupted or failed write leaves the previous library in place.
class TProtocolLibrary
{
public:
    explicit TProtocolLibrary(QString path);

    // True when the file holds a non-empty array. Throws TStudyError for a file
    // that exists but cannot be opened or holds no bytes; leaves the library empty then.
    bool load();
    // Throws TStudyError ("Cannot write protocol table") when the file cannot be written.
    void save() const;
    // Start-up: load, or seed with the built-in protocols. A file that exists but
    // is not usable is first moved aside, so nothing of the user's is overwritten.
    // A failed seed write is not reported: the built-ins stay in memory.
    void loadOrSeed();

    std::list<std::string> names() const;
    bool get(const std::string& name, TProtocol& out) const;
    // Both rewrite the file and throw when that fails; memory keeps the change.
    void put(const std::string& name, const TProtocol& protocol);
    void remove(const std::string& name);

    const std::map<std::string, TProtocol>& protocols() const { return m_protocols; }
    const QString& path() const { return m_path; }

private:
    QString m_path;
    std::map<std::string, TProtocol> m_protocols;
};
