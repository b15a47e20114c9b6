#pragma once

// minizip's file callbacks over a QFile; only the zip layer's sources include this.
#include <ioapi.h>

class QFile;

// The callbacks open, read, write, seek and close the given file; the name
// minizip passes is ignored. Closing a file opened for writing flushes it to
// the disk and reports a failure of that, so a zip close never claims success
// for data that did not reach the disk.
void fillQFileFunctions(zlib_filefunc64_def& functions, QFile* file);
