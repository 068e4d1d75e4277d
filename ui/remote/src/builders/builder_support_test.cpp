// The builders' wait for several reads: the values reach the builder in its own order
// whatever order the reads end in, a failed read gives its fallback, and a read that never
// ends cancels the result instead of leaving it pending.
#include <gtest/gtest.h>

#include <QPromise>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "builder_support.hpp"

namespace ui_remote::builders {
namespace {

enum class End { Value, Failure, Dropped };

struct Case {
  const char* name;
  std::vector<int> order;  // the reads' indexes in the order they end
  End second;              // how the second read ends
  std::optional<QString> expected;  // none: canceled
};

TEST(BuilderSupport, SeveralReadsSettleOnceInTheBuildersOrder) {
  const Case cases[] = {
      {"in order", {0, 1, 2}, End::Value, QStringLiteral("7 b true")},
      {"backwards", {2, 1, 0}, End::Value, QStringLiteral("7 b true")},
      {"a failed read gives its fallback", {1, 0, 2}, End::Failure, QStringLiteral("7 fallback true")},
      {"a read that never ends cancels", {0, 2, 1}, End::Dropped, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QPromise<int> a;
    auto b = std::make_unique<QPromise<QString>>();
    QPromise<bool> d;
    a.start(), b->start(), d.start();
    int runs = 0;
    QFuture<QString> out = thenValues(
        [&runs](int x, const QString& y, bool z) {
          ++runs;
          return QStringLiteral("%1 %2 %3").arg(x).arg(y, z ? QStringLiteral("true") : QStringLiteral("false"));
        },
        settled(a.future(), -1, "a"), settled(b->future(), QStringLiteral("fallback"), "b"),
        settled(d.future(), false, "d"));
    for (int i : c.order) {
      EXPECT_FALSE(out.isFinished());
      if (i == 0) a.addResult(7), a.finish();
      if (i == 2) d.addResult(true), d.finish();
      if (i != 1) continue;
      if (c.second == End::Value) b->addResult(QStringLiteral("b")), b->finish();
      if (c.second == End::Failure) b->setException(std::make_exception_ptr(std::runtime_error("gone"))), b->finish();
      if (c.second == End::Dropped) b.reset();
    }
    ASSERT_TRUE(out.isFinished());
    if (!c.expected) {
      EXPECT_TRUE(out.isCanceled());
      EXPECT_EQ(runs, 0);
      continue;
    }
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(out.result(), *c.expected);
  }
}

}  // namespace
}  // namespace ui_remote::builders
