#ifndef QZ_XML_PARSER_CPX_PRIMITIVE_STREAM_CPX_PRIMITIVE_STREAM_H
#define QZ_XML_PARSER_CPX_PRIMITIVE_STREAM_CPX_PRIMITIVE_STREAM_H

// The stream primitive ("StreamPrimitiveType"): where a stream of the module
// that holds the query processor enters or leaves it. One input and one
// output slot carry the stream's tuple; the usage says whether the stream is
// an input of the module, an output, local or a debug stream:
//
//   <Primitive Name="in1" xsi:type="StreamPrimitiveType" StreamRef="Trades"
//              ExternalHeartbeats="true" StreamUsage="Input" PerfTestInput="false">
//     <InputSlots>...</InputSlots> <OutputSlots>...</OutputSlots>
//   </Primitive>
//
// "StreamRef" is required and names a stream of the module (ASCII case
// ignored); "StreamUsage" is always written; "ExternalHeartbeats" only when
// true, "PerfTestInput" only when false. A usage text other than "Input",
// "Output", "Local" and "Debug" (case matters) is no error: the usage stays
// as it was (Local after construction).
//
// Failures are logged at level Error and thrown as qz::ExceptionType:
//   "stream tuple descriptor is not set"  GetModuleStream, GetStreamFullName and
//                                   writing without a module stream
//   "can't find named object"       "StreamRef" naming no stream of the module,
//                                   read or written ("name")
//   "parent object is not set"      no query processor or program
//   "can't read required attribute" "StreamRef" absent or empty
//   "stream usage has no text"      writing a usage outside 0 to 3 ("usage"),
//                                   which would read back as Local
//   "exactly one input slot is expected"  GetInputTupleDescriptor
// EnsureValid, in order (QZ_SERVER_NAMED_OBJECT_IS_NOT_VALID ("Stream
// Primitive", the full name) added last):
//   the base check, one input slot (2207), one output slot (2208), input and
//   output alike (2213), a module stream (2203 "Module Stream") with a
//   descriptor (2203 "Module Stream Tuple Descriptor") equal to the input's
//   (2221); for an input stream, MaxDelay 0 without server timestamp (2244)
//   and a server timestamp with MaxDelay or OutOfOrderDelay above 0 (2247),
//   both with StreamName and the full name as PrimitiveName.
//
// The module stream is shared with the module; copies share it too.
// Threads: no lock.

#include <cstdint>
#include <string>

#include "qz_system/cpl_cpx_uris.h"
#include "qz_xml_parser/cpx_primitive_pattern/cpx_primitive_pattern.h"
#include "qz_xml_parser/cpx_query_processor/cpx_query_processor.h"

namespace qz {

template <class Types>
class CpxPrimitive_Stream : public Types::Primitive {
  using PrimitiveBase = typename Types::Primitive;

 public:
  using QueryProcessor = typename Types::QueryProcessor;
  using TupleDescriptor = typename Types::TupleDescriptor;
  using ModuleStream = typename Types::ParserTypes::ModuleStream;

  enum CpxStreamUsage : int32_t { Input = 0, Output = 1, Local = 2, Debug = 3 };

  // No module stream, usage Local, no external heartbeats, a performance-test
  // input.
  CpxPrimitive_Stream(const std::string& name, const Alias<QueryProcessor>& parent, const XmlQName& xsiType)
      : PrimitiveBase(name, parent, xsiType) {}
  CpxPrimitive_Stream(const CpxPrimitive_Stream&) = default;
  CpxPrimitive_Stream& operator=(const CpxPrimitive_Stream&) = default;

  // "StreamPrimitiveType" in the CPX namespace.
  static XmlQName GetStreamType() { return CpxElementName("StreamPrimitiveType"); }

  CpxStreamUsage GetStreamUsage() const { return m_usage; }
  // Not checked: a value outside the four has no text and tests false below.
  void SetStreamUsage(CpxStreamUsage usage) { m_usage = usage; }
  // "Input", "Output", "Local", "Debug"; empty for any other value.
  std::string GetStreamUsageAsString() const {
    const char* text = UsageText(m_usage);
    return text != nullptr ? text : "";
  }
  // The usage whose text is exactly `text`; any other text changes nothing.
  void SetStreamUsageFromString(const std::string& text) {
    for (int32_t usage = Input; usage <= Debug; ++usage) {
      if (text == UsageText(static_cast<CpxStreamUsage>(usage))) m_usage = static_cast<CpxStreamUsage>(usage);
    }
  }
  bool IsInputStream() const { return m_usage == Input; }
  bool IsOutputStream() const { return m_usage == Output; }
  bool IsLocalStream() const { return m_usage == Local; }
  bool IsDebugStream() const { return m_usage == Debug; }

  bool GetExternalHeartbeats() const { return m_external_heartbeats; }
  void SetExternalHeartbeats(bool value) { m_external_heartbeats = value; }
  bool IsPerfTestInput() const { return m_perf_test_input; }
  void SetPerfTestInput(bool value) { m_perf_test_input = value; }

  // Throws "stream tuple descriptor is not set" when there is none.
  PtrView<ModuleStream> GetModuleStream() const {
    if (m_stream.Get() == nullptr) {
      QZ_LOG_THROW(this, "stream tuple descriptor is not set", Error) {}
    }
    return PtrView<ModuleStream>(m_stream.Get());
  }
  // Holds the stream (an empty view clears it).
  void SetModuleStream(PtrView<ModuleStream> stream) { m_stream = Ptr<ModuleStream>(stream.Get()); }

  // <workspace>/<program>/<module>/<stream>.
  std::string GetStreamFullName() const {
    const QueryProcessor* processor = this->GetParent();
    const auto* program = processor->GetParent();
    return CpxModuleStreamUri(std::string(), -1, program->GetWorkspaceName(), program->GetName(),
                              processor->GetName(), GetModuleStream()->GetName())
        .GetFullName();
  }

  PtrView<const TupleDescriptor> GetInputTupleDescriptor() const {
    return cpx_primitive::SingleInputTupleDescriptor(*this);
  }

  void EnsureValid() const override {
    cpx_primitive::CheckPrimitive(*this, "Stream Primitive", [this] {
      PrimitiveBase::EnsureValid();
      cpx_primitive::CheckInputCount(*this);
      cpx_primitive::CheckOutputCount(*this, 1, false);
      cpx_primitive::CheckInputsMatchOutputs(*this);
      if (m_stream.Get() == nullptr) {
        QZ_LOG_THROW(this, QZ_SERVER_OBJECT_IS_NOT_SPECIFIED, Error) { log["ObjectType"] = "Module Stream"; }
      }
      if (!m_stream->HasTupleDescriptor()) {
        QZ_LOG_THROW(this, QZ_SERVER_OBJECT_IS_NOT_SPECIFIED, Error) {
          log["ObjectType"] = "Module Stream Tuple Descriptor";
        }
      }
      const auto streamDescriptor = m_stream->GetTupleDescriptor();
      if (GetInputTupleDescriptor()->Compare(PtrView<const CpxTupleDescriptor>(streamDescriptor.Get())) != 0) {
        QZ_LOG_THROW(this, QZ_SERVER_MODULE_STREAM_TUPLES_DO_NOT_MATCH_INPUT_TUPLES, Error) {}
      }
      if (IsInputStream()) CheckInputDelays();
    });
  }

  // The name, a DOT line break and the usage; an ellipse.
  void GetDotRepresentation(std::string& label, std::string& attributes) const override {
    label = this->GetName() + "\\n" + GetStreamUsageAsString();
    attributes = "shape=ellipse";
  }

 protected:
  ~CpxPrimitive_Stream() override = default;

  void DoReadAttributes(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    PrimitiveBase::DoReadAttributes(context);
    const std::string reference = context.ReadRequiredAttribute(StreamRefName());
    SetModuleStream(this->GetParent()->GetStream(reference));
    m_external_heartbeats = context.ReadBoolAttribute(ExternalHeartbeatsName(), false);
    SetStreamUsageFromString(context.ReadAttribute(StreamUsageName(), "Local"));
    m_perf_test_input = context.ReadBoolAttribute(PerfTestInputName(), true);
  }

  // Refuses what would not read back: no stream, a stream the module does not
  // hold under its name, a usage without text.
  void DoWriteAttributes(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    PrimitiveBase::DoWriteAttributes(context);
    const std::string& reference = GetModuleStream()->GetName();
    this->GetParent()->GetStream(reference);
    if (UsageText(m_usage) == nullptr) {
      QZ_LOG_THROW(this, "stream usage has no text", Error) { log["usage"] = static_cast<int>(m_usage); }
    }
    context.WriteRequiredAttribute(StreamRefName(), reference);
    if (m_external_heartbeats) context.WriteBoolAttribute(ExternalHeartbeatsName(), true);
    context.WriteAttribute(StreamUsageName(), UsageText(m_usage));
    if (!m_perf_test_input) context.WriteBoolAttribute(PerfTestInputName(), false);
  }

 private:
  static XmlQName StreamRefName() { return CpxAttributeName("StreamRef"); }
  static XmlQName ExternalHeartbeatsName() { return CpxAttributeName("ExternalHeartbeats"); }
  static XmlQName StreamUsageName() { return CpxAttributeName("StreamUsage"); }
  static XmlQName PerfTestInputName() { return CpxAttributeName("PerfTestInput"); }

  // Null outside the four usages.
  static const char* UsageText(CpxStreamUsage usage) {
    static const char* const kTexts[] = {"Input", "Output", "Local", "Debug"};
    return usage >= Input && usage <= Debug ? kTexts[usage] : nullptr;
  }

  // An input stream needs a maximum delay unless the server stamps its
  // tuples, and then it may have no delay.
  void CheckInputDelays() const {
    const int64_t maxDelay = m_stream->GetMaxDelay();
    if (!m_stream->IsSetServerTimestamp()) {
      if (maxDelay == 0) {
        QZ_LOG_THROW(this, QZ_SERVER_ZERO_MAX_DELAY, Error) {
          log["StreamName"] = m_stream->GetName();
          log["PrimitiveName"] = this->GetFullName();
        }
      }
    } else if (maxDelay > 0 || m_stream->GetOutOfOrderDelay() > 0) {
      QZ_LOG_THROW(this, QZ_SERVER_NO_MAXDELAY_WHEN_SERVER_TIMESTAMP, Error) {
        log["StreamName"] = m_stream->GetName();
        log["PrimitiveName"] = this->GetFullName();
      }
    }
  }

  Ptr<ModuleStream> m_stream;
  bool m_external_heartbeats = false;
  CpxStreamUsage m_usage = Local;
  bool m_perf_test_input = true;
};

extern template class QZ_XML_PARSER_EXPORT CpxPrimitive_Stream<CpxQueryProcessorTypes_Basic>;

}  // namespace qz

#endif
