#pragma once

#include <QJsonObject>
#include <QJsonValue>

#include <string>

// Reading members of stored JSON that may hold anything: a wrong type gives
// the empty value, never an exception.

// The member's text when it is a JSON string, else empty.
std::string jsonStringField(const QJsonObject& object, const char* key);
// A string unchanged; a number as %g text (locale-independent); else empty.
std::string jsonFieldAsString(const QJsonObject& object, const char* key);
// A whole number that fits an int, else 0.
int jsonInteger(const QJsonValue& value);
