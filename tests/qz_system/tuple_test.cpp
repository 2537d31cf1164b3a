// Tuples: the field type names, the binary body (writing, the readers and
// their failures), the writable tuple's buffer, copies, comparisons, the
// message factories, and the negative, rewritable and cross-product tuples.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qz_system/cpx_tuple_kinds.h"
#include "qz_system/qz_clock.h"
#include "qz_system/qz_log_message.h"
#include "qz_system/qz_msg_envelope.h"
#include "qz_system/qz_net_buffer.h"
#include "qz_system/qz_uri_parser.h"
#include "tuple_test_util.h"

namespace {

using namespace qz_tuple_test;
using qz::CpxTuple;
using qz::CpxTuple_CrossProduct;
using qz::CpxTuple_Negative;
using qz::CpxTuple_Rewritable;
using qz::CpxTuple_Writable;
using qz::CpxTupleDescriptor;
using qz::CpxTupleFieldTypes;
using qz::Message;
using qz::Ptr;
using qz::PtrView;
using qz::XmlQName;
using qz_test::QuietStderr;

// ---- Field type names

TEST(TupleFieldTypes, CodesAndQualifiedNamesMapBothWays) {
  const struct {
    qz::_QZ_TYPES code;
    XmlQName (*getter)();
    const char* local;
  } kTypes[] = {
      {qz::QZ_TYPE_INTEGER, CpxTupleFieldTypes::IntegerFieldType, "IntegerFieldType"},
      {qz::QZ_TYPE_LONG, CpxTupleFieldTypes::LongFieldType, "LongFieldType"},
      {qz::QZ_TYPE_FLOAT, CpxTupleFieldTypes::FloatFieldType, "FloatFieldType"},
      {qz::QZ_TYPE_STRING, CpxTupleFieldTypes::StringFieldType, "StringFieldType"},
      {qz::QZ_TYPE_TIME, CpxTupleFieldTypes::TimeFieldType, "TimeFieldType"},
      {qz::QZ_TYPE_INTERVALD2S, CpxTupleFieldTypes::IntervalD2SFieldType, "IntervalD2SFieldType"},
      {qz::QZ_TYPE_BOOLEAN, CpxTupleFieldTypes::BooleanFieldType, "BooleanFieldType"},
      {qz::QZ_TYPE_BLOB, CpxTupleFieldTypes::BlobFieldType, "BlobFieldType"},
      {qz::QZ_TYPE_XML, CpxTupleFieldTypes::XmlFieldType, "XmlFieldType"},
  };
  for (const auto& type : kTypes) {
    SCOPED_TRACE(type.local);
    const XmlQName name = type.getter();
    EXPECT_EQ(name, XmlQName(type.local, qz::GetCpxNamespaceUri(), ""));
    EXPECT_EQ(name.GetPrefix(), "");
    EXPECT_EQ(CpxTupleFieldTypes::GetType(type.code), name);
    EXPECT_EQ(CpxTupleFieldTypes::GetTypeCode(name), type.code);
    // The prefix takes no part; another namespace is no type.
    EXPECT_EQ(CpxTupleFieldTypes::GetTypeCode(XmlQName(type.local, qz::GetCpxNamespaceUri(), "p")), type.code);
    EXPECT_EQ(CpxTupleFieldTypes::GetTypeCode(XmlQName(type.local, "urn:other", "")), qz::QZ_TYPE_NONE);
  }
  EXPECT_EQ(CpxTupleFieldTypes::GetTypeCode(XmlQName("integerfieldtype", qz::GetCpxNamespaceUri(), "")),
            qz::QZ_TYPE_NONE);
}

TEST(TupleFieldTypes, GetTypeOutsideOneToNineThrowsThePlainTextWithoutLogging) {
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Trace);
  for (int code : {0, 10, -1}) {
    const qz::ExceptionType e = Thrown([&] { CpxTupleFieldTypes::GetType(static_cast<qz::_QZ_TYPES>(code)); });
    EXPECT_EQ(e.GetMessageW(), "Invalid tuple type specified in CpxTupleFieldTypes::GetType");
  }
  EXPECT_TRUE(collector.GetLogMessages()->empty());
}

// ---- The body

// Integer 1, string "abc", float null, boolean true, time 2; timestamp 1 s.
class SampleTuple : public testing::Test {
 protected:
  SampleTuple()
      : m_descriptor(MakeDescriptor({{"I", qz::QZ_TYPE_INTEGER},
                                     {"S", qz::QZ_TYPE_STRING},
                                     {"F", qz::QZ_TYPE_FLOAT},
                                     {"B", qz::QZ_TYPE_BOOLEAN},
                                     {"T", qz::QZ_TYPE_TIME}})),
        m_tuple(MakeTuple(m_descriptor, 1000000)) {
    qz::CpxTupleField_Integer::SetValue(m_tuple, 0, 1);
    qz::CpxTupleField_String::SetValue(m_tuple, 1, "abc");
    qz::CpxTupleField_Boolean::SetValue(m_tuple, 3, true);
    qz::CpxTupleField_Time::SetValue(m_tuple, 4, 2LL);
  }

  // Reads the body into a new tuple of the kind and checks it holds the sample.
  template <class TupleClass>
  void ExpectReadsBackEqual(const Bytes& body, Message::TupleType type) {
    Ptr<TupleClass> back(new TupleClass(PtrView<const qz::ControlMessage>(m_descriptor.Get()), 0));
    back->DeserializeBody(body.data(), static_cast<unsigned int>(body.size()));
    EXPECT_EQ(back->GetTupleType(), type);
    EXPECT_EQ(back->GetTimestamp(), 1000000);
    EXPECT_EQ(back->CompareFields(m_tuple), 0);
    EXPECT_EQ(qz::CpxTupleField_Integer::GetValue(back, 0), 1);
    EXPECT_STREQ(qz::CpxTupleField_String::GetValue(back, 1), "abc");
    EXPECT_FALSE(back->HasFieldValue(2));
    EXPECT_TRUE(qz::CpxTupleField_Boolean::GetValue(back, 3));
    EXPECT_EQ(qz::CpxTupleField_Time::GetValue(back, 4), 2);
  }

  Ptr<CpxTupleDescriptor> m_descriptor;
  Ptr<CpxTuple_Writable> m_tuple;
};

const char kSampleBody[] =
    "00 00 00 00  00 00 00 00 00 0F 42 40  1B"
    "  01 00 00 00  08 00 00 00 61 62 63 00  01  02 00 00 00 00 00 00 00";

TEST_F(SampleTuple, WritesTheExactBody) {
  const Bytes body = BodyOf(*m_tuple);
  EXPECT_EQ(body.size(), 34u);
  EXPECT_EQ(Hex(body), Hex(FromHex(kSampleBody)));
  EXPECT_EQ(m_tuple->GetRequiredBufferSize(), 34u);
  EXPECT_EQ(m_tuple->GetAllFieldsSerializeSize(), 21u);
  EXPECT_EQ(m_tuple->GetMagicNumber(), 0x57575757u);
}

struct BodyVariant {
  const char* name;
  const char* hex;
  Message::TupleType type;
};

void PrintTo(const BodyVariant& variant, std::ostream* os) { *os << variant.name; }

class SampleBodyVariants : public SampleTuple, public testing::WithParamInterface<BodyVariant> {};

TEST_P(SampleBodyVariants, EveryReaderReadsTheSampleBack) {
  const Bytes body = FromHex(GetParam().hex);
  ExpectReadsBackEqual<CpxTuple_Writable>(body, GetParam().type);
  ExpectReadsBackEqual<CpxTuple_Rewritable>(body, GetParam().type);
}

INSTANTIATE_TEST_SUITE_P(
    Tuple, SampleBodyVariants,
    testing::Values(
        BodyVariant{"as_written", kSampleBody, Message::TupleType_Positive},
        BodyVariant{"negative",
                    "00 00 00 01  00 00 00 00 00 0F 42 40  1B"
                    "  01 00 00 00  08 00 00 00 61 62 63 00  01  02 00 00 00 00 00 00 00",
                    Message::TupleType_Negative},
        // Bit 15: every number inside the values in the other byte order;
        // the unused flag bits are ignored.
        BodyVariant{"byte_swapped",
                    "FF FF 80 FE  00 00 00 00 00 0F 42 40  1B"
                    "  00 00 00 01  00 00 00 08 61 62 63 00  01  00 00 00 00 00 00 00 02",
                    Message::TupleType_Positive},
        // k = 3: every value padded to 8 bytes, also the last one.
        BodyVariant{"aligned_to_8",
                    "00 00 03 00  00 00 00 00 00 0F 42 40  1B"
                    "  01 00 00 00 EE EE EE EE  08 00 00 00 61 62 63 00"
                    "  01 EE EE EE EE EE EE EE  02 00 00 00 00 00 00 00",
                    Message::TupleType_Positive}),
    [](const testing::TestParamInfo<BodyVariant>& info) { return std::string(info.param.name); });

TEST(TupleBody, BitmapHasOneBitPerFieldInOrder) {
  // No fields: flags and timestamp only.
  Ptr<CpxTupleDescriptor> none = MakeDescriptor({});
  EXPECT_EQ(BodyOf(*MakeTuple(none, 1)), FromHex("00 00 00 00 00 00 00 00 00 00 00 01"));

  Ptr<CpxTupleDescriptor> nine = MakeDescriptor({{"a", qz::QZ_TYPE_BOOLEAN}, {"b", qz::QZ_TYPE_BOOLEAN},
                                                 {"c", qz::QZ_TYPE_BOOLEAN}, {"d", qz::QZ_TYPE_BOOLEAN},
                                                 {"e", qz::QZ_TYPE_BOOLEAN}, {"f", qz::QZ_TYPE_BOOLEAN},
                                                 {"g", qz::QZ_TYPE_BOOLEAN}, {"h", qz::QZ_TYPE_BOOLEAN},
                                                 {"i", qz::QZ_TYPE_BOOLEAN}});
  Ptr<CpxTuple_Writable> tuple = MakeTuple(nine);
  EXPECT_EQ(BodyOf(*tuple).size(), 14u);  // all null: 12 + 2
  qz::CpxTupleField_Boolean::SetValue(tuple, 8, true);
  qz::CpxTupleField_Boolean::SetValue(tuple, 1, false);
  EXPECT_EQ(Hex(BodyOf(*tuple)), "00 00 00 00 00 00 00 00 00 00 00 00 02 01 00 01");
}

TEST(TupleBody, ANegativeTupleTypeIsWrittenInTheFlags) {
  Ptr<CpxTupleDescriptor> descriptor = MakeDescriptor({{"a", qz::QZ_TYPE_INTEGER}});
  Ptr<CpxTuple_Writable> tuple = MakeTuple(descriptor, 1);
  tuple->SetTupleType(Message::TupleType_Negative);
  EXPECT_EQ(Hex(BodyOf(*tuple)), "00 00 00 01 00 00 00 00 00 00 00 01 00");
}

struct HeaderCase {
  unsigned int length;
  const char* text;
};

TEST(TupleBody, ShortHeadersFailWithTheirTextsAndKeepWhatWasRead) {
  QuietStderr quiet;
  Ptr<CpxTupleDescriptor> descriptor = MakeDescriptor({{"a", qz::QZ_TYPE_INTEGER}, {"b", qz::QZ_TYPE_INTEGER},
                                                       {"c", qz::QZ_TYPE_INTEGER}, {"d", qz::QZ_TYPE_INTEGER},
                                                       {"e", qz::QZ_TYPE_INTEGER}, {"f", qz::QZ_TYPE_INTEGER},
                                                       {"g", qz::QZ_TYPE_INTEGER}, {"h", qz::QZ_TYPE_INTEGER},
                                                       {"i", qz::QZ_TYPE_INTEGER}});
  const Bytes body = FromHex("00 00 00 01  00 00 00 00 00 00 00 07  00 00");
  const HeaderCase kCases[] = {
      {0, "Wrong length: no flags. Length {length}"},
      {3, "Wrong length: no flags. Length {length}"},
      {4, "wrong length: no timestamp"},
      {11, "wrong length: no timestamp"},
      {12, "Wrong length: no fields bit mask. Length {length}"},
      {13, "Wrong length: no fields bit mask. Length {length}"},
  };
  for (const HeaderCase& c : kCases) {
    SCOPED_TRACE(c.length);
    for (int kind = 0; kind < 2; ++kind) {
      Ptr<CpxTuple> tuple;
      if (kind == 0) {
        tuple = MakeTuple(descriptor, 99).Get();
      } else {
        tuple = new CpxTuple_Rewritable(PtrView<const qz::ControlMessage>(descriptor.Get()), 99);
      }
      const qz::ExceptionType e = Thrown([&] { tuple->DeserializeBody(body.data(), c.length); });
      EXPECT_EQ(TextOf(e), c.text);
      EXPECT_EQ(Value(e, "length"), std::to_string(c.length));
      // The type comes from the flags as soon as they are read, the
      // timestamp once its 8 bytes are there.
      EXPECT_EQ(tuple->GetTupleType(), c.length >= 4 ? Message::TupleType_Negative : Message::TupleType_Positive);
      EXPECT_EQ(tuple->GetTimestamp(), c.length >= 12 ? 7 : 99);
    }
  }
  // The whole header of 14 bytes with every field null reads.
  Ptr<CpxTuple_Writable> tuple = MakeTuple(descriptor);
  tuple->DeserializeBody(body.data(), 14);
  EXPECT_EQ(tuple->GetTimestamp(), 7);
}

TEST(TupleBody, TheSingleCopyReaderChecksMissingAndLeftoverBytes) {
  QuietStderr quiet;
  Ptr<CpxTupleDescriptor> descriptor = MakeDescriptor({{"a", qz::QZ_TYPE_INTEGER}});
  {
    const Bytes body = FromHex("00 00 00 00 00 00 00 00 00 00 00 00 01");
    const qz::ExceptionType e = Thrown([&] { MakeTuple(descriptor)->DeserializeBody(body.data(), 13); });
    EXPECT_EQ(TextOf(e), "Wrong length: no field. Position {pos}, Size {size}, Field pos {field_pos}");
    EXPECT_EQ(Value(e, "pos"), "4");
    EXPECT_EQ(Value(e, "size"), "4");
    EXPECT_EQ(Value(e, "field_pos"), "0");
  }
  {
    const Bytes body = FromHex("00 00 00 00 00 00 00 00 00 00 00 00 01  05 00 00 00  FF");
    const qz::ExceptionType e = Thrown([&] { MakeTuple(descriptor)->DeserializeBody(body.data(), 18); });
    EXPECT_EQ(TextOf(e), "Wrong length: more data available. Size {size}, Pos {pos}");
    EXPECT_EQ(Value(e, "size"), "9");
    EXPECT_EQ(Value(e, "pos"), "8");
    // The rewritable reader does not look at leftover bytes.
    Ptr<CpxTuple_Rewritable> rewritable(
        new CpxTuple_Rewritable(PtrView<const qz::ControlMessage>(descriptor.Get()), 0));
    rewritable->DeserializeBody(body.data(), 18);
    EXPECT_EQ(qz::CpxTupleField_Integer::GetValue(rewritable, 0), 5);
  }
}

// Length prefixes that lie: each reader refuses them before reading through them.
struct PrefixCase {
  const char* name;
  const char* values;  // the value region of a body of the descriptor (string, XML?)
};

void PrintTo(const PrefixCase& c, std::ostream* os) { *os << c.name; }

class HostilePrefix : public testing::TestWithParam<PrefixCase> {};

TEST_P(HostilePrefix, IsRefusedByEveryReader) {
  QuietStderr quiet;
  const Bytes header = FromHex("00 00 00 00 00 00 00 00 00 00 00 00 01");
  Bytes body = header;
  const Bytes values = FromHex(GetParam().values);
  body.insert(body.end(), values.begin(), values.end());
  for (qz::_QZ_TYPES type : {qz::QZ_TYPE_STRING, qz::QZ_TYPE_BLOB}) {
    for (bool withXml : {false, true}) {
      SCOPED_TRACE(std::to_string(type) + (withXml ? " with an XML field" : ""));
      // An XML field (null here) sends the writable reader down its two-pass path.
      Ptr<CpxTupleDescriptor> descriptor = withXml ? MakeDescriptor({{"v", type}, {"x", qz::QZ_TYPE_XML}})
                                                   : MakeDescriptor({{"v", type}});
      Ptr<CpxTuple> readers[] = {
          MakeTuple(descriptor),
          Ptr<CpxTuple>(new CpxTuple_Rewritable(PtrView<const qz::ControlMessage>(descriptor.Get()), 0))};
      for (const Ptr<CpxTuple>& reader : readers) {
        const qz::ExceptionType e =
            Thrown([&] { reader->DeserializeBody(body.data(), static_cast<unsigned int>(body.size())); });
        EXPECT_EQ(e.GetErrorCode(), 3200u) << e.what();  // EXPRESSION_BAD_FIELD_SIZE
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tuple, HostilePrefix,
    testing::Values(PrefixCase{"zero", "00 00 00 00 61 62 63 00"}, PrefixCase{"three", "03 00 00 00 61 62 63 00"},
                    PrefixCase{"one_beyond_the_input", "09 00 00 00 61 62 63 00"},
                    PrefixCase{"far_beyond", "FF FF FF FF 61 62 63 00"}, PrefixCase{"cut_prefix", "08 00 00"}),
    [](const testing::TestParamInfo<PrefixCase>& info) { return std::string(info.param.name); });

// Values of every plain kind, all present or with nulls, short and long, read
// into new tuples and into one reused tuple that grows: each reads back as
// written, and the tuple holds the index and the value region exactly.
TEST(TupleBody, BodiesOfEveryShapeReadBackAsWritten) {
  Ptr<CpxTupleDescriptor> descriptor = MakeDescriptor(
      {{"s0", qz::QZ_TYPE_STRING}, {"i0", qz::QZ_TYPE_INTEGER}, {"b0", qz::QZ_TYPE_BLOB}, {"l0", qz::QZ_TYPE_LONG},
       {"s1", qz::QZ_TYPE_STRING}, {"o0", qz::QZ_TYPE_BOOLEAN}, {"f0", qz::QZ_TYPE_FLOAT}, {"t0", qz::QZ_TYPE_TIME},
       {"d0", qz::QZ_TYPE_INTERVALD2S}, {"i1", qz::QZ_TYPE_INTEGER}, {"b1", qz::QZ_TYPE_BLOB},
       {"i2", qz::QZ_TYPE_INTEGER}, {"i3", qz::QZ_TYPE_INTEGER}, {"i4", qz::QZ_TYPE_INTEGER},
       {"i5", qz::QZ_TYPE_INTEGER}, {"s2", qz::QZ_TYPE_STRING}});  // 16: the bitmap has no spare bits
  const unsigned int n = descriptor->GetFieldsNumber();
  Ptr<CpxTupleDescriptor> copied(new CpxTupleDescriptor(*descriptor));
  Ptr<CpxTupleDescriptor> assigned(new CpxTupleDescriptor());
  *assigned = *descriptor;
  Ptr<CpxTupleDescriptor> fewer = MakeDescriptor(  // 10: a bitmap byte with spare bits
      {{"i0", qz::QZ_TYPE_INTEGER}, {"i1", qz::QZ_TYPE_INTEGER}, {"i2", qz::QZ_TYPE_INTEGER},
       {"i3", qz::QZ_TYPE_INTEGER}, {"f0", qz::QZ_TYPE_FLOAT}, {"f1", qz::QZ_TYPE_FLOAT}, {"f2", qz::QZ_TYPE_FLOAT},
       {"f3", qz::QZ_TYPE_FLOAT}, {"s", qz::QZ_TYPE_STRING}, {"t", qz::QZ_TYPE_TIME}});

  // Text lengths that give value regions from a few bytes to well over 128.
  const size_t kTextLengths[] = {0, 1, 7, 40, 200};
  // Which fields are null: none, each single one, every other one, all.
  std::vector<std::vector<bool>> nullPatterns{std::vector<bool>(n, false), std::vector<bool>(n, true)};
  for (unsigned int i = 0; i < n; ++i) {
    nullPatterns.emplace_back(n, false);
    nullPatterns.back()[i] = true;
  }
  nullPatterns.emplace_back(n, false);
  for (unsigned int i = 0; i < n; i += 2) nullPatterns.back()[i] = true;

  Ptr<CpxTuple_Writable> reused = MakeTuple(descriptor);
  Ptr<CpxTuple_Writable> reusedFewer = MakeTuple(fewer);
  int seed = 0;
  for (size_t length : kTextLengths) {
    for (const std::vector<bool>& nulls : nullPatterns) {
      ++seed;
      SCOPED_TRACE("text length " + std::to_string(length) + ", pattern " + std::to_string(seed));
      Ptr<CpxTuple_Writable> tuple = MakeTuple(descriptor, seed);
      const std::string text(length, static_cast<char>('a' + seed % 26));
      const Bytes data(length, static_cast<unsigned char>(seed));
      for (unsigned int i = 0; i < n; ++i) {
        if (nulls[i]) continue;
        switch (descriptor->GetFieldAt(i)->GetTypeCode()) {
          case qz::QZ_TYPE_STRING:
            qz::CpxTupleField_String::SetValue(tuple, i, text.substr(0, length > i ? length - i : 0));
            break;
          case qz::QZ_TYPE_BLOB:
            qz::CpxTupleField_Blob::SetValue(tuple, i, data.data(), static_cast<unsigned int>(data.size()));
            break;
          case qz::QZ_TYPE_INTEGER:
            qz::CpxTupleField_Integer::SetValue(tuple, i, seed * 31 + int(i));
            break;
          case qz::QZ_TYPE_LONG:
            qz::CpxTupleField_Long::SetValue(tuple, i, -seed * 1000000007LL);
            break;
          case qz::QZ_TYPE_FLOAT:
            qz::CpxTupleField_Float::SetValue(tuple, i, seed * 0.5);
            break;
          case qz::QZ_TYPE_BOOLEAN:
            qz::CpxTupleField_Boolean::SetValue(tuple, i, seed % 2 == 0);
            break;
          case qz::QZ_TYPE_TIME:
            qz::CpxTupleField_Time::SetValue(tuple, i, 1700000000000000LL + seed);
            break;
          default:
            qz::CpxTupleField_IntervalD2S::SetValue(tuple, i, seed * 1000LL);
            break;
        }
      }
      const Bytes body = BodyOf(*tuple);
      const unsigned int regionSize = static_cast<unsigned int>(body.size()) - 14;
      for (const Ptr<CpxTupleDescriptor>& reader : {descriptor, copied, assigned}) {
        Ptr<CpxTuple_Writable> back = MakeTuple(reader);
        back->DeserializeBody(body.data(), static_cast<unsigned int>(body.size()));
        EXPECT_EQ(back->CompareFields(tuple), 0);
        EXPECT_EQ(back->GetTimestamp(), seed);
        EXPECT_EQ(back->GetBuffer().m_size, 4 * n + regionSize);
        EXPECT_EQ(BodyOf(*back), body);
      }
      reused->DeserializeBody(body.data(), static_cast<unsigned int>(body.size()));
      EXPECT_EQ(reused->CompareFields(tuple), 0);
      EXPECT_EQ(reused->GetBuffer().m_size, 4 * n + regionSize);
      EXPECT_EQ(BodyOf(*reused), body);

      // The same patterns on the first ten fields of the other descriptor.
      Ptr<CpxTuple_Writable> small = MakeTuple(fewer, seed);
      for (unsigned int i = 0; i < 10; ++i) {
        if (nulls[i]) continue;
        if (i < 4) qz::CpxTupleField_Integer::SetValue(small, i, seed + int(i));
        if (i >= 4 && i < 8) qz::CpxTupleField_Float::SetValue(small, i, seed + 0.25 * i);
        if (i == 8) qz::CpxTupleField_String::SetValue(small, i, text);
        if (i == 9) qz::CpxTupleField_Time::SetValue(small, i, seed);
      }
      const Bytes smallBody = BodyOf(*small);
      reusedFewer->DeserializeBody(smallBody.data(), static_cast<unsigned int>(smallBody.size()));
      EXPECT_EQ(reusedFewer->CompareFields(small), 0);
      EXPECT_EQ(BodyOf(*reusedFewer), smallBody);
    }
  }

  // No fields at all: the header alone, and nothing may follow it.
  QuietStderr quiet;
  Ptr<CpxTupleDescriptor> none = MakeDescriptor({});
  const Bytes header = FromHex("00 00 00 00 00 00 00 00 00 00 00 09  00");
  Ptr<CpxTuple_Writable> empty = MakeTuple(none);
  empty->DeserializeBody(header.data(), 12);
  EXPECT_EQ(empty->GetTimestamp(), 9);
  const qz::ExceptionType e = Thrown([&] { empty->DeserializeBody(header.data(), 13); });
  EXPECT_EQ(TextOf(e), "Wrong length: more data available. Size {size}, Pos {pos}");
  EXPECT_EQ(Value(e, "size"), "1");
  EXPECT_EQ(Value(e, "pos"), "0");
}

// Generated descriptors (1 to 70 fields, length-prefixed values anywhere)
// and bodies with every field present, which the usual-body reader takes:
// each reads back as written through the virtual entry, the exact-class
// entry (into a new and into a reused tuple) and the rewritable reader, and a
// prefix made one byte longer or shorter fails the same way in every entry.
TEST(TupleBody, GeneratedBodiesReadTheSameThroughEveryEntry) {
  QuietStderr quiet;
  const qz::_QZ_TYPES kTypes[] = {qz::QZ_TYPE_INTEGER, qz::QZ_TYPE_LONG,    qz::QZ_TYPE_FLOAT,
                                  qz::QZ_TYPE_STRING,  qz::QZ_TYPE_BLOB,    qz::QZ_TYPE_BOOLEAN,
                                  qz::QZ_TYPE_TIME,    qz::QZ_TYPE_INTERVALD2S};
  uint32_t random = 12345;
  auto next = [&](uint32_t below) {
    random = random * 1103515245u + 12345u;
    return (random >> 8) % below;
  };
  int reads = 0;
  for (int round = 0; round < 300; ++round) {
    const unsigned int n = 1 + next(round % 10 == 0 ? 70 : 24);
    Ptr<CpxTupleDescriptor> descriptor(new CpxTupleDescriptor("G"));
    for (unsigned int i = 0; i < n; ++i) {
      // Prefixed values mostly few, sometimes many.
      const qz::_QZ_TYPES type = kTypes[next(round % 3 == 0 ? 8 : 16) % 8];
      std::string name = "f";
      name += std::to_string(i);
      descriptor->AddTupleField(descriptor->CreateTupleField(name, CpxTupleFieldTypes::GetType(type)));
    }
    Ptr<CpxTuple_Writable> tuple = MakeTuple(descriptor, 1000 + round);
    if (round % 4 == 1) tuple->SetTupleType(Message::TupleType_Negative);
    std::vector<unsigned int> prefixedAt;  // body offsets of the prefixes
    for (unsigned int i = 0; i < n; ++i) {
      const int value = round * 100 + int(i);
      switch (descriptor->GetFieldAt(i)->GetTypeCode()) {
        case qz::QZ_TYPE_STRING:
          qz::CpxTupleField_String::SetValue(tuple, i, std::string(next(round % 5 == 0 ? 1 : 30), char('a' + i % 26)));
          break;
        case qz::QZ_TYPE_BLOB: {
          const Bytes data(next(20), static_cast<unsigned char>(i));
          qz::CpxTupleField_Blob::SetValue(tuple, i, data.data(), static_cast<unsigned int>(data.size()));
          break;
        }
        case qz::QZ_TYPE_INTEGER: qz::CpxTupleField_Integer::SetValue(tuple, i, value); break;
        case qz::QZ_TYPE_LONG: qz::CpxTupleField_Long::SetValue(tuple, i, -value * 1000003LL); break;
        case qz::QZ_TYPE_FLOAT: qz::CpxTupleField_Float::SetValue(tuple, i, value * 0.125); break;
        case qz::QZ_TYPE_BOOLEAN: qz::CpxTupleField_Boolean::SetValue(tuple, i, value % 2 == 0); break;
        case qz::QZ_TYPE_TIME: qz::CpxTupleField_Time::SetValue(tuple, i, 1700000000000000LL + value); break;
        default: qz::CpxTupleField_IntervalD2S::SetValue(tuple, i, value * 7LL); break;
      }
    }
    const Bytes body = BodyOf(*tuple);
    unsigned int at = 12 + (n + 7) / 8;
    for (unsigned int i = 0; i < n; ++i) {
      const qz::_QZ_TYPES type = descriptor->GetFieldAt(i)->GetTypeCode();
      if (type == qz::QZ_TYPE_STRING || type == qz::QZ_TYPE_BLOB) prefixedAt.push_back(at);
      at += tuple->GetFieldSerializeSize(i);
    }
    ASSERT_EQ(at, body.size());
    const unsigned int size = static_cast<unsigned int>(body.size());
    SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(n) + " fields");

    Ptr<CpxTuple_Writable> reused = MakeTuple(descriptor);
    Ptr<CpxTuple_Writable> viaVirtual = MakeTuple(descriptor);
    Ptr<CpxTuple_Writable> viaExact = MakeTuple(descriptor);
    Ptr<CpxTuple_Rewritable> rewritable(new CpxTuple_Rewritable(PtrView<const qz::ControlMessage>(descriptor.Get()), 0));
    viaVirtual->DeserializeBody(body.data(), size);
    viaExact->DeserializeBodyExact(body.data(), size);
    reused->DeserializeBodyExact(body.data(), size);
    reused->DeserializeBodyExact(body.data(), size);
    rewritable->DeserializeBody(body.data(), size);
    for (const Ptr<CpxTuple_Writable>& back : {viaVirtual, viaExact, reused}) {
      EXPECT_EQ(back->CompareFields(tuple), 0);
      EXPECT_EQ(back->GetTimestamp(), 1000 + round);
      EXPECT_EQ(back->GetTupleType(), tuple->GetTupleType());
      EXPECT_EQ(back->GetBuffer().m_size, 4 * n + size - (12 + (n + 7) / 8));
      EXPECT_EQ(BodyOf(*back), body);
      ++reads;
    }
    EXPECT_EQ(rewritable->CompareFields(tuple), 0);

    // One prefix a byte off either way: the same failure in every entry.
    if (prefixedAt.empty()) continue;
    Bytes bad = body;
    const unsigned int prefix = prefixedAt[next(static_cast<uint32_t>(prefixedAt.size()))];
    uint32_t total = 0;
    std::memcpy(&total, bad.data() + prefix, 4);
    total = round % 2 == 0 ? total + 1 : total - 1;
    std::memcpy(bad.data() + prefix, &total, 4);
    const qz::ExceptionType general = Thrown([&] { MakeTuple(descriptor)->DeserializeBody(bad.data(), size); });
    const qz::ExceptionType exact = Thrown([&] { reused->DeserializeBodyExact(bad.data(), size); });
    EXPECT_EQ(TextOf(exact), TextOf(general));
    EXPECT_EQ(exact.GetErrorCode(), general.GetErrorCode());
    // The reused tuple reads a good body again afterwards.
    reused->DeserializeBodyExact(body.data(), size);
    EXPECT_EQ(BodyOf(*reused), body);
  }
  EXPECT_EQ(reads, 900);
}

// A region that does not hold the values: the reader refuses it as the field
// checks and the leftover check do, whatever fields are null, and a reused
// tuple keeps no offset of its earlier body past the field that failed.
struct BadRegionCase {
  const char* name;
  unsigned char bitmap;     // fields: integer, string, long, blob, integer
  const char* values;
  const char* text;         // the failure's template text
  const char* valueName;    // and one of its named values
  const char* value;
  unsigned int firstNull;   // the fields from here on are null afterwards
};

void PrintTo(const BadRegionCase& c, std::ostream* os) { *os << c.name; }

class BadRegion : public testing::TestWithParam<BadRegionCase> {};

constexpr const char* kBadSize =
    "Value size is incorrect for type '{type}'. The actual size is {actual_size} while the expected size is "
    "{expected_size}.";
constexpr const char* kNoField = "Wrong length: no field. Position {pos}, Size {size}, Field pos {field_pos}";
constexpr const char* kMoreData = "Wrong length: more data available. Size {size}, Pos {pos}";

TEST_P(BadRegion, IsRefusedAsTheFieldChecksRefuseIt) {
  QuietStderr quiet;
  const BadRegionCase& c = GetParam();
  Ptr<CpxTupleDescriptor> descriptor =
      MakeDescriptor({{"a", qz::QZ_TYPE_INTEGER}, {"s", qz::QZ_TYPE_STRING}, {"l", qz::QZ_TYPE_LONG},
                      {"b", qz::QZ_TYPE_BLOB}, {"c", qz::QZ_TYPE_INTEGER}});
  const Bytes good = FromHex(
      "00 00 00 00  00 00 00 00 00 00 00 07  1F"
      "  01 00 00 00  07 00 00 00 61 62 00  02 00 00 00 00 00 00 00  06 00 00 00 AA BB  03 00 00 00");
  Bytes body = FromHex("00 00 00 00  00 00 00 00 00 00 00 07");
  body.push_back(c.bitmap);
  const Bytes values = FromHex(c.values);
  body.insert(body.end(), values.begin(), values.end());

  Ptr<CpxTuple_Writable> reused = MakeTuple(descriptor);
  reused->DeserializeBody(good.data(), static_cast<unsigned int>(good.size()));
  for (Ptr<CpxTuple_Writable> tuple : {MakeTuple(descriptor), reused}) {
    const qz::ExceptionType e =
        Thrown([&] { tuple->DeserializeBody(body.data(), static_cast<unsigned int>(body.size())); });
    EXPECT_EQ(TextOf(e), c.text);
    EXPECT_EQ(Value(e, c.valueName), c.value);
    for (unsigned int i = c.firstNull; i < 5; ++i) EXPECT_FALSE(tuple->HasFieldValue(i)) << "field " << i;
  }
  // The reused tuple still reads a good body afterwards.
  reused->DeserializeBody(good.data(), static_cast<unsigned int>(good.size()));
  EXPECT_EQ(qz::CpxTupleField_Integer::GetValue(reused, 4), 3);
  EXPECT_STREQ(qz::CpxTupleField_String::GetValue(reused, 1), "ab");
}

INSTANTIATE_TEST_SUITE_P(
    Tuple, BadRegion,
    testing::Values(
        BadRegionCase{"string_prefix_below_its_minimum", 0x1F,
                      "01 00 00 00  04 00 00 00 61 62 00  02 00 00 00 00 00 00 00  06 00 00 00 AA BB  03 00 00 00",
                      kBadSize, "actual_size", "4", 1},
        BadRegionCase{"string_prefix_past_the_region", 0x1F, "01 00 00 00  40 00 00 00 61 62 00", kBadSize,
                      "expected_size", "64", 1},
        BadRegionCase{"string_without_its_zero_byte", 0x1F,
                      "01 00 00 00  07 00 00 00 61 62 63  02 00 00 00 00 00 00 00  06 00 00 00 AA BB  03 00 00 00",
                      "String value of length {len} does not end with a null character.", "len", "2", 1},
        BadRegionCase{"long_cut_short", 0x1F, "01 00 00 00  07 00 00 00 61 62 00  02 00 00", kBadSize,
                      "actual_size", "3", 2},
        BadRegionCase{"ends_after_the_string", 0x1F, "01 00 00 00  07 00 00 00 61 62 00",
                      kNoField, "pos", "31", 2},
        BadRegionCase{"blob_prefix_below_its_minimum", 0x1F,
                      "01 00 00 00  07 00 00 00 61 62 00  02 00 00 00 00 00 00 00  03 00 00 00 AA BB  03 00 00 00",
                      kBadSize, "actual_size", "3", 3},
        BadRegionCase{"last_integer_missing", 0x1F,
                      "01 00 00 00  07 00 00 00 61 62 00  02 00 00 00 00 00 00 00  06 00 00 00 AA BB",
                      kNoField, "field_pos", "4", 4},
        BadRegionCase{"one_byte_left_over", 0x1F,
                      "01 00 00 00  07 00 00 00 61 62 00  02 00 00 00 00 00 00 00  06 00 00 00 AA BB  03 00 00 00  EE",
                      kMoreData, "size", "50", 5},
        // A null field's bytes left in the region are read as the next values.
        BadRegionCase{"string_null_but_its_bytes_there", 0x1D,
                      "01 00 00 00  07 00 00 00 61 62 00  02 00 00 00 00 00 00 00  06 00 00 00 AA BB  03 00 00 00",
                      kBadSize, "actual_size", "0", 3},
        // With nulls: the string and the blob absent.
        BadRegionCase{"nulls_and_a_byte_left_over", 0x15, "01 00 00 00  02 00 00 00 00 00 00 00  03 00 00 00  EE",
                      kMoreData, "pos", "36", 5},
        BadRegionCase{"nulls_and_the_long_cut_short", 0x15, "01 00 00 00  02 00", kBadSize, "actual_size", "2", 2},
        BadRegionCase{"nulls_and_a_blob_prefix_past_the_region", 0x0D,
                      "01 00 00 00  02 00 00 00 00 00 00 00  09 00 00 00 AA", kBadSize, "expected_size", "9", 3}),
    [](const testing::TestParamInfo<BadRegionCase>& info) { return std::string(info.param.name); });

TEST(TupleBody, ValuesWithAnXmlFieldTakeTheTwoPassReader) {
  Ptr<CpxTupleDescriptor> descriptor =
      MakeDescriptor({{"i", qz::QZ_TYPE_INTEGER}, {"x", qz::QZ_TYPE_XML}, {"s", qz::QZ_TYPE_STRING}});
  Ptr<CpxTuple_Writable> tuple = MakeTuple(descriptor, 5);
  qz::CpxTupleField_Integer::SetValue(tuple, 0, 7);
  tuple->SetFieldValue(1, "<a x=\"1\"/>");
  qz::CpxTupleField_String::SetValue(tuple, 2, "zz");
  const Bytes body = BodyOf(*tuple);
  EXPECT_EQ(Hex(body), Hex(FromHex("00 00 00 00 00 00 00 00 00 00 00 05 07  07 00 00 00"
                                   "  0E 00 00 00 3C 61 20 78 3D 22 31 22 2F 3E  07 00 00 00 7A 7A 00")));
  // The same values swapped and padded to 4 bytes.
  const Bytes other = FromHex(
      "00 00 82 00 00 00 00 00 00 00 00 05 07  00 00 00 07"
      "  00 00 00 0E 3C 61 20 78 3D 22 31 22 2F 3E 00 00  00 00 00 07 7A 7A 00 00");
  for (const Bytes* input : {&body, &other}) {
    Ptr<CpxTuple_Writable> back = MakeTuple(descriptor);
    back->DeserializeBody(input->data(), static_cast<unsigned int>(input->size()));
    EXPECT_EQ(back->CompareFields(tuple), 0);
    EXPECT_EQ(back->GetStringFieldValue(1), "<a x=\"1\"/>");
    // Reading again into the same tuple replaces its document (no leak).
    back->DeserializeBody(input->data(), static_cast<unsigned int>(input->size()));
    EXPECT_EQ(back->GetStringFieldValue(1), "<a x=\"1\"/>");
  }
}

TEST(TupleBody, ABodyTravelsInAnEnvelopeAndComesBackThroughTheFactory) {
  Ptr<CpxTupleDescriptor> descriptor = MakeDescriptor({{"s", qz::QZ_TYPE_STRING}, {"l", qz::QZ_TYPE_LONG}});
  Ptr<CpxTuple_Writable> tuple = MakeTuple(descriptor, 123);
  tuple->SetFieldValue(0, "hello");
  tuple->SetFieldValue(1, "-9");
  Ptr<qz::NetBuffer> buffer(new qzi::NetBuffer_Basic());
  tuple->MakeEnvelope(buffer, 0);

  for (Ptr<Message> made : {Message::Get(0x57575757u, PtrView<const qz::ControlMessage>(descriptor.Get()), 0),
                            Message::Get(std::string("Tuple"), PtrView<const qz::ControlMessage>(descriptor.Get()), 0)}) {
    ASSERT_TRUE(made);
    EXPECT_EQ(made->GetMessageType(), Message::MessageType_WritableTuple);
    auto* writable = dynamic_cast<CpxTuple_Writable*>(made.Get());
    ASSERT_NE(writable, nullptr);
    EXPECT_GE(writable->GetBuffer().m_capacity, 8u + descriptor->GetTupleMinimumSize());
    unsigned int consumed = 0;
    unsigned int needed = 0;
    qz::NetBuffer::Proxy view = buffer->UnsafeCast();
    ASSERT_TRUE(made->ReadFromEnvelope(view.GetData(), view.GetSize(), consumed, needed));
    EXPECT_TRUE(made->EquivalentTo(tuple));
    EXPECT_EQ(made->GetTimestamp(), 123);
  }
}

// ---- The writable tuple's buffer

TEST(WritableTuple, AppendsValuesAndReusesTheBufferAfterRemoveAll) {
  Ptr<CpxTupleDescriptor> descriptor =
      MakeDescriptor({{"a", qz::QZ_TYPE_INTEGER}, {"b", qz::QZ_TYPE_INTEGER}, {"c", qz::QZ_TYPE_INTEGER}});
  Ptr<CpxTuple_Writable> tuple = MakeTuple(descriptor);
  EXPECT_EQ(tuple->GetBuffer().m_size, 12u);
  EXPECT_EQ(tuple->GetBuffer().m_capacity, 24u);  // index and the minimum size
  for (unsigned int i = 0; i < 3; ++i) EXPECT_EQ(tuple->GetIndexItem(i), 0u);
  EXPECT_EQ(tuple->GetAllFieldsBufferSizeQuick(), 0u);

  qz::CpxTupleField_Integer::SetValue(tuple, 1, 5);
  qz::CpxTupleField_Integer::SetValue(tuple, 1, 6);
  EXPECT_EQ(tuple->GetBuffer().m_size, 20u);
  EXPECT_EQ(tuple->GetAllFieldsBufferSizeQuick(), 8u);  // both values
  EXPECT_EQ(tuple->GetAllFieldsBufferSize(), 4u);       // the one referenced
  EXPECT_EQ(tuple->GetIndexItem(1), 16u);
  EXPECT_EQ(Hex(BodyOf(*tuple)), "00 00 00 00 00 00 00 00 00 00 00 00 02 06 00 00 00");

  tuple->ClearFieldValue(0);  // already null
  EXPECT_EQ(tuple->GetBuffer().m_size, 20u);
  for (int i = 0; i < 10; ++i) qz::CpxTupleField_Integer::SetValue(tuple, 2, i);
  const unsigned int capacity = tuple->GetBuffer().m_capacity;
  EXPECT_GE(capacity, 60u);
  tuple->RemoveAllFields();
  EXPECT_EQ(tuple->GetBuffer().m_size, 12u);
  EXPECT_EQ(tuple->GetBuffer().m_capacity, capacity);
  EXPECT_FALSE(tuple->HasFieldValue(1));
}

TEST(WritableTuple, AValueCopiedFromTheSameTupleSurvivesTheBufferGrowing) {
  Ptr<CpxTupleDescriptor> descriptor = MakeDescriptor({{"a", qz::QZ_TYPE_STRING}, {"b", qz::QZ_TYPE_STRING}});
  Ptr<CpxTuple_Writable> tuple = MakeTuple(descriptor);
  qz::CpxTupleField_String::SetValue(tuple, 0, std::string(40, 'x'));
  for (int round = 0; round < 8; ++round) {
    unsigned int size = 0;
    const unsigned char* value = tuple->GetFieldValue(round % 2, size);
    tuple->SetFieldValue((round + 1) % 2, size, value);  // grows the buffer under its source
  }
  EXPECT_EQ(std::string(qz::CpxTupleField_String::GetValue(tuple, 0)), std::string(40, 'x'));
  EXPECT_EQ(std::string(qz::CpxTupleField_String::GetValue(tuple, 1)), std::string(40, 'x'));
}

TEST(WritableTuple, TextSettersGoThroughTheFieldTypes) {
  QuietStderr quiet;
  Ptr<CpxTupleDescriptor> descriptor = MakeDescriptor({{"Qty", qz::QZ_TYPE_INTEGER}, {"Name", qz::QZ_TYPE_STRING}});
  Ptr<CpxTuple_Writable> tuple = MakeTuple(descriptor);
  tuple->SetFieldValue(std::string("qty"), std::string("42"));
  tuple->SetFieldValue(1, std::string("abc"));
  EXPECT_EQ(tuple->GetStringFieldValue(0), "42");
  EXPECT_EQ(tuple->GetStringFieldValue(1), "abc");
  tuple->SetFieldValue(0, static_cast<const char*>(nullptr));
  EXPECT_FALSE(tuple->HasFieldValue(0));
  EXPECT_EQ(FailureText([&] { tuple->GetStringFieldValue(0); }), "Value of type '{type}' is not set.");
  EXPECT_EQ(FailureText([&] { tuple->SetFieldValue(std::string("Missing"), std::string("1")); }),
            "can't find named object");
}

TEST(WritableTuple, CopyIsPositiveAndWritableCopyKeepsTheType) {
  Ptr<CpxTupleDescriptor> descriptor = MakeDescriptor({{"a", qz::QZ_TYPE_INTEGER}, {"b", qz::QZ_TYPE_STRING}});
  Ptr<CpxTuple_Writable> tuple = MakeTuple(descriptor, 77);
  qz::CpxTupleField_Integer::SetValue(tuple, 0, 3);
  qz::CpxTupleField_String::SetValue(tuple, 1, "x");
  tuple->SetTupleType(Message::TupleType_Negative);

  Ptr<Message> copy = tuple->Copy(0);
  auto* writable = static_cast<CpxTuple_Writable*>(copy.Get());
  EXPECT_EQ(writable->GetTupleType(), Message::TupleType_Positive);
  EXPECT_EQ(writable->GetTimestamp(), 77);
  EXPECT_EQ(writable->CompareFields(tuple), 0);
  EXPECT_EQ(std::memcmp(writable->GetBuffer().m_data, tuple->GetBuffer().m_data, tuple->GetBuffer().m_size), 0);

  Ptr<CpxTuple> flat = CpxTuple_Writable::WritableCopy(tuple, descriptor);
  EXPECT_EQ(flat->GetTupleType(), Message::TupleType_Negative);
  EXPECT_EQ(flat->CompareFields(tuple), 0);

  // A descriptor too short for the source is refused rather than overrun.
  QuietStderr quiet;
  Ptr<CpxTupleDescriptor> shorter = MakeDescriptor({{"a", qz::QZ_TYPE_INTEGER}});
  EXPECT_EQ(FailureText([&] { CpxTuple_Writable::WritableCopy(tuple, shorter); }),
            "Tuple descriptor has fewer fields than the tuple");
}

TEST(WritableTuple, CopiesOwnTheirXmlDocuments) {
  Ptr<CpxTupleDescriptor> descriptor = MakeDescriptor({{"x", qz::QZ_TYPE_XML}, {"y", qz::QZ_TYPE_XML}});
  Ptr<CpxTuple_Writable> tuple = MakeTuple(descriptor);
  tuple->SetFieldValue(0, "<a><b/></a>");
  tuple->SetFieldValue(1, "");  // present, no document

  Ptr<Message> copy = tuple->Copy(0);
  Ptr<CpxTuple> writableCopy = CpxTuple_Writable::WritableCopy(tuple, descriptor);
  Ptr<CpxTuple_Rewritable> rewritable(new CpxTuple_Rewritable(PtrView<const qz::ControlMessage>(descriptor.Get()), 0));
  rewritable->SetFieldValue(0, "<c/>");
  Ptr<Message> rewritableCopy = rewritable->Copy(0);

  qz::XmlDomForest original;
  ASSERT_TRUE(qz::CpxTupleField_Xml::GetValue(tuple, 0, original));
  qz::XmlDomForest copied;
  ASSERT_TRUE(qz::CpxTupleField_Xml::GetValue(PtrView<const CpxTuple>(static_cast<CpxTuple*>(copy.Get())), 0, copied));
  EXPECT_NE(original.Get(), copied.Get());

  tuple->SetFieldValue(0, "<changed/>");
  tuple.Reset();
  rewritable.Reset();
  EXPECT_EQ(static_cast<CpxTuple*>(copy.Get())->GetStringFieldValue(0), "<a><b/></a>");
  EXPECT_EQ(static_cast<CpxTuple*>(copy.Get())->GetStringFieldValue(1), "");
  EXPECT_EQ(writableCopy->GetStringFieldValue(0), "<a><b/></a>");
  EXPECT_EQ(static_cast<CpxTuple*>(rewritableCopy.Get())->GetStringFieldValue(0), "<c/>");
}

// ---- Comparisons and identity

TEST(TupleCompare, TimestampThenKindThenFields) {
  Ptr<CpxTupleDescriptor> descriptor = MakeDescriptor({{"a", qz::QZ_TYPE_INTEGER}, {"b", qz::QZ_TYPE_INTEGER}});
  auto make = [&](int64_t timestamp, int a, bool negative) {
    Ptr<CpxTuple_Writable> tuple = MakeTuple(descriptor, timestamp);
    qz::CpxTupleField_Integer::SetValue(tuple, 0, a);
    if (negative) tuple->SetTupleType(Message::TupleType_Negative);
    return tuple;
  };
  const struct {
    const char* name;
    Ptr<CpxTuple_Writable> a;
    Ptr<CpxTuple_Writable> b;
    int compare;
  } kCases[] = {
      {"later sorts first", make(2, 1, false), make(1, 1, false), -1},
      {"earlier sorts last", make(1, 1, false), make(2, 1, false), 1},
      {"positive after negative", make(1, 1, false), make(1, 1, true), 1},
      {"negative before positive", make(1, 1, true), make(1, 1, false), -1},
      {"smaller value first", make(1, 1, false), make(1, 2, false), -1},
      {"equal", make(1, 5, true), make(1, 5, true), 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a->Compare(c.b), c.compare);
    EXPECT_EQ(c.a->EquivalentTo(c.b), c.compare == 0);
  }
  // The timestamp alone, then the fields; kinds and descriptors not looked at.
  EXPECT_EQ(make(1, 1, false)->CompareFieldsAndTimestamp(make(1, 1, true)), 0);
  EXPECT_EQ(make(1, 1, false)->CompareIgnoreTimestamp(make(9, 1, false)), 0);
}

TEST(TupleCompare, NullsAndFieldCounts) {
  Ptr<CpxTupleDescriptor> three =
      MakeDescriptor({{"a", qz::QZ_TYPE_INTEGER}, {"b", qz::QZ_TYPE_INTEGER}, {"c", qz::QZ_TYPE_INTEGER}});
  Ptr<CpxTupleDescriptor> two = MakeDescriptor({{"a", qz::QZ_TYPE_INTEGER}, {"b", qz::QZ_TYPE_INTEGER}});
  Ptr<CpxTuple_Writable> value = MakeTuple(three);
  Ptr<CpxTuple_Writable> null = MakeTuple(three);
  qz::CpxTupleField_Integer::SetValue(value, 0, 1);
  EXPECT_EQ(CpxTuple::CompareOneField(value, 0, null, 0, CpxTuple::NullCompare_NullLast), -1);
  EXPECT_EQ(CpxTuple::CompareOneField(value, 0, null, 0, static_cast<CpxTuple::NullCompare>(7)), 1);
  EXPECT_EQ(CpxTuple::CompareOneField(null, 0, value, 0, CpxTuple::NullCompare_NullLast), 1);
  EXPECT_EQ(CpxTuple::CompareOneField(null, 0, value, 0, CpxTuple::NullCompare_NullFirst), -1);
  EXPECT_EQ(CpxTuple::CompareOneField(null, 1, value, 1, CpxTuple::NullCompare_NullLast), 0);
  EXPECT_EQ(value->CompareFields(MakeTuple(two)), -1);
  EXPECT_EQ(MakeTuple(two)->CompareFields(value), 1);
  // More fields is -1 at the descriptor too.
  EXPECT_EQ(MakeTuple(three)->Compare(MakeTuple(two)), -1);
}

TEST(TupleCompare, EquivalenceNeedsATupleOfAnEquivalentDescriptor) {
  Ptr<CpxTupleDescriptor> a = MakeDescriptor({{"x", qz::QZ_TYPE_INTEGER}}, "A");
  Ptr<CpxTupleDescriptor> b = MakeDescriptor({{"renamed", qz::QZ_TYPE_INTEGER}}, "B");
  Ptr<CpxTupleDescriptor> c = MakeDescriptor({{"x", qz::QZ_TYPE_LONG}}, "C");
  Ptr<CpxTuple_Writable> ta = MakeTuple(a, 1);
  Ptr<CpxTuple_Writable> tb = MakeTuple(b, 1);
  Ptr<CpxTuple_Writable> tc = MakeTuple(c, 1);
  EXPECT_TRUE(ta->EquivalentTo(tb));
  EXPECT_FALSE(ta->EquivalentTo(tc));
  EXPECT_FALSE(ta->EquivalentTo(a));
  EXPECT_FALSE(ta->EquivalentTo(Ptr<Message>(new qz::ControlMessage_Heartbeat(int64_t(1)))));
}

// ---- Negative tuples

TEST(NegativeTuple, ShowsTheWrappedValuesUnderItsOwnTimestamp) {
  Ptr<CpxTupleDescriptor> descriptor = MakeDescriptor({{"a", qz::QZ_TYPE_INTEGER}, {"b", qz::QZ_TYPE_STRING}});
  Ptr<CpxTuple_Writable> tuple = MakeTuple(descriptor, 1);
  qz::CpxTupleField_Integer::SetValue(tuple, 0, 9);
  Ptr<CpxTuple_Negative> negative(new CpxTuple_Negative(tuple, 2));
  EXPECT_TRUE(negative->HasFieldValue(0));
  EXPECT_FALSE(negative->HasFieldValue(1));
  EXPECT_EQ(negative->GetFieldValue(0), tuple->GetFieldValue(0));
  EXPECT_EQ(negative->GetTupleType(), Message::TupleType_Negative);
  EXPECT_EQ(negative->GetMessageType(), Message::MessageType_NegativeTuple);
  EXPECT_EQ(negative->GetPositiveTuple().Get(), tuple.Get());
  EXPECT_EQ(negative->GetDepth(), 2u);
  EXPECT_EQ(Hex(BodyOf(*negative)), "00 00 00 01 00 00 00 00 00 00 00 02 01 09 00 00 00");

  Ptr<CpxTuple_Negative> twice(new CpxTuple_Negative(negative, 3));
  EXPECT_EQ(twice->GetDepth(), 3u);
  EXPECT_EQ(twice->GetPositiveTuple().Get(), tuple.Get());

  Ptr<Message> copy = twice->Copy(0);
  EXPECT_EQ(static_cast<CpxTuple_Negative*>(copy.Get())->GetTuple().Get(), negative.Get());
}

TEST(NegativeTuple, RefusesChangesButAcceptsABufferHint) {
  QuietStderr quiet;
  Ptr<CpxTupleDescriptor> descriptor = MakeDescriptor({{"a", qz::QZ_TYPE_INTEGER}});
  Ptr<CpxTuple_Negative> negative(new CpxTuple_Negative(MakeTuple(descriptor), 2));
  const unsigned char bytes[4] = {1, 0, 0, 0};
  const std::function<void()> kChanges[] = {
      [&] { negative->SetFieldValue(0, 4, bytes); },
      [&] { negative->AllocateFieldValue(0, 4); },
      [&] { negative->ClearFieldValue(0); },
      [&] { negative->RemoveAllFields(); },
      [&] { negative->SetTupleType(Message::TupleType_Positive); },
      [&] { negative->DeserializeBody(qz::PtrView<qz::NetBuffer>(), 0); },
  };
  for (const auto& change : kChanges) EXPECT_EQ(FailureText(change), "can not modify negative tuple");
  negative->AllocateBuffer(100);
}

TEST(NegativeTuple, ThreadSafetyReachesTheWrappedTuple) {
  Ptr<CpxTupleDescriptor> descriptor = MakeDescriptor({{"a", qz::QZ_TYPE_INTEGER}});
  Ptr<CpxTuple_Writable> tuple = MakeTuple(descriptor);
  Ptr<CpxTuple_Negative> negative(new CpxTuple_Negative(tuple, 2));
  negative->MakeThreadSafe();
  EXPECT_TRUE(negative->IsThreadSafe());
  EXPECT_TRUE(tuple->IsThreadSafe());
  // The wrapped tuple has two holders: it stays atomic.
  negative->MakeThreadUnSafe();
  EXPECT_FALSE(negative->IsThreadSafe());
  EXPECT_TRUE(tuple->IsThreadSafe());
  CpxTuple* wrapped = tuple.Get();
  tuple.Reset();
  negative->MakeThreadSafe();
  negative->MakeThreadUnSafe();
  EXPECT_FALSE(wrapped->IsThreadSafe());
}

// ---- Rewritable tuples

TEST(RewritableTuple, ReplacesValuesInPlace) {
  Ptr<CpxTupleDescriptor> descriptor = MakeDescriptor({{"s", qz::QZ_TYPE_STRING}, {"i", qz::QZ_TYPE_INTEGER}});
  Ptr<CpxTuple_Rewritable> tuple(new CpxTuple_Rewritable(PtrView<const qz::ControlMessage>(descriptor.Get()), 4));
  EXPECT_EQ(tuple->GetMessageType(), Message::MessageType_RewritableTuple);
  EXPECT_EQ(tuple->GetDepth(), 1u);
  qz::CpxTupleField_String::SetValue(tuple, 0, std::string(100, 'a'));
  const unsigned char* buffer = tuple->GetField(0).m_data;
  const unsigned int capacity = tuple->GetField(0).m_capacity;
  qz::CpxTupleField_String::SetValue(tuple, 0, "short");
  EXPECT_EQ(tuple->GetField(0).m_data, buffer);
  EXPECT_EQ(tuple->GetField(0).m_capacity, capacity);
  EXPECT_EQ(tuple->GetField(0).m_size, 10u);
  EXPECT_STREQ(qz::CpxTupleField_String::GetValue(tuple, 0), "short");

  // The value may come from the field itself.
  tuple->SetFieldValue(0, 7, tuple->GetFieldValue(0) + 0);
  EXPECT_EQ(tuple->GetField(0).m_size, 7u);

  const unsigned char bytes[4] = {1, 0, 0, 0};
  tuple->SetFieldValue(1, 0, bytes);
  EXPECT_FALSE(tuple->HasFieldValue(1));
  tuple->SetFieldValue(1, 4, bytes);
  tuple->ClearFieldValue(1);
  EXPECT_FALSE(tuple->HasFieldValue(1));
  EXPECT_NE(tuple->GetField(1).m_capacity, 0u);
  tuple->RemoveAllFields();
  EXPECT_FALSE(tuple->HasFieldValue(0));
}

// ---- Cross products

class CrossProduct : public testing::Test {
 protected:
  CrossProduct()
      : m_two(MakeDescriptor({{"a", qz::QZ_TYPE_INTEGER}, {"b", qz::QZ_TYPE_STRING}})),
        m_three(MakeDescriptor({{"c", qz::QZ_TYPE_INTEGER}, {"d", qz::QZ_TYPE_INTEGER}, {"e", qz::QZ_TYPE_BOOLEAN}})),
        m_first(MakeTuple(m_two, 1)),
        m_second(MakeTuple(m_three, 2)) {
    qz::CpxTupleField_Integer::SetValue(m_first, 0, 10);
    qz::CpxTupleField_String::SetValue(m_first, 1, "ab");
    qz::CpxTupleField_Integer::SetValue(m_second, 1, 21);
    qz::CpxTupleField_Boolean::SetValue(m_second, 2, true);
    m_tuples = {Ptr<const CpxTuple>(m_first), Ptr<const CpxTuple>(m_second)};
  }

  Ptr<CpxTupleDescriptor> Joined(unsigned int count) {
    Ptr<CpxTupleDescriptor> descriptor(new CpxTupleDescriptor("J"));
    const qz::_QZ_TYPES types[] = {qz::QZ_TYPE_INTEGER, qz::QZ_TYPE_STRING, qz::QZ_TYPE_INTEGER,
                                   qz::QZ_TYPE_INTEGER, qz::QZ_TYPE_BOOLEAN, qz::QZ_TYPE_INTEGER};
    for (unsigned int i = 0; i < count; ++i) {
      const char name[3] = {'f', static_cast<char>('0' + i), '\0'};
      descriptor->AddTupleField(descriptor->CreateTupleField(name, CpxTupleFieldTypes::GetType(types[i])));
    }
    return descriptor;
  }

  Ptr<CpxTupleDescriptor> m_two;
  Ptr<CpxTupleDescriptor> m_three;
  Ptr<CpxTuple_Writable> m_first;
  Ptr<CpxTuple_Writable> m_second;
  std::vector<Ptr<const CpxTuple>> m_tuples;
};

TEST_F(CrossProduct, MapsEachFieldToItsEmbeddedTuple) {
  Ptr<CpxTupleDescriptor> joined = Joined(5);
  Ptr<CpxTuple_CrossProduct> product = CpxTuple_CrossProduct::Create(joined, m_tuples, 9);
  EXPECT_EQ(product->GetMessageType(), Message::MessageType_CrossProductTuple);
  EXPECT_EQ(product->GetNumEmbeddedTuples(), 2u);
  EXPECT_EQ(product->GetEmbeddedTuple(1).Get(), m_second.Get());
  EXPECT_EQ(product->GetFieldValue(3), m_second->GetFieldValue(1));
  EXPECT_EQ(product->GetIndexItems()[3].m_tuple, 1u);
  EXPECT_EQ(product->GetIndexItems()[3].m_position, 1u);
  EXPECT_FALSE(product->HasFieldValue(2));
  EXPECT_EQ(product->GetDepth(), 2u);

  // Its body is the flat tuple's.
  Ptr<CpxTuple> flat = CpxTuple_Writable::WritableCopy(product, joined);
  EXPECT_EQ(flat->GetMessageType(), Message::MessageType_WritableTuple);
  EXPECT_EQ(BodyOf(*product), BodyOf(*flat));

  Ptr<Message> copy = product->Copy(0);
  auto* copied = static_cast<CpxTuple_CrossProduct*>(copy.Get());
  EXPECT_EQ(copied->GetEmbeddedTuple(0).Get(), m_first.Get());
  EXPECT_EQ(copied->CompareFields(product), 0);
  product->SetTupleType(Message::TupleType_Negative);
  EXPECT_EQ(product->GetTupleType(), Message::TupleType_Negative);
}

TEST_F(CrossProduct, TakesTheDeepestEmbeddedTuple) {
  m_tuples[1] = Ptr<const CpxTuple>(new CpxTuple_Negative(m_second, 3));
  EXPECT_EQ(CpxTuple_CrossProduct::Create(Joined(5), m_tuples, 9)->GetDepth(), 3u);
}

TEST_F(CrossProduct, AFieldCountThatDoesNotAddUpFailsCleanly) {
  QuietStderr quiet;
  const qz::ExceptionType tooMany = Thrown([&] { CpxTuple_CrossProduct::Create(Joined(4), m_tuples, 9); });
  EXPECT_EQ(TextOf(tooMany), "too many fields in the tuples");
  EXPECT_EQ(Value(tooMany, "fields_number"), "4");
  EXPECT_EQ(Value(tooMany, "tuple_fields_number"), "3");
  EXPECT_EQ(Value(tooMany, "ii"), "1");
  EXPECT_EQ(Value(tooMany, "jj"), "2");
  // Fewer fields than the descriptor's would leave fields unmapped.
  const qz::ExceptionType tooFew = Thrown([&] { CpxTuple_CrossProduct::Create(Joined(6), m_tuples, 9); });
  EXPECT_EQ(TextOf(tooFew), "too few fields in the tuples");
  EXPECT_EQ(Value(tooFew, "tuple_fields_number"), "5");
  // The references taken before the failure were given back.
  EXPECT_TRUE(m_first->IsRefCountOne() == false);  // m_tuples and m_first hold it
  m_tuples.clear();
  EXPECT_TRUE(m_first->IsRefCountOne());
  EXPECT_TRUE(m_second->IsRefCountOne());
}

TEST_F(CrossProduct, RefusesChanges) {
  QuietStderr quiet;
  Ptr<CpxTuple_CrossProduct> product = CpxTuple_CrossProduct::Create(Joined(5), m_tuples, 9);
  const unsigned char bytes[4] = {};
  const std::function<void()> kChanges[] = {
      [&] { product->SetFieldValue(0, 4, bytes); }, [&] { product->AllocateFieldValue(0, 4); },
      [&] { product->AllocateBuffer(4); },           [&] { product->ClearFieldValue(0); },
      [&] { product->RemoveAllFields(); },           [&] { product->Deserialize(qz::PtrView<qz::NetBuffer>(), 0); },
  };
  for (const auto& change : kChanges) EXPECT_EQ(FailureText(change), "can not modify cross product tuple");
}

TEST_F(CrossProduct, ThreadSafetyReachesEveryEmbeddedTuple) {
  Ptr<CpxTuple_CrossProduct> product = CpxTuple_CrossProduct::Create(Joined(5), m_tuples, 9);
  product->MakeThreadSafe();
  EXPECT_TRUE(m_first->IsThreadSafe());
  EXPECT_TRUE(m_second->IsThreadSafe());
}

}  // namespace
