// The per-operator bound on row reports and the value traits' edges.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <thread>
#include <vector>

#include "cpx_expressions/cpx_expression_operators/cpx_expression_operators.h"

namespace {

using qz::CpxReportLimiter;

TEST(ReportLimiter, WritesNineOfTwentyAndCountsAll) {
  CpxReportLimiter limiter;
  int written = 0;
  for (int row = 0; row < 20; ++row) written += limiter.Admit() ? 1 : 0;
  EXPECT_EQ(written, 9);
  EXPECT_EQ(limiter.GetCount(), 20u);
  CpxReportLimiter copy(limiter);
  EXPECT_EQ(copy.GetCount(), 0u);
}

TEST(ReportLimiter, ThreadsShareOneBound) {
  CpxReportLimiter limiter;
  std::atomic<int> written{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int row = 0; row < 100; ++row)
        if (limiter.Admit()) ++written;
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(written.load(), 9);
  EXPECT_EQ(limiter.GetCount(), 800u);
}

TEST(ValueTraits, IntegralEdgesWrapWithoutOverflow) {
  using Int = qz::CpxValueTraits<int>;
  using Long = qz::CpxValueTraits<long long>;
  EXPECT_EQ(Int::Divide(INT_MIN, -1), INT_MIN);
  EXPECT_EQ(Int::Modulo(INT_MIN, -1), 0);
  EXPECT_EQ(Int::Negate(INT_MIN), INT_MIN);
  EXPECT_EQ(Int::Multiply(INT_MAX, INT_MAX), 1);
  EXPECT_EQ(Long::Divide(LLONG_MIN, -1), LLONG_MIN);
  EXPECT_EQ(Long::Add(LLONG_MAX, 1), LLONG_MIN);
  EXPECT_FALSE(Int::FitsTruncated(std::nan("")));
  EXPECT_FALSE(Int::FitsTruncated(2147483648.0));
  EXPECT_TRUE(Int::FitsTruncated(-2147483648.9));
  EXPECT_FALSE(Long::FitsTruncated(9223372036854775808.0));
  EXPECT_TRUE(Long::FitsTruncated(-9223372036854775808.0));
}

}  // namespace
