#include "TCpuVariantForTests.h"
#include "TEndedThreads.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>

namespace {

struct TVariantName
{
    const char* name;
    TCpuVariant variant;
};

const TVariantName kVariants[] = {
    { "avx512", TCpuVariant::Avx512 },
    { "avx2", TCpuVariant::Avx2 },
    { "plain", TCpuVariant::Plain },
};

// Skips every test, each with the reason: a variant this processor cannot run
// must not look passed (a skip in a global environment counts every test as
// passed). A skip before the fixture is built leaves the test body unrun.
class TSkipEach : public ::testing::EmptyTestEventListener
{
public:
    explicit TSkipEach(const char* name)
        : m_name(name)
    {
    }

    void OnTestStart(const ::testing::TestInfo&) override
    {
        GTEST_SKIP() << "This processor cannot run the " << m_name << " sums";
    }

private:
    const char* m_name;
};

} // namespace

// The signal tests' main: as the other libraries' tests, plus
// --filter-variant=avx512|avx2|plain, which runs the filter sums' build for
// that instruction set (ctest runs each test once per variant). Without it
// the sums use the processor's best.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int startupThreads = TEndedThreads::tasks().size();
    QCoreApplication::setOrganizationName("VelmarixTest");
    QCoreApplication::setApplicationName("ECGTest");
    ::testing::InitGoogleTest(&argc, argv);
    const char option[] = "--filter-variant=";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], option, sizeof option - 1) != 0)
            continue;
        const char* name = argv[i] + sizeof option - 1;
        const TVariantName* chosen = nullptr;
        for (const TVariantName& v : kVariants)
            if (std::strcmp(v.name, name) == 0)
                chosen = &v;
        if (!chosen) {
            std::fprintf(stderr, "Unknown filter variant \"%s\": avx512, avx2 or plain\n", name);
            return 2;
        }
        if (!cpuRuns(chosen->variant)) {
            ::testing::UnitTest::GetInstance()->listeners().Append(new TSkipEach(chosen->name));
            continue;
        }
        setCpuVariantForTests(chosen->variant);
        if (cpuVariant() != chosen->variant) {
            std::fprintf(stderr, "The filter sums did not take the %s variant\n", chosen->name);
            return 1;
        }
    }
    const int failed = RUN_ALL_TESTS();
    TEndedThreads::waitFor(startupThreads);
    return failed;
}
