#ifndef QZ_TESTS_QZ_SYSTEM_TUPLE_TEST_UTIL_H
#define QZ_TESTS_QZ_SYSTEM_TUPLE_TEST_UTIL_H

// Helpers of the tuple, descriptor and field tests: descriptors from a list of
// (name, type code), bodies as byte vectors and hex text, and the template
// text and named values of a thrown message.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "common/qz_test_util.h"
#include "qz_system/cpx_tuple.h"
#include "qz_system/cpx_tuple_descriptor.h"
#include "qz_system/cpx_tuple_descriptor_fields.h"
#include "qz_system/qz_exception.h"
#include "qz_system/qz_log_message.h"
#include "qz_system/qz_raw_buffer.h"

namespace qz_tuple_test {

using Bytes = std::vector<unsigned char>;
using FieldSpec = std::pair<const char*, qz::_QZ_TYPES>;

inline qz::Ptr<qz::CpxTupleDescriptor> MakeDescriptor(std::initializer_list<FieldSpec> fields,
                                                      const std::string& name = "T") {
  qz::Ptr<qz::CpxTupleDescriptor> descriptor(new qz::CpxTupleDescriptor(name));
  for (const FieldSpec& field : fields) {
    descriptor->AddTupleField(descriptor->CreateTupleField(field.first, qz::CpxTupleFieldTypes::GetType(field.second)));
  }
  return descriptor;
}

inline qz::Ptr<qz::CpxTuple_Writable> MakeTuple(const qz::Ptr<qz::CpxTupleDescriptor>& descriptor,
                                                int64_t timestamp = 0) {
  return qz::CpxTuple_Writable::Create(qz::PtrView<const qz::ControlMessage>(descriptor.Get()), timestamp, 0);
}

// The message's body as its SerializeBody writes it.
inline Bytes BodyOf(const qz::Message& message) {
  qz::WritableRawBuffer<unsigned char, unsigned int> buffer;
  message.SerializeBody(buffer, 0u);
  return Bytes(buffer.GetData(), buffer.GetData() + buffer.GetSize());
}

// "00 0A FF" for {0x00, 0x0A, 0xFF}.
inline std::string Hex(const Bytes& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned char byte : bytes) {
    if (!text.empty()) text += ' ';
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

// Bytes from "00 0A FF" (blanks ignored).
inline Bytes FromHex(const std::string& text) {
  Bytes bytes;
  int high = -1;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      continue;
    }
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(static_cast<unsigned char>(high * 16 + digit));
      high = -1;
    }
  }
  return bytes;
}

// The template text ("Wrong length: no flags. Length {length}") of the
// exception's first message; the plain text for an exception made from text.
inline std::string TextOf(const qz::ExceptionType& e) {
  for (const qz::LogMessage& message : *e.GetMessageList()) {
    return message.GetSite()->GetDefinition()->GetMessageText();
  }
  return e.GetMessageW();
}

// The template text of the failure of the call, or "no failure".
inline std::string FailureText(const std::function<void()>& call) {
  try {
    call();
  } catch (const qz::ExceptionType& e) {
    return TextOf(e);
  }
  return "no failure";
}

using qz_test::Thrown;
using qz_test::Value;

}  // namespace qz_tuple_test

#endif
