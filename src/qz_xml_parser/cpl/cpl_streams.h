#ifndef QZ_XML_PARSER_CPL_CPL_STREAMS_H
#define QZ_XML_PARSER_CPL_CPL_STREAMS_H

// The stream declarations of a module definition, each an empty CPL element
// whose settings are attributes:
//
//   CplStreamBase        the schema file ("StreamSchema", always written)
//   CplModuleStreamBase  + default value, reliable-from-parent flag, reliability
//                        (CplStreamReliability)
//   CplModuleInput       "Input":  + delays, ordering, server timestamp
//                        (CplStreamTiming)
//   CplModuleOutput      "Output": nothing more
//   CplStream            "Stream": local stream, beside CplModuleStreamBase;
//                        + external flag, timing and its own reliability
//
// Attribute order: "Input" writes Name, StreamSchema, DefaultValue,
// ReliableFromParent, the reliability set, MaxDelay, OutOfOrder,
// OutOfOrderDelay, SetServerTimestamp; "Stream" writes Name, StreamSchema,
// External, the delays, SetServerTimestamp, then ReliableFromParent and the
// reliability set. Each is written only when it differs from its default
// (StreamSchema always, DefaultValue whenever the stream has one); the
// reliability set is written in full mode (cpl_persistence_params.h).
//
// Delays are microseconds held signed; they travel as the unsigned decimal of
// their 64 bits, so a negative delay set in memory reads back, and a
// document value with a sign fails as a "uint64". When "OutOfOrder" is true
// and "OutOfOrderDelay" absent, the out-of-order delay is the max delay just
// read; an out-of-order delay is written only for an out-of-order stream.
//
// Reading passes every value through the virtual setters (and works out the
// out-of-order default through the virtual getters), so a derived bundle sees
// each value read. Failures are the reader's and writer's (CplBase), thrown as
// qz::ExceptionType; attributes read before a failure keep their new values.
// Threads and copies: as CplBase.

#include <cstdint>
#include <string>

#include "qz_xml_parser/cpl/cpl_base.h"
#include "qz_xml_parser/cpl/cpl_persistence_params.h"

namespace qz {

// ---- Settings that several stream classes share. Each mixin holds its
// fields and virtual accessors; its reading and writing steps are called by
// the classes in their own attribute order, through the virtual accessors.

// Delays, ordering and timestamp: of inputs and local streams.
template <class Base>
class CplStreamTiming : public Base {
 public:
  CplStreamTiming(const std::string& name, const Alias<AliasTarget>& parent) : Base(name, parent) {}
  CplStreamTiming(const CplStreamTiming&) = default;
  CplStreamTiming& operator=(const CplStreamTiming&) = default;

  static int64_t GetMaxDelayDefault() { return 1000000; }
  static bool IsOutOfOrderDefault() { return false; }
  static int64_t GetOutOfOrderDelayDefault() { return 0; }
  static bool GetIsSetServerTimestampDefault() { return false; }

  // Delays are microseconds.
  virtual int64_t GetMaxDelay() const { return m_max_delay; }
  virtual void SetMaxDelay(int64_t delay) { m_max_delay = delay; }
  virtual bool IsOutOfOrder() const { return m_out_of_order; }
  virtual void SetOutOfOrder(bool outOfOrder) { m_out_of_order = outOfOrder; }
  virtual int64_t GetOutOfOrderDelay() const { return m_out_of_order_delay; }
  virtual void SetOutOfOrderDelay(int64_t delay) { m_out_of_order_delay = delay; }
  // True: the server's clock stamps the stream's messages.
  virtual bool GetIsSetServerTimestamp() const { return m_set_server_timestamp; }
  virtual void SetIsSetServerTimestamp(bool set) { m_set_server_timestamp = set; }

 protected:
  ~CplStreamTiming() override = default;

  // "MaxDelay", "OutOfOrder", "OutOfOrderDelay", "SetServerTimestamp".
  void ReadTiming(XmlReaderContext& context) {
    SetMaxDelay(static_cast<int64_t>(
        context.ReadUint64Attribute(CplAttributeName("MaxDelay"), static_cast<uint64_t>(GetMaxDelayDefault()))));
    SetOutOfOrder(context.ReadBoolAttribute(CplAttributeName("OutOfOrder"), IsOutOfOrderDefault()));
    const int64_t outOfOrderDelay = IsOutOfOrder() ? GetMaxDelay() : GetOutOfOrderDelayDefault();
    SetOutOfOrderDelay(static_cast<int64_t>(
        context.ReadUint64Attribute(CplAttributeName("OutOfOrderDelay"), static_cast<uint64_t>(outOfOrderDelay))));
    SetIsSetServerTimestamp(
        context.ReadBoolAttribute(CplAttributeName("SetServerTimestamp"), GetIsSetServerTimestampDefault()));
  }
  void WriteTiming(XmlWriterContext& context) const {
    if (GetMaxDelay() != GetMaxDelayDefault()) {
      context.WriteUint64Attribute(CplAttributeName("MaxDelay"), static_cast<uint64_t>(GetMaxDelay()));
    }
    if (IsOutOfOrder()) {
      context.WriteBoolAttribute(CplAttributeName("OutOfOrder"), true);
      if (GetOutOfOrderDelay() != 0) {
        context.WriteUint64Attribute(CplAttributeName("OutOfOrderDelay"), static_cast<uint64_t>(GetOutOfOrderDelay()));
      }
    }
    if (GetIsSetServerTimestamp()) context.WriteBoolAttribute(CplAttributeName("SetServerTimestamp"), true);
  }

 private:
  int64_t m_max_delay = GetMaxDelayDefault();
  bool m_out_of_order = IsOutOfOrderDefault();
  int64_t m_out_of_order_delay = GetOutOfOrderDelayDefault();
  bool m_set_server_timestamp = GetIsSetServerTimestampDefault();
};

// The reliable-from-parent flag and the reliability record: of inputs,
// outputs and local streams. Set, the stream takes its reliability from its
// module; clear, its own record decides. The record is kept and written
// either way.
template <class Base>
class CplStreamReliability : public Base {
 public:
  CplStreamReliability(const std::string& name, const Alias<AliasTarget>& parent) : Base(name, parent) {}
  CplStreamReliability(const CplStreamReliability&) = default;
  CplStreamReliability& operator=(const CplStreamReliability&) = default;

  bool IsReliableFromParent() const { return m_reliable_from_parent; }
  virtual void SetReliableFromParent(bool fromParent) { m_reliable_from_parent = fromParent; }
  const ReliabilityParams& GetReliabilityParams() const { return m_reliability; }
  // Replaces the whole record.
  virtual void SetReliabilityParams(const ReliabilityParams& params) { m_reliability = params; }
  bool IsReliable() const { return m_reliability.IsReliable(); }

 protected:
  ~CplStreamReliability() override = default;

  // "ReliableFromParent", then the record's attributes.
  void ReadReliability(XmlReaderContext& context) {
    SetReliableFromParent(context.ReadBoolAttribute(CplAttributeName("ReliableFromParent"), true));
    ReliabilityParams params = m_reliability;
    params.ReadAttributes(context);
    SetReliabilityParams(params);
  }
  void WriteReliability(XmlWriterContext& context) const {
    if (!m_reliable_from_parent) context.WriteBoolAttribute(CplAttributeName("ReliableFromParent"), false);
    m_reliability.WriteAttributes(context, true);
  }

 private:
  bool m_reliable_from_parent = true;
  ReliabilityParams m_reliability;
};

// ---- What every stream declaration has: its name and schema file.

template <class Types>
class CplStreamBase : public Types::Base {
 public:
  CplStreamBase(const std::string& name, const Alias<AliasTarget>& parent) : Types::Base(name, parent) {}
  CplStreamBase(const CplStreamBase&) = default;
  CplStreamBase& operator=(const CplStreamBase&) = default;

  // "StreamSchema", unqualified.
  static XmlQName GetSchemaFileAttributeName() { return CplAttributeName("StreamSchema"); }

  // The stream-schema document's file name, kept as given.
  const std::string& GetStreamSchemaFile() const { return m_schema_file; }
  virtual void SetStreamSchemaFile(const std::string& file) { m_schema_file = file; }

 protected:
  ~CplStreamBase() override = default;

  void DoReadAttributes(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    Types::Base::DoReadAttributes(context);
    SetStreamSchemaFile(context.ReadAttribute(GetSchemaFileAttributeName(), std::string()));
  }
  void DoWriteAttributes(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    Types::Base::DoWriteAttributes(context);
    context.WriteAttribute(GetSchemaFileAttributeName(), m_schema_file);
  }

 private:
  std::string m_schema_file;
};

// ---- What inputs and outputs share.

template <class Types>
class CplModuleStreamBase : public CplStreamReliability<typename Types::StreamBase> {
  using Base = CplStreamReliability<typename Types::StreamBase>;

 public:
  CplModuleStreamBase(const std::string& name, const Alias<AliasTarget>& parent) : Base(name, parent) {}
  CplModuleStreamBase(const CplModuleStreamBase&) = default;
  CplModuleStreamBase& operator=(const CplModuleStreamBase&) = default;

  // An empty default value is distinct from none (HasDefaultValue).
  bool HasDefaultValue() const { return m_default_value.m_present; }
  const std::string& GetDefaultValue() const { return m_default_value.m_value; }
  void SetDefaultValue(const std::string& value) { m_default_value.Set(value); }
  void UnsetDefaultValue() { m_default_value.Unset(); }

  // Takes the local stream's reliable-from-parent flag, then its reliability
  // record, through the setters; nothing else (not the name, schema or delays).
  virtual void CopyAttributesFrom(Ptr<typename Types::Stream> stream) {
    this->SetReliableFromParent(stream->IsReliableFromParent());
    this->SetReliabilityParams(stream->GetReliabilityParams());
  }

 protected:
  ~CplModuleStreamBase() override = default;

  void DoReadAttributes(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    Base::DoReadAttributes(context);
    m_default_value.Read(context);
    this->ReadReliability(context);
  }
  void DoWriteAttributes(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    Base::DoWriteAttributes(context);
    m_default_value.Write(context);
    this->WriteReliability(context);
  }

 private:
  cpl_detail::CplDefaultValue m_default_value;
};

// ---- "Input"

template <class Types>
class CplModuleInput : public CplStreamTiming<typename Types::ModuleStreamBase> {
  using Base = CplStreamTiming<typename Types::ModuleStreamBase>;

 public:
  CplModuleInput(const std::string& name, const Alias<AliasTarget>& parent) : Base(name, parent) {}
  CplModuleInput(const CplModuleInput&) = default;
  CplModuleInput& operator=(const CplModuleInput&) = default;

  static XmlQName GetElementName() { return CplElementName("Input"); }
  XmlQName GetXmlElementName() const override { return GetElementName(); }

 protected:
  ~CplModuleInput() override = default;

  void DoReadAttributes(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    Base::DoReadAttributes(context);
    this->ReadTiming(context);
  }
  void DoWriteAttributes(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    Base::DoWriteAttributes(context);
    this->WriteTiming(context);
  }
};

// ---- "Output": reads and writes what CplModuleStreamBase does; the input's
// attributes are ignored on reading.

template <class Types>
class CplModuleOutput : public Types::ModuleStreamBase {
 public:
  CplModuleOutput(const std::string& name, const Alias<AliasTarget>& parent)
      : Types::ModuleStreamBase(name, parent) {}
  CplModuleOutput(const CplModuleOutput&) = default;
  CplModuleOutput& operator=(const CplModuleOutput&) = default;

  static XmlQName GetElementName() { return CplElementName("Output"); }
  XmlQName GetXmlElementName() const override { return GetElementName(); }

 protected:
  ~CplModuleOutput() override = default;
};

// ---- "Stream": a local stream of the module's body.

template <class Types>
class CplStream : public CplStreamReliability<CplStreamTiming<typename Types::StreamBase>> {
  using Base = CplStreamReliability<CplStreamTiming<typename Types::StreamBase>>;

 public:
  CplStream(const std::string& name, const Alias<AliasTarget>& parent) : Base(name, parent) {}
  CplStream(const CplStream&) = default;
  CplStream& operator=(const CplStream&) = default;

  static XmlQName GetElementName() { return CplElementName("Stream"); }
  XmlQName GetXmlElementName() const override { return GetElementName(); }

  static bool IsExternalDefault() { return false; }
  // True: the stream's events come from outside the module.
  virtual bool IsExternal() const { return m_external; }
  virtual void SetExternal(bool external) { m_external = external; }

 protected:
  ~CplStream() override = default;

  void DoReadAttributes(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    Base::DoReadAttributes(context);
    SetExternal(context.ReadBoolAttribute(CplAttributeName("External"), IsExternalDefault()));
    this->ReadTiming(context);
    this->ReadReliability(context);
  }
  void DoWriteAttributes(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    Base::DoWriteAttributes(context);
    if (IsExternal()) context.WriteBoolAttribute(CplAttributeName("External"), true);
    this->WriteTiming(context);
    this->WriteReliability(context);
  }

 private:
  bool m_external = IsExternalDefault();
};

}  // namespace qz

#endif
