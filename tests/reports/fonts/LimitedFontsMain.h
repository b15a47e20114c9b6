#pragma once

#include <QString>

// The family that fontconfig gave "Helvetica" when the tests started, before
// any report loaded its own.
QString substituteAtStartUp();
