#include "qz_system/qz_ptr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <thread>
#include <vector>

#include "qz_system/qz_lock.h"

namespace {

// Counts destructions so tests can tell when (and how often) an object died.
template <class Base>
class Tracked : public Base {
 public:
  explicit Tracked(int* deaths = nullptr) : m_deaths(deaths) {}
  ~Tracked() override {
    if (m_deaths) ++*m_deaths;
  }
  int m_value = 0;

 private:
  int* m_deaths;
};

using TrackedBasic = Tracked<qz::PtrTarget_Basic>;
using TrackedMT = Tracked<qz::PtrTarget_MT>;
using TrackedSmart = Tracked<qz::PtrTarget_Smart>;

template <class T>
class CountBases : public testing::Test {};
using Bases = testing::Types<TrackedBasic, TrackedMT, TrackedSmart>;
TYPED_TEST_SUITE(CountBases, Bases);

TYPED_TEST(CountBases, LastOwnerDeletesOnce) {
  int deaths = 0;
  {
    qz::Ptr<TypeParam> a(new TypeParam(&deaths));
    EXPECT_TRUE(a->IsRefCountOne());
    qz::Ptr<TypeParam> b = a;
    EXPECT_FALSE(a->IsRefCountOne());
    a.Reset();
    EXPECT_EQ(deaths, 0);
    EXPECT_TRUE(b->IsRefCountOne());
  }
  EXPECT_EQ(deaths, 1);
}

TYPED_TEST(CountBases, CopyOfObjectStartsWithoutOwners) {
  int deaths = 0;
  qz::Ptr<TypeParam> original(new TypeParam(&deaths));
  qz::Ptr<TypeParam> second = original;
  auto* copy = new TypeParam(*original);  // count 0, not 2
  EXPECT_FALSE(copy->IsRefCountOne());
  {
    qz::Ptr<TypeParam> holder(copy);
    EXPECT_TRUE(holder->IsRefCountOne());
  }
  EXPECT_EQ(deaths, 1);  // the copy, not the original
  EXPECT_FALSE(original->IsRefCountOne());
}

TYPED_TEST(CountBases, AssignmentKeepsTargetCount) {
  qz::Ptr<TypeParam> a(new TypeParam);
  qz::Ptr<TypeParam> b(new TypeParam);
  qz::Ptr<TypeParam> b2 = b;
  *b = *a;  // object assignment: b keeps its two owners
  EXPECT_FALSE(b->IsRefCountOne());
  EXPECT_TRUE(a->IsRefCountOne());
}

TEST(Ptr, EmptyAndNullCases) {
  qz::Ptr<TrackedMT> empty;
  qz::Ptr<TrackedMT> from_null(static_cast<TrackedMT*>(nullptr));
  EXPECT_FALSE(empty);
  EXPECT_TRUE(from_null == nullptr);
  empty.Reset();  // no-op
  EXPECT_FALSE(empty);
  TrackedMT unowned;
  EXPECT_FALSE(unowned.IsRefCountOne());  // count 0
}

TEST(Ptr, SelfAssignmentKeepsObjectAlive) {
  int deaths = 0;
  qz::Ptr<TrackedMT> p(new TrackedMT(&deaths));
  qz::Ptr<TrackedMT>& alias = p;
  p = alias;
  p = p.Get();
  qz::Ptr<TrackedMT> other = p;
  p = other;
  EXPECT_EQ(deaths, 0);
  other.Reset();
  EXPECT_TRUE(p->IsRefCountOne());
}

TEST(Ptr, MoveTransfersTheReference) {
  int deaths = 0;
  qz::Ptr<TrackedMT> a(new TrackedMT(&deaths));
  qz::Ptr<TrackedMT> b(std::move(a));
  EXPECT_FALSE(a);  // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(b->IsRefCountOne());
  b = qz::Ptr<TrackedMT>(new TrackedMT(&deaths));
  EXPECT_EQ(deaths, 1);
}

// An object whose destructor reaches the very Ptr that held it: the Ptr must
// already be empty, or a second Reset would release the object again.
struct SelfReferencing : qz::PtrTarget_MT {
  qz::Ptr<SelfReferencing>* holder = nullptr;
  bool* saw_empty = nullptr;
  ~SelfReferencing() override {
    *saw_empty = !*holder;
    holder->Reset();
  }
};

TEST(Ptr, ResetEmptiesBeforeRelease) {
  bool saw_empty = false;
  qz::Ptr<SelfReferencing> p(new SelfReferencing);
  p->holder = &p;
  p->saw_empty = &saw_empty;
  p.Reset();
  EXPECT_TRUE(saw_empty);
  EXPECT_FALSE(p);
}

struct Shape : qz::PtrTarget_MT {};
struct Circle : Shape {};
struct Square : Shape {};

TEST(Ptr, ConversionsAndDynamicCast) {
  qz::Ptr<Circle> circle(new Circle);
  qz::Ptr<Shape> shape = circle;  // derived to base takes a reference
  EXPECT_FALSE(circle->IsRefCountOne());
  qz::PtrView<Shape> view = shape;
  EXPECT_EQ(view.Get(), circle.Get());
  EXPECT_EQ(shape.DynamicCast<Circle>().Get(), circle.Get());
  EXPECT_EQ(shape.DynamicCast<Square>().Get(), nullptr);
  qz::Ptr<Shape> from_view(view);
  EXPECT_FALSE(shape->IsRefCountOne());
}

// Document classes reach their count through a virtual base; Ptr must use
// the object's own AddRef/Release.
struct Part : virtual qz::PtrTarget_MT {
  int part = 1;
};
struct Named : virtual qz::PtrTarget_MT {
  int named = 2;
};
struct Document : Part, Named {
  explicit Document(int* deaths) : m_deaths(deaths) {}
  ~Document() override { ++*m_deaths; }
  int* m_deaths;
};

TEST(Ptr, CountThroughVirtualBase) {
  int deaths = 0;
  {
    qz::Ptr<Document> doc(new Document(&deaths));
    qz::Ptr<Named> named = doc;
    qz::Ptr<Part> part = doc;
    doc.Reset();
    named.Reset();
    EXPECT_TRUE(part->IsRefCountOne());
    EXPECT_EQ(part->part, 1);
  }
  EXPECT_EQ(deaths, 1);
}

TEST(PtrTargetSmart, ThreadSafetySwitch) {
  qz::Ptr<TrackedSmart> p(new TrackedSmart);
  EXPECT_FALSE(p->IsThreadSafe());
  p->MakeThreadSafe();
  EXPECT_TRUE(p->IsThreadSafe());
  {
    qz::Ptr<TrackedSmart> second = p;
    p->MakeThreadUnSafe();  // count 2: stays thread-safe
    EXPECT_TRUE(p->IsThreadSafe());
  }
  p->MakeThreadUnSafe();  // sole holder
  EXPECT_FALSE(p->IsThreadSafe());
  TrackedSmart copy(*p);
  EXPECT_FALSE(copy.IsThreadSafe());
}

TEST(PtrAdapter, CountsAStream) {
  qz::Ptr<qz::PtrAdapter<std::istringstream>> in(new qz::PtrAdapter<std::istringstream>("12 34"));
  int a = 0, b = 0;
  *in >> a >> b;
  EXPECT_EQ(a + b, 46);
  EXPECT_TRUE(in->IsRefCountOne());
}

TEST(SpinLock, TryLockAndUnlock) {
  qz::SpinLock lock;
  EXPECT_TRUE(lock.TryLock());
  EXPECT_TRUE(lock.IsLocked());
  EXPECT_FALSE(lock.TryLock());
  lock.Unlock();
  EXPECT_FALSE(lock.IsLocked());
  EXPECT_TRUE(lock.TryLock());
  lock.Unlock();
}

TEST(SpinLock, ExcludesOtherThreads) {
  qz::SpinLock lock;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        qz::Lock<qz::SpinLock> guard(lock);
        ++counter;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 80000);
}

// Many threads copying and dropping references to one shared object: the
// object dies exactly once, after the last reference is gone.
TEST(PtrTargetMT, ConcurrentCopiesDestroyOnce) {
  std::atomic<int> deaths{0};
  struct Shared : qz::PtrTarget_MT {
    std::atomic<int>* deaths;
    explicit Shared(std::atomic<int>* d) : deaths(d) {}
    ~Shared() override { deaths->fetch_add(1); }
  };
  qz::Ptr<Shared> shared(new Shared(&deaths));
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([local = shared] {
      for (int i = 0; i < 1000000; ++i) {
        qz::Ptr<Shared> copy = local;
        copy.Reset();
      }
    });
  }
  shared.Reset();
  for (auto& t : threads) t.join();
  EXPECT_EQ(deaths.load(), 1);
}

TEST(Atomics, HelpersReturnDocumentedValues) {
  std::atomic<int32_t> w32{5};
  EXPECT_EQ(qz::AtomicIncrement(w32), 6);
  EXPECT_EQ(qz::AtomicDecrement(w32), 5);
  EXPECT_EQ(qz::AtomicExchange(w32, 9), 5);
  EXPECT_EQ(qz::AtomicRead(w32), 9);
  std::atomic<int64_t> w64{int64_t{1} << 40};
  EXPECT_EQ(qz::AtomicIncrement(w64), (int64_t{1} << 40) + 1);
  int64_t expected = 7;
  EXPECT_FALSE(qz::AtomicCompareExchange(w64, expected, 8));
  EXPECT_EQ(expected, (int64_t{1} << 40) + 1);
  EXPECT_TRUE(qz::AtomicCompareExchange(w64, expected, 8));
  EXPECT_EQ(qz::AtomicExchange(w64, 0), 8);
}

}  // namespace
