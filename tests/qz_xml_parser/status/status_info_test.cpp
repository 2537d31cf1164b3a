// Status documents: lookups, updates, pruning, locking and the XML form in
// memory (the file round trips are golden cases under golden/status/).

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/qz_test_util.h"
#include "qz_system/qz_clock.h"
#include "qz_xml_parser/status/qz_status_info.h"
#include "qz_xml_parser/status/status_test_util.h"

namespace {

using qz::Ptr;
using qz::PtrView;
using qz::StatusInfo;
using qz::StatusMessage;

using qz_status_test::Text;

// The value of the message, or "<none>".
std::string ValueOf(PtrView<StatusMessage> message) {
  return message ? message->GetValue().GetString() : std::string("<none>");
}

std::string Write(const StatusInfo& info) { return info.XmlWriteToBuffer(false, "status.xml"); }

Ptr<StatusInfo> Read(const std::string& text) {
  Ptr<StatusInfo> info(new StatusInfo(0));
  info->XmlReadFromBuffer(text, "status.xml");
  return info;
}

const std::string kNs = "http://www.velmor.com/cpx/2004/03/";

// Two groups of two objects, with secondary entries, values named by where
// they are: "A/o1//n1".
Ptr<StatusInfo> Sample() {
  Ptr<StatusInfo> info(new StatusInfo(1000));
  for (const char* group : {"B", "A"}) {
    for (const char* object : {"o2", "o1"}) {
      for (const char* object2 : {"", "s"}) {
        for (const char* name : {"n2", "n1"}) {
          const std::string where = std::string(group) + "/" + object + "/" + object2 + "/" + name;
          info->SetValue(group, object, object2, name, Text(where), 1000, false);
        }
      }
    }
  }
  return info;
}

TEST(StatusInfoFind, EightFormsByKeyAndPosition) {
  Ptr<StatusInfo> info = Sample();
  const StatusInfo& c = *info;
  const struct {
    const char* form;
    std::function<PtrView<StatusMessage>()> find;
    const char* expected;
  } cases[] = {
      {"s s s s", [&] { return c.FindMessage("B", "o1", "s", "n2"); }, "B/o1/s/n2"},
      {"s s s s missing name", [&] { return c.FindMessage("B", "o1", "s", "n3"); }, "<none>"},
      {"s s s p", [&] { return c.FindMessage("A", "o2", "", 0u); }, "A/o2//n1"},
      {"s s s p at size", [&] { return c.FindMessage("A", "o2", "", 2u); }, "<none>"},
      {"s p p s", [&] { return c.FindMessage("A", 1u, 1u, "n1"); }, "A/o2/s/n1"},
      {"s p p s object at size", [&] { return c.FindMessage("A", 2u, 0u, "n1"); }, "<none>"},
      {"s p p p", [&] { return c.FindMessage("B", 0u, 0u, 1u); }, "B/o1//n2"},
      {"s p p p secondary at size", [&] { return c.FindMessage("B", 0u, 2u, 0u); }, "<none>"},
      {"p s s s", [&] { return c.FindMessage(1u, "o1", "", "n1"); }, "B/o1//n1"},
      {"p s s s group at size", [&] { return c.FindMessage(2u, "o1", "", "n1"); }, "<none>"},
      {"p s s p", [&] { return c.FindMessage(0u, "o2", "s", 1u); }, "A/o2/s/n2"},
      {"p p p s", [&] { return c.FindMessage(0u, 0u, 0u, "n2"); }, "A/o1//n2"},
      {"p p p p", [&] { return c.FindMessage(1u, 1u, 1u, 1u); }, "B/o2/s/n2"},
      {"p p p p smallest", [&] { return c.FindMessage(0u, 0u, 0u, 0u); }, "A/o1//n1"},
      {"p p p p name at size", [&] { return c.FindMessage(0u, 0u, 0u, 2u); }, "<none>"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.form);
    EXPECT_EQ(ValueOf(row.find()), row.expected);
  }
}

TEST(StatusInfoFind, ValuesAndDefaults) {
  Ptr<StatusInfo> info(new StatusInfo(5));
  info->SetValue("G", "o", "", "a", Text("1"), 10, false);
  info->SetValue("G", "o", "", "b", Text("2"), 20, false);
  info->SetValue("G", "o", "x", "c", Text("3"), 30, false);
  info->SetValue("G", "only2", "x", "c", Text("4"), 40, false);

  std::string value = "untouched";
  int64_t timestamp = -1;
  EXPECT_FALSE(info->FindValue("G", "o", "", "c", value, timestamp));
  EXPECT_EQ(value, "untouched");
  EXPECT_EQ(timestamp, -1);
  EXPECT_TRUE(info->FindValue("G", "o", "x", "c", value, timestamp));
  EXPECT_EQ(value, "3");
  EXPECT_EQ(timestamp, 30);
  EXPECT_EQ(info->GetValue("G", "o", "", "b", "def"), "2");
  EXPECT_EQ(info->GetValue("G", "o", "", "z", "def"), "def");

  // Only the entry with the empty secondary ID counts, added to what the map holds.
  StatusInfo::Values values{{"a", Text("old")}, {"keep", Text("k")}};
  EXPECT_TRUE(info->FindValues("G", "o", values));
  EXPECT_EQ(values, (StatusInfo::Values{{"a", Text("1")}, {"b", Text("2")}, {"keep", Text("k")}}));
  StatusInfo::Values none{{"keep", Text("k")}};
  EXPECT_FALSE(info->FindValues("G", "only2", none));
  EXPECT_FALSE(info->FindValues("G", "missing", none));
  EXPECT_EQ(none.size(), 1u);
  EXPECT_TRUE(info->GetValues("G", "only2").empty());

  EXPECT_TRUE(info->HasGroup("G"));
  EXPECT_TRUE(info->HasObjectID("G", "only2"));
  EXPECT_TRUE(info->HasObjectID2("G", "only2", "x"));
  EXPECT_FALSE(info->HasObjectID2("G", "only2", ""));
  EXPECT_FALSE(info->HasObjectID("H", "o"));
}

TEST(StatusInfoFind, ObjectIdsBelowAUri) {
  Ptr<StatusInfo> info(new StatusInfo(5));
  for (const char* id : {"http://h:1/ws", "http://h:1/ws/p1", "http://h:1/ws/p1/m", "http://h:2/ws/p1",
                         "https://h:1/ws/p1", "http://h:1/wsx/p1", "http://h:1/other", "plain"}) {
    info->SetValue("G", id, "", "n", Text("v"), 1, false);
  }
  EXPECT_EQ(info->GetObjectIDs("G", "http://h:1/ws"),
            (std::vector<std::string>{"http://h:1/ws", "http://h:1/ws/p1", "http://h:1/ws/p1/m"}));
  EXPECT_EQ(info->GetObjectIDs("G", "plain"), std::vector<std::string>{"plain"});
  EXPECT_EQ(info->GetObjectIDs("G", "").size(), 8u);
  EXPECT_TRUE(info->GetObjectIDs("H", "").empty());
}

TEST(StatusInfoSet, KeepNewer) {
  const struct {
    int64_t stored;
    int64_t given;
    bool keepNewer;
    const char* expected;
  } cases[] = {
      {100, 99, true, "old"},    // older: kept
      {100, 100, true, "new"},   // equal: replaced
      {100, 101, true, "new"},
      {100, 99, false, "new"},   // flag off: always replaced
      {-5, -6, true, "old"},     // signed comparison
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(std::to_string(row.stored) + " vs " + std::to_string(row.given));
    Ptr<StatusInfo> info(new StatusInfo(1));
    info->SetValue("G", "o", "", "n", Text("old"), row.stored, false);
    info->SetValue("G", "o", "", "n", Text("new"), row.given, row.keepNewer);
    EXPECT_EQ(ValueOf(info->FindMessage("G", "o", "", "n")), row.expected);
  }
}

TEST(StatusInfoSet, MessagesAreTheDocumentsOwnCopies) {
  Ptr<StatusInfo> source(new StatusInfo(1));
  source->SetValue("G", "o", "s", "n", Text("v"), 7, false);
  Ptr<StatusMessage> message(source->FindMessage("G", "o", "s", "n"));
  EXPECT_EQ(message->GetParent(), source.Get());

  Ptr<StatusInfo> target(new StatusInfo(2));
  target->SetValue(Ptr<const StatusMessage>(message), false);
  target->SetValue(Ptr<const StatusMessage>(), false);  // nothing
  PtrView<StatusMessage> copy = target->FindMessage("G", "o", "s", "n");
  ASSERT_TRUE(copy);
  EXPECT_NE(copy.Get(), message.Get());
  EXPECT_EQ(copy->GetParent(), target.Get());
  EXPECT_EQ(copy->GetTimestamp(), 7);
  EXPECT_EQ(copy->GetMessageGroup(), "G");
  EXPECT_EQ(copy->GetObjectID2(), "s");

  // Copies of a document share its messages, which keep naming the source;
  // a message outliving its document loses its parent.
  Ptr<StatusInfo> copied(new StatusInfo(*source));
  EXPECT_EQ(copied->FindMessage("G", "o", "s", "n").Get(), message.Get());
  EXPECT_EQ(message->GetParent(), source.Get());
  source = Ptr<StatusInfo>();
  EXPECT_FALSE(message->HasParent());
  EXPECT_EQ(copied->FindMessage("G", "o", "s", "n").Get(), message.Get());
}

TEST(StatusInfoSet, ValuesAndDocuments) {
  Ptr<StatusInfo> info(new StatusInfo(1));
  info->SetValues("G", "o", {{"a", Text("1")}, {"b", Text("2")}}, 50, false);
  EXPECT_EQ(info->GetValues("G", "o"), (StatusInfo::Values{{"a", Text("1")}, {"b", Text("2")}}));

  Ptr<StatusInfo> other(new StatusInfo(2));
  other->SetValue("G", "o", "", "a", Text("older"), 40, false);
  other->SetValue("H", "p", "x", "c", Text("3"), 60, false);
  info->SetValues(PtrView<const StatusInfo>(other), true);
  EXPECT_EQ(info->GetValue("G", "o", "", "a", ""), "1");
  EXPECT_EQ(info->GetValue("H", "p", "x", "c", ""), "3");
  info->SetValues(PtrView<const StatusInfo>(other), false);
  EXPECT_EQ(info->GetValue("G", "o", "", "a", ""), "older");
}

TEST(StatusInfoRemove, ByKeysMessagesAndDocuments) {
  Ptr<StatusInfo> info(new StatusInfo(1));
  info->SetValue("G", "o", "", "n", Text("plain"), 1, false);
  info->SetValue("G", "o", "x", "n", Text("secondary"), 1, false);

  // The message removes itself under its own keys, not the plain one.
  Ptr<StatusMessage> secondary(info->FindMessage("G", "o", "x", "n"));
  info->RemoveValue(Ptr<const StatusMessage>(secondary));
  EXPECT_FALSE(info->FindMessage("G", "o", "x", "n"));
  EXPECT_EQ(ValueOf(info->FindMessage("G", "o", "", "n")), "plain");
  EXPECT_FALSE(info->HasObjectID2("G", "o", "x"));

  // The three-key form: the plain entry only; levels left empty go.
  info->SetValue("G", "o", "x", "n", Text("secondary"), 1, false);
  info->RemoveValue("G", "o", "n");
  EXPECT_FALSE(info->HasObjectID2("G", "o", ""));
  EXPECT_TRUE(info->HasObjectID2("G", "o", "x"));
  info->RemoveValue("G", "o", "n");  // no plain entry: nothing
  EXPECT_TRUE(info->HasObjectID2("G", "o", "x"));
  info->RemoveValue(Ptr<const StatusMessage>(info->FindMessage("G", "o", "x", "n")));
  EXPECT_TRUE(info->IsEmpty());

  info->SetValues("G", "o", {{"a", Text("1")}, {"b", Text("2")}, {"c", Text("3")}}, 1, false);
  info->SetValue("G", "p", "", "a", Text("1"), 1, false);
  info->SetValue("H", "q", "", "a", Text("1"), 1, false);
  info->RemoveValues("G", "o", std::vector<std::string>{"a", "c", "missing"});
  EXPECT_EQ(info->GetValues("G", "o"), (StatusInfo::Values{{"b", Text("2")}}));
  info->RemoveValues("G", "o");
  EXPECT_FALSE(info->HasObjectID("G", "o"));
  info->RemoveValues("G", "p");
  EXPECT_FALSE(info->HasGroup("G"));

  Ptr<StatusInfo> other(new StatusInfo(1));
  other->SetValue("H", "q", "", "a", Text("anything"), 99, false);
  info->SetValue("H", "q", "", "b", Text("2"), 1, false);
  info->RemoveValues(PtrView<const StatusInfo>(other));
  EXPECT_FALSE(info->FindMessage("H", "q", "", "a"));
  EXPECT_TRUE(info->FindMessage("H", "q", "", "b"));
  info->RemoveValues("H");
  EXPECT_TRUE(info->IsEmpty());
  info->SetValue("H", "q", "", "b", Text("2"), 1, false);
  info->RemoveAllValues();
  EXPECT_TRUE(info->IsEmpty());
}

TEST(StatusInfoRemove, OlderThanATime) {
  Ptr<StatusInfo> info = Read("<Status xmlns='" + kNs +
                              "' SourceTimestamp='1'><Empty/><G><Object Name='bare'/></G></Status>");
  info->SetValue("G", "o", "", "old", Text("x"), 99, false);
  info->SetValue("G", "o", "", "equal", Text("x"), 100, false);
  info->SetValue("G", "o", "s", "old", Text("x"), 10, false);
  info->SetValue("H", "p", "", "old", Text("x"), 10, false);
  info->RemoveValues(int64_t{100});
  EXPECT_FALSE(info->FindMessage("G", "o", "", "old"));
  EXPECT_TRUE(info->FindMessage("G", "o", "", "equal"));
  EXPECT_FALSE(info->HasObjectID2("G", "o", "s"));
  EXPECT_FALSE(info->HasObjectID("G", "bare"));  // empty before: removed as well
  EXPECT_FALSE(info->HasGroup("Empty"));
  EXPECT_FALSE(info->HasGroup("H"));
}

TEST(StatusInfoReplace, RemovesWhatTheOtherNoLongerReports) {
  Ptr<StatusInfo> info(new StatusInfo(1));
  info->SetValue("G", "kept", "", "n", Text("stale but reported"), 1, false);
  info->SetValue("G", "gone", "", "n", Text("stale"), 1, false);
  info->SetValue("G", "gone", "s", "n", Text("stale"), 1, false);
  // Entries in key order: "a" all stale, "b" fresh, "c" stale but after "b".
  info->SetValue("G", "mixed", "a", "n", Text("stale"), 1, false);
  info->SetValue("G", "mixed", "b", "m", Text("stale"), 1, false);
  info->SetValue("G", "mixed", "b", "n", Text("fresh"), 950, false);
  info->SetValue("G", "mixed", "c", "n", Text("stale"), 1, false);
  info->SetValue("Old", "o", "", "n", Text("stale"), 1, false);

  Ptr<StatusInfo> other(new StatusInfo(1000));
  other->SetValue("G", "kept", "", "other", Text("new"), 1000, false);
  other->SetValue("New", "o", "", "n", Text("new"), 1000, false);

  Ptr<StatusInfo> untouched(new StatusInfo(*info));
  untouched->Replace(PtrView<const StatusInfo>(other), false, false, 100);
  EXPECT_TRUE(untouched->HasObjectID("G", "gone"));
  EXPECT_TRUE(untouched->HasGroup("New"));

  info->Replace(PtrView<const StatusInfo>(other), false, true, 100);
  EXPECT_TRUE(info->FindMessage("G", "kept", "", "n"));
  EXPECT_TRUE(info->FindMessage("G", "kept", "", "other"));
  EXPECT_FALSE(info->HasObjectID("G", "gone"));
  EXPECT_FALSE(info->HasObjectID2("G", "mixed", "a"));
  EXPECT_TRUE(info->HasObjectID2("G", "mixed", "b"));
  EXPECT_TRUE(info->HasObjectID2("G", "mixed", "c"));
  EXPECT_FALSE(info->HasGroup("Old"));
  EXPECT_TRUE(info->HasGroup("New"));

  // The limit: a message exactly maxAge old is fresh.
  Ptr<StatusInfo> edge(new StatusInfo(1));
  edge->SetValue("G", "o", "", "n", Text("x"), 900, false);
  Ptr<StatusInfo> later(new StatusInfo(1000));
  edge->Replace(PtrView<const StatusInfo>(later), false, true, 100);
  EXPECT_TRUE(edge->HasObjectID("G", "o"));
  edge->Replace(PtrView<const StatusInfo>(later), false, true, 99);
  EXPECT_TRUE(edge->IsEmpty());
}

TEST(StatusInfoExtract, ByObjectBelowAUriAndByGroup) {
  Ptr<StatusInfo> info(new StatusInfo(1));
  info->SetValue("G", "http://h:1/ws", "", "n", Text("ws"), 1, false);
  info->SetValue("G", "http://h:1/ws/p1", "x", "n", Text("p1"), 1, false);
  info->SetValue("G", "http://h:2/ws/p1", "", "n", Text("other host"), 1, false);
  info->SetValue("H", "o", "", "n", Text("h"), 1, false);

  Ptr<StatusInfo> target(new StatusInfo(1));
  EXPECT_FALSE(info->ExtractMessages(target, "G", "http://h:1/ws/p2", false));
  EXPECT_FALSE(info->ExtractMessages(target, "X", "http://h:1/ws", false));
  EXPECT_TRUE(info->ExtractMessages(target, "G", "http://h:1/ws", false));
  EXPECT_EQ(target->GetObjectIDs("G", ""), std::vector<std::string>{"http://h:1/ws"});

  target = new StatusInfo(1);
  EXPECT_TRUE(info->ExtractMessages(target, "G", "http://h:1/ws", true));
  EXPECT_EQ(target->GetObjectIDs("G", ""), (std::vector<std::string>{"http://h:1/ws", "http://h:1/ws/p1"}));
  EXPECT_EQ(target->FindMessage("G", "http://h:1/ws/p1", "x", "n")->GetParent(), target.Get());
  EXPECT_FALSE(info->ExtractMessages(target, "G", "http://h:3/", true));

  target = new StatusInfo(1);
  EXPECT_TRUE(info->ExtractMessages(target, "H"));
  EXPECT_FALSE(info->ExtractMessages(target, "missing"));
  EXPECT_EQ(ValueOf(target->FindMessage("H", "o", "", "n")), "h");
  EXPECT_FALSE(target->HasGroup("G"));
}

// A document with a real lock: re-entrant, and counting how deep it is held.
class LockedStatusInfo : public StatusInfo {
 public:
  LockedStatusInfo() : StatusInfo(1) {}
  void Lock() const override {
    m_mutex.lock();
    ++m_depth;
    ++m_locks;
  }
  void Unlock() const override {
    --m_depth;
    m_mutex.unlock();
  }
  int Depth() const { return m_depth; }
  int Locks() const { return m_locks; }

 private:
  mutable std::recursive_mutex m_mutex;
  mutable int m_depth = 0;
  mutable int m_locks = 0;
};

TEST(StatusInfoLock, EveryOperationLocksAndUnlocks) {
  Ptr<LockedStatusInfo> info(new LockedStatusInfo());
  Ptr<LockedStatusInfo> other(new LockedStatusInfo());
  other->SetValue("G", "o", "", "n", Text("x"), 5, false);
  const std::vector<std::pair<const char*, std::function<void()>>> operations = {
      {"SetValue", [&] { info->SetValue("G", "o", "", "n", Text("x"), 1, false); }},
      {"FindMessage", [&] { info->FindMessage(0u, 0u, 0u, 0u); }},
      {"GetValue", [&] { info->GetValue("G", "o", "", "n", ""); }},
      {"GetObjectIDs", [&] { info->GetObjectIDs("G", "http://h/"); }},
      {"SetValues", [&] { info->SetValues(PtrView<const StatusInfo>(other), true); }},
      {"Replace", [&] { info->Replace(PtrView<const StatusInfo>(other), true, true, 10); }},
      {"ExtractMessages", [&] { info->ExtractMessages(Ptr<StatusInfo>(other), "G"); }},
      {"RemoveValues", [&] { info->RemoveValues(int64_t{0}); }},
      {"XmlWriteToBuffer", [&] { Write(*info); }},
  };
  for (const auto& [name, operation] : operations) {
    SCOPED_TRACE(name);
    const int before = info->Locks();
    operation();
    EXPECT_GT(info->Locks(), before);
    EXPECT_EQ(info->Depth(), 0);
    EXPECT_EQ(other->Depth(), 0);
  }

  // Unlocked on the way out of a failure too.
  info->SetValue("bad:group", "o", "", "n", Text("x"), 1, false);
  EXPECT_NE(qz_test::FailureOf([&] { Write(*info); }).find("can't write start element"), std::string::npos);
  EXPECT_EQ(info->Depth(), 0);

  // The map form takes no lock of its own: one per entry, through SetValue.
  const int before = info->Locks();
  info->SetValues("G", "o", {{"a", Text("1")}, {"b", Text("2")}}, 1, false);
  EXPECT_EQ(info->Locks() - before, 2);
  const int unlocked = info->Locks();
  info->GetConstMessageGroups();
  EXPECT_EQ(info->Locks(), unlocked);
}

TEST(StatusInfoXml, TimestampsAndEmptyValues) {
  Ptr<StatusInfo> info(new StatusInfo(100));
  info->SetValue("G", "o", "", "same", Text("a"), 100, false);
  info->SetValue("G", "o", "", "other", Text("b"), 42, false);
  info->SetValue("G", "o", "", "empty", qz::ValueType(), 100, false);
  const std::string text = Write(*info);
  EXPECT_NE(text.find("Name=\"same\">a<"), std::string::npos) << text;
  EXPECT_NE(text.find("Name=\"other\" SourceTimestamp=\"42\">b<"), std::string::npos) << text;
  EXPECT_NE(text.find("Name=\"empty\"/>"), std::string::npos) << text;

  // Read by a document of another time, the untimed message takes the reader's.
  Ptr<StatusInfo> back = Read(text);
  EXPECT_EQ(back->GetTimestamp(), 100);
  EXPECT_EQ(back->FindMessage("G", "o", "", "same")->GetTimestamp(), 100);
  EXPECT_EQ(back->FindMessage("G", "o", "", "other")->GetTimestamp(), 42);
  EXPECT_TRUE(back->FindMessage("G", "o", "", "empty")->GetValue().IsEmpty());
  EXPECT_EQ(back->FindMessage("G", "o", "", "same")->GetParent(), back.Get());

  // A message without a document always carries its time.
  Ptr<StatusMessage> alone(new StatusMessage("G", "o", "", "n", Text("v"), 100, qz::Alias<StatusInfo>()));
  EXPECT_NE(alone->XmlWriteToBuffer(false, "m").find("SourceTimestamp=\"100\""), std::string::npos);

  // Without "SourceTimestamp" the document takes the reading time.
  const int64_t before = qz::QZ_Now();
  Ptr<StatusInfo> now = Read("<Status xmlns='" + kNs + "'><G><Object Name='o'><Value Name='n'>v</Value></Object></G></Status>");
  const int64_t after = qz::QZ_Now();
  EXPECT_GE(now->GetTimestamp(), before);
  EXPECT_LE(now->GetTimestamp(), after);
  EXPECT_EQ(now->FindMessage("G", "o", "", "n")->GetTimestamp(), now->GetTimestamp());

  Ptr<StatusInfo> empty = Read("<Status xmlns='" + kNs + "' SourceTimestamp='-3'/>");
  EXPECT_TRUE(empty->IsEmpty());
  EXPECT_EQ(empty->GetTimestamp(), -3);
}

TEST(StatusInfoXml, WritesOnlyWhatItReadsBack) {
  const struct {
    const char* group;
    const char* object;
    const char* name;
    const char* failure;
  } cases[] = {
      {"a:b", "o", "n", "can't write start element"},
      {"1a", "o", "n", "can't write start element"},
      {"", "o", "n", "can't write start element"},
      {"a b", "o", "n", "can't write start element"},
      {"G", "", "n", "can't write required attribute"},
      {"G", "o", "", "can't write required attribute"},
      {"G", "o", "a b", "malformed name"},
      {"G", "o", "a:b", "no failure"},  // an XML Name may hold a colon
      {"G-1.x", "o", "n", "no failure"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(std::string(row.group) + "|" + row.object + "|" + row.name);
    Ptr<StatusInfo> info(new StatusInfo(1));
    info->SetValue(row.group, row.object, "", row.name, Text("v"), 1, false);
    std::string failure = "no failure";
    std::string text;
    try {
      text = Write(*info);
    } catch (const qz::ExceptionType& e) {
      failure = qz_test::FirstText(e);
    }
    EXPECT_EQ(failure, row.failure);
    if (failure == "no failure") {
      EXPECT_EQ(ValueOf(Read(text)->FindMessage(row.group, row.object, "", row.name)), "v");
    }
  }
}

TEST(StatusInfoXml, FailedReadKeepsWhatItRead) {
  Ptr<StatusInfo> info(new StatusInfo(0));
  const std::string text = "<Status xmlns='" + kNs +
                           "' SourceTimestamp='1'><G><Object Name='o'><Value Name='a'>1</Value>"
                           "<Value>no name</Value></Object></G></Status>";
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { info->XmlReadFromBuffer(text, "bad.xml"); })),
            "can't read required attribute");
  EXPECT_EQ(ValueOf(info->FindMessage("G", "o", "", "a")), "1");
  EXPECT_EQ(info->FindMessage("G", "o", "", "a")->GetSourceFileUri(), "bad.xml");
}

}  // namespace
