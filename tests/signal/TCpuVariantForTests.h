#pragma once

#include "TCpuVariant.h"

// Makes the filter sums use the given variant from now on, whatever the
// processor would choose. Defined beside the choice in the signal library;
// only the tests declare it. Call it before any other thread sums.
void setCpuVariantForTests(TCpuVariant variant);

// The variants whose builds of a sum ran on this thread since the last call,
// bit 1 << variant each; the record starts afresh.
unsigned takeBuildsRanForTests();
