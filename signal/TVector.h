#pragma once

// A small owned array of doubles: beat segments, kernels, average beats.
// Copies are deep; assignment is copy-and-swap, so self-assignment is safe.
class TVector
{
public:
    TVector(); // 10 zeros
    explicit TVector(int n); // n zeros; TError for n < 0
    TVector(const double* values, int n); // copies n values
    TVector(const TVector& other);
    TVector(TVector&& other) noexcept;
    TVector& operator=(TVector other) noexcept; // copy or move, then swap
    ~TVector();

    void swap(TVector& other) noexcept;

    int count() const { return m_count; }
    double* values() { return m_values; }
    const double* values() const { return m_values; }
    double& operator[](int i) { return m_values[i]; }
    double operator[](int i) const { return m_values[i]; }

    static TVector scale(const TVector& v, double k);
    // a[i] + b[i] over the length of a; TError when b is shorter than a.
    static TVector add(const TVector& a, const TVector& b);
    // Full convolution, a.count + b.count - 1 values (empty when either is).
    static TVector convolve(const TVector& a, const TVector& b);
    // shift(convolve(a, b), -advance) for 0 <= advance < b.count, to the last
    // bit, with b finite: only the outputs kept are summed, four side by side.
    static TVector convolveAdvanced(const TVector& a, const TVector& b, int advance);
    // k >= 0 delays by k (zeros in front); k < 0 advances (zeros at the end).
    static TVector shift(const TVector& a, int k);
    // 2 * count - 1 values, the odd ones 0.
    static TVector upsample2(const TVector& a);
    // Arithmetic mean; 0.0 for an empty vector.
    static double mean(const TVector& a);
    // out gets in.count / factor values, each the mean of `factor` inputs
    // (a factor below 1 copies).
    static void decimateMean(TVector& out, const TVector& in, int factor);

    // Extremes; both 0.0 for an empty vector.
    void minMax(double& min, double& max) const;
    // out = count values from start; positions outside this vector read 0.0.
    void slice(TVector& out, int start, int count) const;

private:
    int m_count = 0;
    double* m_values = nullptr; // new[] of m_count, null when empty
};
