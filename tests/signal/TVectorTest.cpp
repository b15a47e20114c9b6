/*
 * Checks the vector's ownership rules and its arithmetic against values worked by hand, then the
 * advanced convolution against the plain one. Two helpers turn lists into vectors and back, so
 * whole results, lengths included, are compared at once. The edge cases fix what empty vectors,
 * ranges past the end and arguments out of range give: an empty result, zeros or a TError.
 */
#include "TVector.h"

#include "TError.h"

#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <utility>
#include <vector>

namespace {

std::vector<double> values(const TVector& v)
{
    return std::vector<double>(v.values(), v.values() + v.count());
}

TVector make(std::vector<double> v)
{
    return TVector(v.data(), static_cast<int>(v.size()));
}

} // namespace

TEST(TVector, ConstructionAndDeepCopies)
{
    // A vector built without a length has ten zeros; it isn't empty.
    EXPECT_EQ(values(TVector()), std::vector<double>(10, 0.0));
    EXPECT_EQ(values(TVector(3)), std::vector<double>(3, 0.0));
    EXPECT_THROW(TVector(-1), TError);

    TVector a = make({ 1, 2, 3 });
    TVector b(a);
    b[0] = 9;
    EXPECT_EQ(a[0], 1);

    // The target starts shorter than the source, so the assignment has to change its length too.
    TVector c(1);
    c = a;
    c[1] = 9;
    EXPECT_EQ(a[1], 2);

    TVector& self = a;
    // Self-assignment must keep the values; releasing the old storage before copying would lose
    // them.
    a = self;
    EXPECT_EQ(values(a), (std::vector<double> { 1, 2, 3 }));

    TVector moved(std::move(b));
    EXPECT_EQ(values(moved), (std::vector<double> { 9, 2, 3 }));
    EXPECT_EQ(b.count(), 0);
    c = std::move(moved);
    EXPECT_EQ(values(c), (std::vector<double> { 9, 2, 3 }));
    b = a; // a moved-from vector takes a new value
    EXPECT_EQ(values(b), values(a));
}

TEST(TVector, Operations)
{
    const TVector a = make({ 1, 2, 3, 4 });
    EXPECT_EQ(values(TVector::scale(a, -0.5)), (std::vector<double> { -0.5, -1, -1.5, -2 }));
    // The result takes the first operand's length, so the fifth value of the second is ignored.
    EXPECT_EQ(
        values(TVector::add(a, make({ 1, 1, 1, 1, 5 }))), (std::vector<double> { 2, 3, 4, 5 }));
    EXPECT_EQ(values(TVector::shift(a, -2)), (std::vector<double> { 3, 4, 0, 0 }));
    EXPECT_EQ(values(TVector::shift(a, 1)), (std::vector<double> { 0, 1, 2, 3 }));
    EXPECT_EQ(values(TVector::shift(a, 9)), std::vector<double>(4, 0.0));
    // Zeros go between the values only, giving 2 x 4 - 1 = 7 with none at the end.
    EXPECT_EQ(values(TVector::upsample2(a)), (std::vector<double> { 1, 0, 2, 0, 3, 0, 4 }));
    EXPECT_DOUBLE_EQ(TVector::mean(a), 2.5);
    EXPECT_EQ(TVector::mean(TVector(0)), 0.0);

    // (1 + 2x + 3x^2 + 4x^3 + 5x^4)(1 - x^2), by hand.
    const TVector conv = TVector::convolve(make({ 1, 2, 3, 4, 5 }), make({ 1, 0, -1 }));
    EXPECT_EQ(values(conv), (std::vector<double> { 1, 2, 2, 2, 2, -4, -5 }));
    // An empty operand gives an empty result, not the 4 + 0 - 1 = 3 values of the usual length
    // rule.
    EXPECT_EQ(TVector::convolve(a, TVector(0)).count(), 0);
    EXPECT_EQ(TVector::upsample2(TVector(0)).count(), 0);
}

TEST(TVector, AddRefusesShorterSecondOperand)
{
    try {
        TVector::add(TVector(4), TVector(3));
        FAIL() << "no exception";
    } catch (const TError& e) {
        EXPECT_STREQ(e.what(), "Vector lengths differ");
    }
}

TEST(TVector, SliceMinMaxAndDecimateMean)
{
    const TVector a = make({ 4, -1, 7, 2, 9, -3, 5 });
    TVector out;
    a.slice(out, 2, 3);
    EXPECT_EQ(values(out), (std::vector<double> { 7, 2, 9 }));
    a.slice(out, 5, 4); // past the end reads 0
    EXPECT_EQ(values(out), (std::vector<double> { -3, 5, 0, 0 }));
    a.slice(out, 0, -2);
    EXPECT_EQ(out.count(), 0);

    double lo = 1, hi = 1;
    a.minMax(lo, hi);
    EXPECT_EQ(lo, -3);
    EXPECT_EQ(hi, 9);
    // An empty vector must overwrite the -3 and 9 left from the call above.
    TVector(0).minMax(lo, hi);
    EXPECT_EQ(lo, 0.0);
    EXPECT_EQ(hi, 0.0);

    // The pairs give 3 / 2, 9 / 2 and 6 / 2; the seventh value has no partner and is dropped.
    TVector::decimateMean(out, a, 2); // 7 / 2 = 3 values
    EXPECT_EQ(values(out), (std::vector<double> { 1.5, 4.5, 3 }));
    TVector::decimateMean(out, a, 0);
    EXPECT_EQ(values(out), values(a));
    TVector same = a;
    // The output is shorter than the input, so the vector must not be resized or overwritten
    // before its values are read: (4 - 1 + 7) / 3, then (2 + 9 - 3) / 3.
    TVector::decimateMean(same, same, 3); // in and out may be one vector
    EXPECT_EQ(values(same), (std::vector<double> { 10.0 / 3, 8.0 / 3 }));
}

// The advanced convolution sums only what it keeps, four outputs side by side:
// bit for bit the full convolution shifted, whatever the lengths and advance.
TEST(TVector, ConvolveAdvancedIsTheShiftedFullConvolutionBitForBit)
{
    std::mt19937 generator(11);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    auto random = [&](int n, double scale) {
        TVector v(n);
        for (int i = 0; i < n; ++i)
            v[i] = scale * value(generator);
        // A negative zero equals 0.0 in a comparison but differs in its sign bit, which the byte
        // comparison below sees.
        if (n > 2)
            v[1] = -0.0;
        return v;
    };
    for (int n : { 0, 1, 2, 5, 37, 300 }) {
        for (int k : { 1, 2, 4, 7, 13, 61 }) {
            const TVector a = random(n, 3000.0);
            const TVector b = random(k, 0.25);
            // Covers both ends of the allowed range, 0 and k - 1, and the centred case between
            // them.
            for (int advance : { 0, k / 2, k - 1 }) {
                SCOPED_TRACE(testing::Message() << n << " " << k << " " << advance);
                // Shifting left fills the last advance places with zeros, and the advanced form
                // must give these too, at the full length n + k - 1.
                const TVector expected = TVector::shift(TVector::convolve(a, b), -advance);
                const TVector actual = TVector::convolveAdvanced(a, b, advance);
                ASSERT_EQ(actual.count(), expected.count());
                for (int i = 0; i < expected.count(); ++i)
                    ASSERT_EQ(
                        std::memcmp(actual.values() + i, expected.values() + i, sizeof(double)), 0)
                        << i << ": " << actual[i] << " vs " << expected[i];
            }
        }
    }
    // Two taps allow an advance of 0 or 1, so 2 and -1 are the nearest values refused.
    EXPECT_THROW(TVector::convolveAdvanced(TVector(3), TVector(2), 2), TError);
    EXPECT_THROW(TVector::convolveAdvanced(TVector(3), TVector(2), -1), TError);
}
