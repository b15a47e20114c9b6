#include "TCpuVariant.h"

namespace {

TCpuVariant bestVariant()
{
    if (cpuRuns(TCpuVariant::Avx512))
        return TCpuVariant::Avx512;
    if (cpuRuns(TCpuVariant::Avx2))
        return TCpuVariant::Avx2;
    return TCpuVariant::Plain;
}

// A function's static, so that a sum called while other files are still
// being initialised finds it set.
TCpuVariant& chosenVariant()
{
    static TCpuVariant variant = bestVariant();
    return variant;
}

thread_local unsigned t_buildsRan = 0; // one bit per variant

} // namespace

TCpuVariant cpuVariant()
{
    return chosenVariant();
}

bool cpuRuns(TCpuVariant variant)
{
    // The builtins also ask whether the system saves the wide registers.
    __builtin_cpu_init();
    switch (variant) {
    case TCpuVariant::Avx512:
        return __builtin_cpu_supports("avx512f");
    case TCpuVariant::Avx2:
        return __builtin_cpu_supports("avx2");
    case TCpuVariant::Plain:
        break;
    }
    return true;
}

// Declared only for the tests (tests/signal/TCpuVariantForTests.h), which run
// every variant this processor can; the program never calls it. Call it before
// any other thread sums.
void setCpuVariantForTests(TCpuVariant variant)
{
    chosenVariant() = variant;
}

void noteBuildRan(TCpuVariant variant)
{
    t_buildsRan |= 1u << static_cast<unsigned>(variant);
}

// Declared only for the tests, as the setter above.
unsigned takeBuildsRanForTests()
{
    const unsigned ran = t_buildsRan;
    t_buildsRan = 0;
    return ran;
}
