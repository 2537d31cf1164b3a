#include "qz_system/qz_safe_containers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "common/qz_test_util.h"
#include "qz_system/qz_threads.h"

namespace {

using qz::Ptr;
using IntList = qz::ThreadSafeList<int, std::list<int>>;
using StringList = qz::ThreadSafeList<std::string, std::list<std::string>>;
using StringMap = qz::ThreadSafeMap<std::string, std::string, std::map<std::string, std::string>>;

class FunctionThread : public qz::Thread {
 public:
  explicit FunctionThread(std::function<void()> body) : qz::Thread("container test"), m_body(std::move(body)) {}
  ~FunctionThread() override { WaitForExit(); }

 protected:
  void Execute() override { m_body(); }

 private:
  std::function<void()> m_body;
};

// Records each notification with what it saw of the container at that moment.
template <class Base>
class Recorder : public Base {
 public:
  explicit Recorder(std::function<std::string()> look = {}) : m_look(std::move(look)) {}
  void OnObjectsAdded() override { m_events.push_back("added" + Look()); }
  void OnObjectsRemoved() override { m_events.push_back("removed" + Look()); }

  std::vector<std::string> m_events;

 private:
  std::string Look() const {
    std::string text;
    if (m_look) text.append(" ").append(m_look());
    return text;
  }
  std::function<std::string()> m_look;
};

using ListRecorder = Recorder<qz::ThreadSafeListListener>;
using MapRecorder = Recorder<qz::ThreadSafeMapListener>;

std::string Contents(const IntList& list) {
  std::string text;
  for (IntList::ConstIterator it = list.Begin(), end = list.End(); it != end; ++it) {
    text += std::to_string(*it);
  }
  return text;
}

// Runs `touch` on another thread and reports whether it finished within a
// generous limit; used to show that a lock is free (or, with a short limit,
// that it is held).
bool FinishesOnAnotherThread(const std::function<void()>& touch, int64_t limitMicroseconds,
                             std::unique_ptr<FunctionThread>& thread, std::atomic<bool>& done) {
  thread = std::make_unique<FunctionThread>([&done, touch] {
    touch();
    done = true;
  });
  thread->Start();
  for (int64_t waited = 0; !done && waited < limitMicroseconds; waited += 1000) qz::Thread::Sleep(1000);
  return done;
}

// ---- List ---------------------------------------------------------------------

TEST(ThreadSafeList, PushAndPopAtBothEnds) {
  Ptr<IntList> list(new IntList());
  EXPECT_TRUE(list->Empty());
  list->PushBack(1);
  list->PushBack(2);
  list->PushFront(0);
  EXPECT_EQ(list->GetSize(), 3u);
  EXPECT_EQ(list->Front(), 0);
  EXPECT_EQ(list->Back(), 2);
  EXPECT_EQ(list->PopBack(), 2);
  EXPECT_EQ(Contents(*list), "01");
  EXPECT_EQ(list->PopFront(), 0);
  EXPECT_EQ(list->PopFront(), 1);
  EXPECT_TRUE(list->Empty());
}

TEST(ThreadSafeList, ListenersSeeAdditionsAfterAndRemovalsBefore) {
  Ptr<IntList> list(new IntList());
  Ptr<ListRecorder> listener(new ListRecorder([&] { return Contents(*list); }));
  list->AddListener(listener.Get());
  list->PushBack(1);
  list->PushFront(0);
  list->PopBack();
  list->Remove(list->Begin());
  list->Clear();  // already empty: still told
  EXPECT_EQ(listener->m_events,
            (std::vector<std::string>{"added 1", "added 01", "removed 01", "removed 0", "removed "}));
}

TEST(ThreadSafeList, ListenerRegisteredTwiceIsToldTwice) {
  Ptr<StringList> list(new StringList());
  Ptr<ListRecorder> twice(new ListRecorder());
  Ptr<ListRecorder> never(new ListRecorder());
  list->AddListener(twice.Get());
  list->AddListener(twice.Get());
  list->RemoveListener(never.Get());  // not registered: nothing happens
  list->PushBack("a");
  EXPECT_EQ(twice->m_events.size(), 2u);
  list->RemoveListener(twice.Get());
  list->PushBack("b");
  EXPECT_EQ(twice->m_events.size(), 3u);
  list->RemoveListener(twice.Get());
  list->PushBack("c");
  EXPECT_EQ(twice->m_events.size(), 3u);
  EXPECT_TRUE(never->m_events.empty());
}

TEST(ThreadSafeList, KeepsAReferenceToItsListeners) {
  struct Watched : qz::ThreadSafeListListener {
    explicit Watched(bool* gone) : m_gone(gone) {}
    ~Watched() override { *m_gone = true; }
    void OnObjectsAdded() override {}
    void OnObjectsRemoved() override {}
    bool* m_gone;
  };
  bool gone = false;
  Ptr<IntList> list(new IntList());
  list->AddListener(Ptr<Watched>(new Watched(&gone)).Get());
  EXPECT_FALSE(gone);
  list.Reset();
  EXPECT_TRUE(gone);
}

// A listener may change the registrations while it is told.
TEST(ThreadSafeList, ListenerMayUnregisterItselfWhileTold) {
  struct Once : qz::ThreadSafeListListener {
    explicit Once(IntList* list) : m_list(list) {}
    void OnObjectsAdded() override {
      ++m_calls;
      m_list->RemoveListener(this);
      EXPECT_EQ(m_list->GetSize(), 1u);  // the lock is re-entrant
    }
    void OnObjectsRemoved() override {}
    IntList* m_list;
    int m_calls = 0;
  };
  Ptr<IntList> list(new IntList());
  Ptr<Once> once(new Once(list.Get()));
  Ptr<ListRecorder> after(new ListRecorder());
  list->AddListener(once.Get());
  list->AddListener(after.Get());
  list->PushBack(1);
  list->PushBack(2);
  EXPECT_EQ(once->m_calls, 1);
  EXPECT_EQ(after->m_events.size(), 2u);
}

TEST(ThreadSafeList, MisuseIsReportedWithoutNotifying) {
  Ptr<IntList> list(new IntList());
  Ptr<IntList> other(new IntList());
  other->PushBack(5);
  Ptr<ListRecorder> listener(new ListRecorder());
  list->AddListener(listener.Get());
  const std::vector<std::pair<std::string, std::function<void()>>> cases = {
      {"Error: Can not Front on an empty list", [&] { list->Front(); }},
      {"Error: Can not Back on an empty list", [&] { list->Back(); }},
      {"Error: Can not PopFront on an empty list", [&] { list->PopFront(); }},
      {"Error: Can not PopBack on an empty list", [&] { list->PopBack(); }},
      {"Error: The iterator does not refer to an element of this container", [&] { list->Remove(list->End()); }},
      {"Error: The iterator does not refer to an element of this container", [&] { list->Remove(other->Begin()); }},
  };
  for (const auto& [text, call] : cases) EXPECT_EQ(qz_test::FailureOf(call), text);
  EXPECT_TRUE(listener->m_events.empty());
  EXPECT_EQ(other->GetSize(), 1u);
}

// ---- Iterators ---------------------------------------------------------------------

TEST(ThreadSafeList, IteratorsWalkAndCompare) {
  Ptr<IntList> list(new IntList());
  for (int i = 1; i <= 3; ++i) list->PushBack(i);
  IntList::Iterator it = list->Begin();
  IntList::Iterator copy = it;
  EXPECT_TRUE(it == copy);
  EXPECT_EQ(*it++, 1);
  EXPECT_EQ(*it, 2);
  EXPECT_TRUE(it != copy);
  copy = it;
  EXPECT_TRUE(it == copy);
  *copy = 20;  // a mutable iterator writes through
  EXPECT_EQ(list->Front(), 1);
  EXPECT_EQ(Contents(*list), "1203");
  EXPECT_TRUE(++++it == list->End());
  EXPECT_TRUE(IntList::Iterator() == IntList::Iterator());
  EXPECT_FALSE(IntList::Iterator() == list->End());
}

TEST(ThreadSafeList, IteratorKeepsItsListAlive) {
  Ptr<IntList> list(new IntList());
  list->PushBack(7);
  IntList::Iterator it = list->Begin();
  list.Reset();
  EXPECT_EQ(*it, 7);
}

// A live iterator keeps every other thread out; copies, assignments and moves
// of iterators leave the lock balanced once they are all gone.
TEST(ThreadSafeList, IteratorHoldsTheLockForItsWholeLife) {
  Ptr<IntList> list(new IntList());
  Ptr<IntList> second(new IntList());
  list->PushBack(1);
  std::unique_ptr<FunctionThread> thread;
  std::atomic<bool> done{false};
  {
    IntList::Iterator it = list->Begin();
    IntList::Iterator copy(it);
    IntList::Iterator assigned = second->Begin();
    assigned = copy;  // gives back the second list's lock
    assigned = assigned;
    IntList::Iterator moved(std::move(copy));
    IntList::Iterator target;
    target = std::move(moved);
    EXPECT_TRUE(FinishesOnAnotherThread([&] { second->PushBack(2); }, 10'000'000, thread, done));
    thread.reset();
    done = false;
    EXPECT_FALSE(FinishesOnAnotherThread([&] { list->PushBack(2); }, 20'000, thread, done));
  }
  thread.reset();  // joins: the other thread got the lock once the iterators were gone
  EXPECT_TRUE(done);
  EXPECT_EQ(Contents(*list), "12");
}

// ---- Map --------------------------------------------------------------------------------

TEST(ThreadSafeMap, GetCreatesAnEmptyEntryWithoutNotifying) {
  Ptr<StringMap> map(new StringMap());
  Ptr<MapRecorder> listener(new MapRecorder());
  map->AddListener(listener.Get());
  EXPECT_EQ(map->Get("k"), "");
  EXPECT_EQ(map->GetSize(), 1u);
  EXPECT_FALSE(map->Empty());
  EXPECT_TRUE(listener->m_events.empty());
}

TEST(ThreadSafeMap, SetNotifiesBeforeStoring) {
  Ptr<StringMap> map(new StringMap());
  Ptr<MapRecorder> listener(new MapRecorder([&] {
    std::string seen = map->Get("k");  // Get adds the key without telling anyone
    return seen + "/" + std::to_string(map->GetSize());
  }));
  map->AddListener(listener.Get());
  map->Set("k", "one");
  map->Set("k", "two");  // a replacement is told as an addition too
  EXPECT_EQ(map->Get("k"), "two");
  map->Remove(map->Find("k"));
  map->Clear();
  EXPECT_EQ(listener->m_events, (std::vector<std::string>{"added /1", "added one/1", "removed two/1", "removed /1"}));
}

TEST(ThreadSafeMap, IteratesInKeyOrderAndFinds) {
  Ptr<StringMap> map(new StringMap());
  map->Set("b", "2");
  map->Set("a", "1");
  map->Set("c", "3");
  std::string walked;
  for (StringMap::Iterator it = map->Begin(); it != map->End(); ++it) walked += it->first + it->second;
  EXPECT_EQ(walked, "a1b2c3");
  const StringMap& constant = *map;
  EXPECT_EQ(constant.Begin()->first, "a");
  EXPECT_TRUE(map->Find("x") == map->End());
  map->Remove(map->Find("b"));
  EXPECT_EQ(map->GetSize(), 2u);
  EXPECT_EQ(qz_test::FailureOf([&] { map->Remove(map->Find("x")); }),
            "Error: The iterator does not refer to an element of this container");
}

TEST(ThreadSafeMap, LockGuardsSeveralOperationsAsOne) {
  Ptr<StringMap> map(new StringMap());
  qz::Lock<StringMap> guard(*map);
  map->Set("a", "1");
  EXPECT_EQ(map->GetSize(), 1u);  // re-entrant under the caller's lock
  qz::Lock<const StringMap> nested(*map);
  EXPECT_EQ(map->Get("a"), "1");
}

// ---- Sorted array -------------------------------------------------------------------

TEST(SortedArray, KeepsValuesAscending) {
  qz::SortedArray<int> array;
  for (int v : {5, 1, 3, 3}) array.AddObject(v);
  ASSERT_EQ(array.GetSize(), 4u);
  std::vector<int> values;
  for (unsigned i = 0; i < array.GetSize(); ++i) values.push_back(array.GetObjectW(i));
  EXPECT_EQ(values, (std::vector<int>{1, 3, 3, 5}));

  struct Search {
    int value;
    bool found;
    unsigned position;
  };
  for (const Search& s : {Search{4, false, 3}, Search{0, false, 0}, Search{9, false, 4}, Search{5, true, 3},
                          Search{1, true, 0}}) {
    SCOPED_TRACE(s.value);
    unsigned position = 99;
    EXPECT_EQ(array.FindObject(s.value, position), s.found);
    EXPECT_EQ(position, s.position);
  }
  unsigned position = 99;
  EXPECT_TRUE(array.FindObject(3, position));
  EXPECT_EQ(array.GetObjectW(position), 3);

  array.RemoveObject(3);
  array.RemoveObject(7);
  EXPECT_EQ(array.GetSize(), 3u);
  EXPECT_TRUE(array.FindObject(3, position));
  array.RemoveObjectAtPos(0);
  const qz::SortedArray<int>& constant = array;
  EXPECT_EQ(constant.GetObjectW(0), 3);
  EXPECT_EQ(constant.GetObjectW(1), 5);
}

TEST(SortedArray, EmptySearchAndPositionsBeyondTheEnd) {
  qz::SortedArray<int> array;
  unsigned position = 99;
  EXPECT_FALSE(array.FindObject(1, position));
  EXPECT_EQ(position, 0u);
  array.AddObject(1);
  EXPECT_EQ(qz_test::FailureOf([&] { array.GetObjectW(1); }),
            "Error: Position 1 is beyond the end of the sorted array of size 1");
  EXPECT_EQ(qz_test::FailureOf([&] { array.RemoveObjectAtPos(5); }),
            "Error: Position 5 is beyond the end of the sorted array of size 1");
}

TEST(SortedArray, CopySwapAndClear) {
  qz::SortedArray<int> a;
  a.Reserve(8);
  a.AddObject(2);
  qz::SortedArray<int> b(a);
  b.AddObject(1);
  EXPECT_EQ(a.GetSize(), 1u);
  a.Swap(b);
  EXPECT_EQ(a.GetSize(), 2u);
  EXPECT_EQ(b.GetSize(), 1u);
  b = a;
  EXPECT_EQ(b.GetObjectW(0), 1);
  b.Clear();
  EXPECT_TRUE(b.Empty());
  EXPECT_EQ(a.GetSize(), 2u);
}

}  // namespace
