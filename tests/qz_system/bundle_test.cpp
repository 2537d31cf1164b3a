// Composite bundles (their body, nesting and hostile counts), bundle
// conversions, the bundle expander and message lists.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "message_test.h"
#include "qz_system/qz_msg_envelope.h"

namespace {

using namespace qz_msg_test;
using qz::ControlMessage;
using qz::ControlMessage_CompositeBundle;
using qz::Message;
using qz::MessageList;
using qz::Ptr;
using qz::PtrView;

constexpr uint32_t kBundle = 0xCBCBCBCBu;
constexpr uint32_t kHeartbeat = 0xA1A1A1A1u;

Ptr<Message> Heartbeat(int64_t t) { return Ptr<Message>(new qz::ControlMessage_Heartbeat(t)); }
Ptr<Message> Reset(int64_t t) { return Ptr<Message>(new qz::ControlMessage_Reset(t)); }

Ptr<ControlMessage_CompositeBundle> Bundle(int64_t t, std::initializer_list<Ptr<Message>> members) {
  Ptr<ControlMessage_CompositeBundle> bundle(new ControlMessage_CompositeBundle(t));
  for (const Ptr<Message>& member : members) bundle->AddMessage(member);
  return bundle;
}

Bytes CompositeBody(int64_t t, uint32_t count, const std::vector<Bytes>& envelopes) {
  Bytes body = TimestampBody(t);
  Put32(body, count);
  for (const Bytes& envelope : envelopes) body.insert(body.end(), envelope.begin(), envelope.end());
  return body;
}

// Reads a composite body into a new bundle; the failure text or "no failure".
std::string ReadBody(const Bytes& body, Ptr<ControlMessage_CompositeBundle>* out = nullptr,
                     qz::ExceptionType* caught = nullptr) {
  Ptr<ControlMessage_CompositeBundle> bundle(new ControlMessage_CompositeBundle(0));
  if (out) *out = bundle;
  return FailureText([&] { bundle->DeserializeBody(body.data(), static_cast<unsigned int>(body.size())); }, caught);
}

// ---- The composite body

TEST(CompositeBody, EmptyBundleIsTwelveBytesAndReadsBackEmpty) {
  ControlMessage_CompositeBundle empty(3);
  EXPECT_EQ(empty.GetRequiredBufferSize(), 12u);
  const Bytes envelope = EnvelopeOf(empty);
  EXPECT_EQ(Hex(envelope), "cbcbcbcb" "00000018" "0000000000000003" "00000000" "cbcbcbcb");

  ControlMessage_CompositeBundle back(0);
  back.AddMessage(Heartbeat(0));  // dropped by the read
  unsigned int consumed = 0, needed = 0;
  ASSERT_TRUE(back.ReadFromEnvelope(envelope.data(), 24, consumed, needed));
  EXPECT_EQ(back.GetNumMessages(), 0u);
  EXPECT_EQ(back.GetTimestamp(), 3);
}

TEST(CompositeBody, NestedBundlesRoundTripByteForByte) {
  auto tracer = new qz::ControlMessage_Tracer(5);
  tracer->SetCreationUri("qz://src");
  Ptr<ControlMessage_CompositeBundle> inner = Bundle(5, {Reset(5), Ptr<Message>(tracer)});
  Ptr<ControlMessage_CompositeBundle> outer =
      Bundle(5, {Heartbeat(5), Ptr<Message>(inner), Bundle(5, {}), Heartbeat(5)});
  EXPECT_EQ(outer->GetRequiredBufferSize(), 12u + (12 + 8) + (12 + 12 + (12 + 8) + (12 + 36)) + (12 + 12) + (12 + 8));

  const Bytes envelope = EnvelopeOf(*outer);
  ControlMessage_CompositeBundle back(0);
  unsigned int consumed = 0, needed = 0;
  ASSERT_TRUE(back.ReadFromEnvelope(envelope.data(), static_cast<unsigned int>(envelope.size()), consumed, needed));
  EXPECT_EQ(consumed, envelope.size());
  EXPECT_TRUE(back.EquivalentTo(outer));
  ASSERT_EQ(back.GetNumMessages(), 4u);
  auto* innerBack = dynamic_cast<ControlMessage_CompositeBundle*>(back.GetMessageAtPos(1).Get());
  ASSERT_NE(innerBack, nullptr);
  EXPECT_EQ(static_cast<qz::ControlMessage_Tracer*>(innerBack->GetMessageAtPos(1).Get())->GetCreationUri(),
            "qz://src");
  EXPECT_EQ(EnvelopeOf(back), envelope);

  // Equivalence looks into the members.
  Ptr<ControlMessage_CompositeBundle> other = Bundle(5, {Heartbeat(5), Bundle(5, {Reset(5)}), Bundle(5, {}), Heartbeat(5)});
  EXPECT_FALSE(back.EquivalentTo(other));
  EXPECT_FALSE(back.EquivalentTo(Heartbeat(5)));
}

TEST(CompositeBody, MembersAreMadeWithTheBundlesControlMessage) {
  Ptr<TestDescriptor> descriptor(new TestDescriptor(7));
  ControlMessage_CompositeBundle bundle(descriptor, 1);
  EXPECT_EQ(bundle.GetControlMessage().Get(), descriptor.Get());
  const Bytes body = CompositeBody(1, 1, {Envelope(kBundle, CompositeBody(1, 0, {}))});
  bundle.DeserializeBody(body.data(), static_cast<unsigned int>(body.size()));
  auto* nested = dynamic_cast<ControlMessage_CompositeBundle*>(bundle.GetMessageAtPos(0).Get());
  ASSERT_NE(nested, nullptr);
  EXPECT_EQ(nested->GetControlMessage().Get(), descriptor.Get());
}

TEST(CompositeBody, CountsDecideHowManyMembersAreRead) {
  const Bytes two = CompositeBody(1, 2, {Envelope(kHeartbeat, TimestampBody(1)), Envelope(kHeartbeat, TimestampBody(2))});
  Bytes fewer = two;
  qz::WriteBigEndian32(fewer.data() + 8, 1);
  Ptr<ControlMessage_CompositeBundle> read;
  EXPECT_EQ(ReadBody(fewer, &read), "no failure");
  EXPECT_EQ(read->GetNumMessages(), 1u);

  Bytes more = two;
  qz::WriteBigEndian32(more.data() + 8, 3);
  qz::ExceptionType e;
  EXPECT_EQ(ReadBody(more, &read, &e), "Wrong length: missing magic number. Length {length}");
  EXPECT_EQ(ValueOf(e, "length"), std::to_string(two.size()));
  EXPECT_EQ(read->GetNumMessages(), 2u);  // what was read stays

  // A count from the wire far beyond the bytes present must not size anything.
  Bytes hostile = CompositeBody(1, 0xFFFFFFFFu, {});
  EXPECT_EQ(ReadBody(hostile, &read, &e), "Wrong length: missing magic number. Length {length}");
  EXPECT_EQ(ValueOf(e, "length"), "12");
}

TEST(CompositeBody, MalformedMembersFailWithTheirTexts) {
  const Bytes member = Envelope(kHeartbeat, TimestampBody(1));
  Bytes shortLength = member;
  qz::WriteBigEndian32(shortLength.data() + 4, 11);
  Bytes hugeLength = member;
  qz::WriteBigEndian32(hugeLength.data() + 4, 0xFFFFFFF8u);
  const struct {
    const char* name;
    Bytes body;
    const char* failure;
  } cases[] = {
      {"no timestamp", Bytes(7, 0), "wrong length: no timestamp"},
      {"no count", Bytes(11, 0), "Wrong length: missing number of messages. Length {length}"},
      {"half a magic", CompositeBody(1, 1, {Bytes{0xA1, 0xA1}}), "Wrong length: missing magic number. Length {length}"},
      {"no length", CompositeBody(1, 1, {Bytes(member.begin(), member.begin() + 6)}),
       "Wrong length: missing body size. Length {length}"},
      {"unknown magic", CompositeBody(1, 1, {Envelope(0x01010101u, TimestampBody(1))}),
       "No factory found for message with magic number: {magic_number}"},
      {"descriptor member", CompositeBody(1, 1, {Envelope(0x67676767u, TimestampBody(1))}),
       "No factory found for message with magic number: {magic_number}"},
      {"body past the end", CompositeBody(1, 1, {Bytes(member.begin(), member.end() - 5)}),
       "Wrong length: incorrect body size. Length {length}"},
      {"length below framing", CompositeBody(1, 1, {shortLength}), "Wrong length: incorrect body size. Length {length}"},
      {"length wraps", CompositeBody(1, 1, {hugeLength}), "Wrong length: incorrect body size. Length {length}"},
      {"trailing magic cut", CompositeBody(1, 1, {Bytes(member.begin(), member.end() - 2)}),
       "Wrong length: missing trailing magic number. Length {length}"},
      {"member body bad", CompositeBody(1, 1, {Envelope(kHeartbeat, Bytes(9, 0))}),
       "wrong length: unexpected data received"},
  };
  for (const auto& c : cases) {
    qz::ExceptionType e;
    EXPECT_EQ(ReadBody(c.body, nullptr, &e), c.failure) << c.name;
    if (std::string(c.failure).find("{length}") != std::string::npos) {
      EXPECT_EQ(ValueOf(e, "length"), std::to_string(c.body.size())) << c.name;  // the whole composite body
    }
  }

  qz::ExceptionType e;
  EXPECT_EQ(ReadBody(CompositeBody(1, 1, {Envelope(0x01010101u, TimestampBody(1))}), nullptr, &e),
            "No factory found for message with magic number: {magic_number}");
  EXPECT_EQ(ValueOf(e, "magic_number"), "16843009");
  EXPECT_EQ(ReadBody(CompositeBody(1, 1, {Envelope(kHeartbeat, TimestampBody(1), 0x97979797u)}), nullptr, &e),
            "Invalid message: magic numbers do not match");
  EXPECT_EQ(ValueOf(e, "magic_number_1"), "2711724449");
  EXPECT_EQ(ValueOf(e, "magic_number_2"), "2543294359");
}

// The body of `depth` bundles each holding the next, innermost empty.
Bytes NestedBody(unsigned int depth) {
  Bytes body;
  body.reserve(size_t(depth) * 28);
  for (unsigned int level = 1; level < depth; ++level) {
    Put64(body, 1);
    Put32(body, 1);
    Put32(body, kBundle);
    Put32(body, 24 * (depth - level));  // the envelope of the rest
  }
  Put64(body, 1);
  Put32(body, 0);
  for (unsigned int level = 1; level < depth; ++level) Put32(body, kBundle);
  return body;
}

TEST(CompositeBody, NestingIsBoundedSoHostileDepthFailsCleanly) {
  const unsigned int limit = ControlMessage_CompositeBundle::MAX_NESTING_DEPTH;
  Ptr<ControlMessage_CompositeBundle> read;
  ASSERT_EQ(ReadBody(NestedBody(limit), &read), "no failure");
  unsigned int depth = 1;
  for (PtrView<Message> at = read->GetMessageAtPos(0);;) {
    ++depth;
    auto* bundle = static_cast<ControlMessage_CompositeBundle*>(at.Get());
    if (bundle->GetNumMessages() == 0) break;
    at = bundle->GetMessageAtPos(0);
  }
  EXPECT_EQ(depth, limit);

  const char* const tooDeep = "Invalid message: composite bundles nested deeper than {max_depth} levels";
  EXPECT_EQ(ReadBody(NestedBody(limit + 1)), tooDeep);

  // 40,000 levels in one envelope: well under the size limit, and an error.
  const Bytes hostile = Envelope(kBundle, NestedBody(40000));
  ControlMessage_CompositeBundle bundle(0);
  unsigned int consumed = 0, needed = 0;
  EXPECT_EQ(FailureText([&] {
              bundle.ReadFromEnvelope(hostile.data(), static_cast<unsigned int>(hostile.size()), consumed, needed);
            }),
            tooDeep);
  // The guard unwinds: the thread reads ordinary bundles afterwards.
  EXPECT_EQ(ReadBody(NestedBody(3)), "no failure");
}

// ---- Bundle state

TEST(CompositeBundle, TimestampsReachNestedMembersAndNeedSoleOwnership) {
  Ptr<Message> shared = Heartbeat(1);
  Ptr<ControlMessage_CompositeBundle> inner = Bundle(1, {Reset(1), shared});
  Ptr<ControlMessage_CompositeBundle> outer(new ControlMessage_CompositeBundle(1));
  outer->AddMessage(inner);
  EXPECT_FALSE(outer->CanSetTimestamp());  // inner is also held here
  inner.Reset();
  EXPECT_TRUE(outer->CanSetTimestamp());   // only the bundle's direct members count
  outer->SetTimestamp(9);
  EXPECT_EQ(shared->GetTimestamp(), 9);
  auto* innerNow = static_cast<ControlMessage_CompositeBundle*>(outer->GetMessageAtPos(0).Get());
  EXPECT_EQ(innerNow->GetMessageAtPos(0)->GetTimestamp(), 9);
  EXPECT_TRUE(ControlMessage_CompositeBundle(1).CanSetTimestamp());
}

TEST(CompositeBundle, CopyIsDeepAndAssignmentShares) {
  Ptr<TestDescriptor> descriptor(new TestDescriptor(3));
  ControlMessage_CompositeBundle source(descriptor, 4);
  source.AddMessage(Heartbeat(4));
  source.AddMessage(Bundle(4, {Reset(4)}));

  Ptr<Message> copy = source.Copy(0);
  auto* deep = static_cast<ControlMessage_CompositeBundle*>(copy.Get());
  EXPECT_TRUE(deep->EquivalentTo(&source));
  EXPECT_NE(deep->GetMessageAtPos(0).Get(), source.GetMessageAtPos(0).Get());
  EXPECT_NE(deep->GetControlMessage().Get(), descriptor.Get());
  EXPECT_TRUE(descriptor->EquivalentTo(deep->GetControlMessage()));

  ControlMessage_CompositeBundle shallow(0);
  shallow.AddMessage(Reset(0));
  shallow = source;
  EXPECT_EQ(shallow.GetNumMessages(), 2u);
  EXPECT_EQ(shallow.GetMessageAtPos(1).Get(), source.GetMessageAtPos(1).Get());
  EXPECT_EQ(shallow.GetControlMessage().Get(), descriptor.Get());
  EXPECT_EQ(shallow.GetTimestamp(), 4);

  EXPECT_NE(FailureText([&] { shallow.AddMessage(PtrView<Message>()); }), "no failure");
}

TEST(CompositeBundle, ThreadSafetyReachesMembersAndReturnsOnlyForTheSoleHolder) {
  Ptr<Message> member = Heartbeat(1);
  Ptr<ControlMessage_CompositeBundle> inner = Bundle(1, {member});
  Ptr<ControlMessage_CompositeBundle> outer = Bundle(1, {inner});
  outer->MakeThreadSafe();
  EXPECT_TRUE(outer->IsThreadSafe());
  EXPECT_TRUE(inner->IsThreadSafe());
  EXPECT_TRUE(member->IsThreadSafe());

  Ptr<ControlMessage_CompositeBundle> second = outer;  // shared: nothing changes
  outer->MakeThreadUnSafe();
  EXPECT_TRUE(outer->IsThreadSafe());
  EXPECT_TRUE(member->IsThreadSafe());
  second.Reset();
  inner.Reset();
  outer->MakeThreadUnSafe();
  EXPECT_FALSE(outer->IsThreadSafe());
  EXPECT_TRUE(member->IsThreadSafe());  // held twice: stays atomic
  member.Reset();
  outer->MakeThreadUnSafe();
  auto* innerNow = static_cast<ControlMessage_CompositeBundle*>(outer->GetMessageAtPos(0).Get());
  EXPECT_FALSE(innerNow->GetMessageAtPos(0)->IsThreadSafe());
}

// ---- Conversions

TEST(BundleUtils, BundleFromListSharesMembersAndTakesTheFirstControlMessage) {
  Ptr<TestDescriptor> descriptor(new TestDescriptor(1));
  descriptor->SetTimestamp(8);
  MessageList list;
  list.push_back(Heartbeat(8));
  list.push_back(Ptr<Message>(descriptor));
  list.push_back(Reset(8));
  Ptr<ControlMessage_CompositeBundle> bundle = qz::MessageBundleUtils::CreateBundleFromList(list);
  EXPECT_EQ(bundle->GetTimestamp(), 8);
  ASSERT_EQ(bundle->GetNumMessages(), 3u);
  for (unsigned int i = 0; i < 3; ++i) EXPECT_EQ(bundle->GetMessageAtPos(i).Get(), list[i].Get());
  EXPECT_FALSE(list[0]->IsRefCountOne());
  EXPECT_EQ(bundle->GetControlMessage().Get(), descriptor.Get());
  EXPECT_FALSE(bundle->CanSetTimestamp());

  list[1] = Heartbeat(9);
  qz::ExceptionType e;
  EXPECT_EQ(FailureText([&] { qz::MessageBundleUtils::CreateBundleFromList(list); }, &e),
            "Invalid bundle: timestamps don't match");
  EXPECT_EQ(ValueOf(e, "message_position"), "2");
  EXPECT_EQ(ValueOf(e, "bundle_timestamp"), "8");
  EXPECT_EQ(ValueOf(e, "message_timestamp"), "9");

  EXPECT_EQ(qz::MessageBundleUtils::CreateBundleFromList(MessageList())->GetNumMessages(), 0u);
}

TEST(BundleUtils, ExtractAppendsABracketedRun) {
  MessageList list(Reset(1));
  Ptr<ControlMessage_CompositeBundle> inner = Bundle(2, {});
  Ptr<ControlMessage_CompositeBundle> bundle = Bundle(2, {Heartbeat(2), inner});
  qz::MessageBundleUtils::ExtractMessagesFromBundle(bundle, list);
  ASSERT_EQ(list.size(), 5u);
  EXPECT_NE(dynamic_cast<qz::ControlMessage_StartBundle*>(list[1].Get()), nullptr);
  EXPECT_EQ(list[1]->GetTimestamp(), 2);
  EXPECT_EQ(list[2].Get(), bundle->GetMessageAtPos(0).Get());
  EXPECT_EQ(list[3].Get(), inner.Get());  // nested bundles whole
  EXPECT_NE(dynamic_cast<qz::ControlMessage_EndBundle*>(list[4].Get()), nullptr);
  EXPECT_EQ(list[4]->GetTimestamp(), 2);

  // A body whose members carry other timestamps reads, but does not extract.
  const Bytes body = CompositeBody(5, 2, {Envelope(kHeartbeat, TimestampBody(5)), Envelope(kHeartbeat, TimestampBody(6))});
  Ptr<ControlMessage_CompositeBundle> read;
  ASSERT_EQ(ReadBody(body, &read), "no failure");
  MessageList out;
  qz::ExceptionType e;
  EXPECT_EQ(FailureText([&] { qz::MessageBundleUtils::ExtractMessagesFromBundle(read, out); }, &e),
            "Invalid bundle: timestamps don't match");
  EXPECT_EQ(ValueOf(e, "message_position"), "2");
  EXPECT_EQ(out.size(), 2u);  // start bracket and first member stay
}

TEST(BundleExpander, TurnsBundlesIntoRunsAndDropsLooseBrackets) {
  RecordingProcessor consumer;
  qz::MessageProcessor_BundleExpander expander(&consumer);
  Ptr<ControlMessage_CompositeBundle> bundle = Bundle(3, {Heartbeat(3), Reset(3), Heartbeat(3)});
  EXPECT_TRUE(bundle->ProcessMessage(&expander));
  EXPECT_EQ(consumer.m_seen, (std::vector<std::string>{"StartBundle", "Heartbeat", "Reset", "Heartbeat", "EndBundle"}));
  EXPECT_EQ(expander.GetMsgsProcessed(), 3u);

  consumer.m_seen.clear();
  Ptr<Message> loose[] = {Ptr<Message>(new qz::ControlMessage_StartBundle(1)), Ptr<Message>(new qz::ControlMessage_EndBundle(1)),
                          Ptr<Message>(new qz::ControlMessage_Marker(1)), Ptr<Message>(new TestDescriptor())};
  for (const Ptr<Message>& message : loose) EXPECT_TRUE(message->ProcessMessage(&expander));
  EXPECT_TRUE(consumer.m_seen.empty());
  EXPECT_EQ(expander.GetMsgsProcessed(), 3u);

  Ptr<Message> tracer(new qz::ControlMessage_Tracer(1));
  EXPECT_TRUE(tracer->ProcessMessage(&expander));
  Ptr<Message> dump(new qz::ControlMessage_StartWindowDump(1));
  EXPECT_TRUE(dump->ProcessMessage(&expander));
  EXPECT_EQ(consumer.m_seen, (std::vector<std::string>{"Tracer", "StartWindowDump"}));
  EXPECT_EQ(expander.GetMsgsProcessed(), 4u);

  // The wrapped processor's false stops the run; the expander still says go on.
  RecordingProcessor refusing(false);
  qz::MessageProcessor_BundleExpander stopping(&refusing);
  EXPECT_TRUE(bundle->ProcessMessage(&stopping));
  EXPECT_EQ(refusing.m_seen, std::vector<std::string>{"StartBundle"});
  EXPECT_EQ(stopping.GetMsgsProcessed(), 3u);
}

// ---- Message lists

TEST(MessageList, EqualsComparesByPosition) {
  Ptr<Message> a = Heartbeat(1), b = Heartbeat(2);
  const Ptr<Message> ab[] = {a, b};
  const Ptr<Message> ba[] = {b, a};
  MessageList first(ab, ab + 2), second(ba, ba + 2), third(ab, ab + 2);
  EXPECT_FALSE(first.Equals(second));
  EXPECT_TRUE(first.Equals(third));
  EXPECT_TRUE(first.Equals(first));
  EXPECT_FALSE(first.Equals(MessageList(a)));

  MessageList withEmpty(a), otherEmpty(a), notEmpty(a);
  withEmpty.push_back(Ptr<Message>());
  otherEmpty.push_back(Ptr<Message>());
  notEmpty.push_back(b);
  EXPECT_TRUE(withEmpty.Equals(otherEmpty));
  EXPECT_FALSE(withEmpty.Equals(notEmpty));
  EXPECT_FALSE(notEmpty.Equals(withEmpty));

  MessageList copy(first);
  EXPECT_EQ(copy[0].Get(), a.Get());  // shared
  copy.MakeThreadSafe();
  EXPECT_TRUE(a->IsThreadSafe());
  withEmpty.MakeThreadSafe();  // empty pointers are skipped
}

TEST(MessageList, ClearKeepsStorageButReturnsItAfterARareLargeBatch) {
  MessageList list;
  Ptr<Message> one = Heartbeat(1);
  list.assign(1000, one);
  list.clear();
  EXPECT_EQ(list.GetAverage(), 1000u);

  list.assign(50000, one);
  const size_t kept = list.capacity();
  list.clear();
  EXPECT_EQ(list.capacity(), kept);  // 50,000 is no large batch, whatever the average
  EXPECT_EQ(list.GetAverage(), (50000u + 99u * 1000u) / 100u);

  const unsigned int average = list.GetAverage();
  list.assign(200000, one);
  list.clear();
  const unsigned int after = (200000u + 99u * average) / 100u;
  EXPECT_EQ(list.GetAverage(), after);
  EXPECT_EQ(list.capacity(), after);  // freed, then room for the average
  EXPECT_TRUE(one->IsRefCountOne());

  list.assign(10, one);
  list.Clear();  // the container's own: the average stays
  EXPECT_EQ(list.GetAverage(), after);
}

TEST(MessageList, MovesIntoDequesWithoutTouchingCounts) {
  Ptr<Message> a = Heartbeat(1), b = Heartbeat(2), c = Heartbeat(3);
  qz::QZMemoryDeque<Ptr<Message>> deque;
  deque.push_back(a);
  const Ptr<Message> bc[] = {b, c};
  MessageList list(bc, bc + 2);
  list.AppendToMessageDequeAndClear(deque);
  EXPECT_TRUE(list.empty());
  ASSERT_EQ(deque.size(), 3u);
  EXPECT_EQ(deque[0].Get(), a.Get());
  EXPECT_EQ(deque[1].Get(), b.Get());
  EXPECT_EQ(deque[2].Get(), c.Get());

  qz::QZMemoryDeque<Ptr<Message>> front;
  front.push_back(a);
  MessageList again(bc, bc + 2);
  again.PrependToMessageDequeAndClear(front);
  ASSERT_EQ(front.size(), 3u);
  EXPECT_EQ(front[0].Get(), b.Get());
  EXPECT_EQ(front[1].Get(), c.Get());
  EXPECT_EQ(front[2].Get(), a.Get());

  MessageList empty;
  empty.AppendToMessageDequeAndClear(front);
  EXPECT_EQ(front.size(), 3u);
}

}  // namespace
