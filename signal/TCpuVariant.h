#pragma once

// The instruction sets the hot filter sums are built for. Each such sum has
// one build per variant, and every build gives the same results; the best
// variant this processor runs is chosen once, when a sum is first called.
enum class TCpuVariant {
    Plain,
    Avx2,
    Avx512,
};

TCpuVariant cpuVariant(); // the variant the sums use
bool cpuRuns(TCpuVariant variant); // whether this processor (and its system) can run it
// Each build of a sum calls this first. Every build gives the same results,
// so only this record, the calling thread's, tells which build ran: a plain
// run that took an AVX2 build would stop on a processor without AVX2.
void noteBuildRan(TCpuVariant variant);

// The build of a sum for the chosen variant. A sum with no AVX-512 build
// passes its AVX2 build for both.
template <class Function> Function* chooseVariant(Function* avx512, Function* avx2, Function* plain)
{
    switch (cpuVariant()) {
    case TCpuVariant::Avx512:
        return avx512;
    case TCpuVariant::Avx2:
        return avx2;
    case TCpuVariant::Plain:
        break;
    }
    return plain;
}
