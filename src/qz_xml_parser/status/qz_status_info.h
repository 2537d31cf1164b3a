#ifndef QZ_XML_PARSER_STATUS_QZ_STATUS_INFO_H
#define QZ_XML_PARSER_STATUS_QZ_STATUS_INFO_H

// Status documents: what servers report about their objects. A StatusMessage
// is one named text value with a timestamp, filed under four keys: a message
// group (the kind of information), an object ID (as a rule the object's URI),
// a secondary object ID (empty for most objects) and the message name. A
// StatusInfo keeps its messages sorted by the four keys, byte-wise at each
// level, and offers lookups by key or by position in that order, merging,
// replacing and pruning. Its XML form, all but the group elements in the CPX
// namespace:
//
//   <Status SourceTimestamp="1700000000000000">
//     <ContainerInfo>                                  a group, in no namespace
//       <Object Name="http://h:1/ws" Name2="p1">        Name2 only when not empty
//         <Value Name="State" SourceTimestamp="...">running</Value>
//       </Object>
//     </ContainerInfo>
//   </Status>
//
// A "Value" carries "SourceTimestamp" only when its time differs from its
// document's (or it has no document); read without one, it takes the time of
// the document that reads it.
//
// On a status stream each message travels as one tuple of the
// "StatusStreamTuple" schema, which StatusInfoMetadata holds (CreateTuple).
//
// Ownership: documents and messages are shared through Ptr. A document owns
// its messages; lookups hand out borrowed pointers, valid while the document
// holds the message or the caller holds a Ptr. Copies of a document share its
// messages, whose parent links keep naming the document they were made by.
//
// Threads: a StatusInfo runs its operations between its virtual Lock and
// Unlock, which do nothing here, so a plain document is used by one thread at
// a time (or under the caller's lock). A derived class may supply a lock; it
// must be re-entrant, since operations call each other while locked, the
// writer holds the lock while each message reads its document's time, and
// Replace and ExtractMessages lock the other document while holding their
// own. Messages are counted objects shared between threads; their fields are
// not changed once a document stores them.
//
// Failures: lookups and updates do not fail (a missing key gives an empty
// result, false, the default or no change). Reading and writing fail as the
// reader and writer contexts and the document layers do, logged at level
// Error and thrown as qz::ExceptionType; a failed read keeps what it read.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "qz_system/cpx_tuple.h"
#include "qz_system/qz_optional_value.h"
#include "qz_system/qz_static_object.h"
#include "qz_system/qz_xml_document.h"
#include "qz_xml_parser/common/qz_flat_map.h"
#include "qz_xml_parser/qz_xml_parser_export.h"

namespace qz {

class StatusInfo;

// One status value. The name (the message name) follows the XSD name rule:
// empty, or an XML Name.
class QZ_XML_PARSER_EXPORT StatusMessage
    : public XmlNamedObject<StatusMessage, StatusInfo, XmlPtrObject, XsdNameTraits,
                            XmlSimpleObject<StatusMessage, StatusInfo, XmlPtrObject>> {
 public:
  // Timestamped now; group, object IDs and value empty.
  explicit StatusMessage(const std::string& name = std::string(),
                         const Alias<StatusInfo>& parent = Alias<StatusInfo>());
  StatusMessage(const std::string& group, const std::string& objectId, const std::string& objectId2,
                const std::string& name, const ValueType& value, int64_t timestamp, const Alias<StatusInfo>& parent);
  // Every field, the parent link included.
  StatusMessage(const StatusMessage& other);
  StatusMessage& operator=(const StatusMessage& other);

  // "Value" in the CPX namespace.
  static XmlQName GetElementName();

  const std::string& GetMessageGroup() const { return m_group; }
  const std::string& GetObjectID() const { return m_object_id; }
  const std::string& GetObjectID2() const { return m_object_id2; }
  const std::string& GetMessageName() const { return GetName(); }
  const ValueType& GetValue() const { return m_value; }
  // Microseconds since the epoch.
  int64_t GetTimestamp() const { return m_timestamp; }

  // A new tuple of the status stream schema holding this message (see
  // WriteTuple); its own timestamp is the time it was made. Needs the
  // StatusInfoMetadata instance, which exists while the application frame
  // is up.
  Ptr<CpxTuple> CreateTuple() const;

 protected:
  ~StatusMessage() override;

  // "Name", then "SourceTimestamp" (the current timestamp when absent).
  void DoReadAttributes(XmlReaderContext& context) override;
  // The element's text is the value.
  void DoReadContent(XmlReaderContext& context) override;
  // "Name", then "SourceTimestamp" unless the document's time is the same.
  // A name the reader would refuse throws "malformed name" (value "name").
  void DoWriteAttributes(XmlWriterContext& context) const override;
  void DoWriteContent(XmlWriterContext& context) const override;

  // Stamps the tuple with the clock and fills its six fields by name:
  // "SourceTimestamp" with this message's time, "ObjectID", "ObjectID2",
  // "MessageGroup", "MessageName" and "Value" with the texts cut at their
  // first NUL. Throws "can't find named object" (value "name") when the
  // tuple's descriptor lacks one of them; the fields set before stay set.
  // The text is not used here.
  virtual void WriteTuple(Ptr<CpxTuple> tuple, const std::string& text) const;

 private:
  int64_t m_timestamp;
  std::string m_group;
  std::string m_object_id;
  std::string m_object_id2;
  ValueType m_value;
};

// A status document; always a root (its parent link stays empty).
class QZ_XML_PARSER_EXPORT StatusInfo : public XmlSimpleObject<StatusInfo, AliasTarget, XmlPtrObject> {
 public:
  // The four levels: group -> object ID -> object ID 2 -> name -> message.
  using Messages = FlatMap<std::string, Ptr<StatusMessage>>;
  using SecondaryEntries = FlatMap<std::string, Messages>;
  using Objects = FlatMap<std::string, SecondaryEntries>;
  using MessageGroups = FlatMap<std::string, Objects>;
  using Values = std::map<std::string, ValueType>;

  explicit StatusInfo(int64_t timestamp);
  // Timestamped now.
  StatusInfo();
  // The timestamp and the four levels; the messages are shared, not copied.
  StatusInfo(const StatusInfo& other);
  StatusInfo& operator=(const StatusInfo& other);

  // "Status", "Object" and "Value", in the CPX namespace.
  static XmlQName GetElementName();
  static XmlQName GetObjectElementName();
  static XmlQName GetValueElementName();

  int64_t GetTimestamp() const;
  void SetTimestamp(int64_t timestamp);
  // Not locked.
  const MessageGroups& GetConstMessageGroups() const { return m_groups; }

  // True when there is no group (groups may be empty).
  bool IsEmpty() const;
  bool HasGroup(const std::string& group) const;
  bool HasObjectID(const std::string& group, const std::string& objectId) const;
  bool HasObjectID2(const std::string& group, const std::string& objectId, const std::string& objectId2) const;

  // The message under the four keys, each a string (by equality) or a
  // position (that many steps from the smallest key of its level; object ID
  // and object ID 2 are given alike). Empty when a key or position (not
  // below its level's size) finds nothing.
  PtrView<StatusMessage> FindMessage(const std::string& group, const std::string& objectId,
                                     const std::string& objectId2, const std::string& name) const;
  PtrView<StatusMessage> FindMessage(const std::string& group, const std::string& objectId,
                                     const std::string& objectId2, unsigned int name) const;
  PtrView<StatusMessage> FindMessage(const std::string& group, unsigned int objectId, unsigned int objectId2,
                                     const std::string& name) const;
  PtrView<StatusMessage> FindMessage(const std::string& group, unsigned int objectId, unsigned int objectId2,
                                     unsigned int name) const;
  PtrView<StatusMessage> FindMessage(unsigned int group, const std::string& objectId, const std::string& objectId2,
                                     const std::string& name) const;
  PtrView<StatusMessage> FindMessage(unsigned int group, const std::string& objectId, const std::string& objectId2,
                                     unsigned int name) const;
  PtrView<StatusMessage> FindMessage(unsigned int group, unsigned int objectId, unsigned int objectId2,
                                     const std::string& name) const;
  PtrView<StatusMessage> FindMessage(unsigned int group, unsigned int objectId, unsigned int objectId2,
                                     unsigned int name) const;

  // When found: the value text and timestamp, true; else both untouched, false.
  bool FindValue(const std::string& group, const std::string& objectId, const std::string& objectId2,
                 const std::string& name, std::string& value, int64_t& timestamp) const;
  // The value text, or the default.
  std::string GetValue(const std::string& group, const std::string& objectId, const std::string& objectId2,
                       const std::string& name, const std::string& defaultValue) const;
  // The same, also filling the timestamp when found.
  std::string GetValue(const std::string& group, const std::string& objectId, const std::string& objectId2,
                       const std::string& name, int64_t& timestamp, const std::string& defaultValue) const;
  // The values of the object's entry with the empty object ID 2, by name,
  // added to `values` (overwriting); false, `values` untouched, when that
  // entry is missing or holds nothing.
  bool FindValues(const std::string& group, const std::string& objectId, Values& values) const;
  Values GetValues(const std::string& group, const std::string& objectId) const;
  // The group's object IDs in ascending order: all of them for an empty URI,
  // else those equal to the URI and those below it (same scheme, host, port
  // and root, the URI's path parts beginning theirs).
  std::vector<std::string> GetObjectIDs(const std::string& group, const std::string& uri) const;

  // Stores a new message of this document under the four keys, replacing
  // what was there, unless `keepNewer` and the stored message is newer
  // (an equal time replaces).
  void SetValue(const std::string& group, const std::string& objectId, const std::string& objectId2,
                const std::string& name, const ValueType& value, int64_t timestamp, bool keepNewer);
  // A copy of the message under its own keys; an empty pointer does nothing.
  void SetValue(Ptr<const StatusMessage> message, bool keepNewer);
  // Each entry in key order under the empty object ID 2. Takes no lock of
  // its own: each entry is locked by its SetValue.
  void SetValues(const std::string& group, const std::string& objectId, const Values& values, int64_t timestamp,
                 bool keepNewer);
  // Every message of the other document, in key order (the other is not
  // locked). `other` must not be empty.
  void SetValues(PtrView<const StatusInfo> other, bool keepNewer);
  // Merges the other document as SetValues does; then, with `removeStale`,
  // drops what the other no longer reports: of every object the other lacks,
  // the secondary entries up to the first one holding a message not older
  // than the other's time minus `maxAge`, and the object itself when none
  // does; groups left without objects go too. `other` must not be empty.
  void Replace(PtrView<const StatusInfo> other, bool keepNewer, bool removeStale, int64_t maxAge);

  // The named message of the object's entry with the empty object ID 2;
  // entries, objects and groups left empty go with it.
  void RemoveValue(const std::string& group, const std::string& objectId, const std::string& name);
  // The message under its own four keys (its copy in this document), with
  // the levels it leaves empty; an empty pointer does nothing.
  void RemoveValue(Ptr<const StatusMessage> message);
  void RemoveValues(const std::string& group, const std::string& objectId, const std::vector<std::string>& names);
  // The object with all its secondary entries; the group when left empty.
  void RemoveValues(const std::string& group, const std::string& objectId);
  void RemoveValues(const std::string& group);
  // Every message of the other document under its own keys. `other` must not
  // be empty.
  void RemoveValues(PtrView<const StatusInfo> other);
  // Every message older than the time (an equal time stays), then every
  // entry, object and group that holds nothing.
  void RemoveValues(int64_t time);
  void RemoveAllValues();

  // Copies of the object's messages into the target (keep-newer off). With
  // `below` false the object is found by equality: false when the group or
  // object is missing. With `below` true every object equal to the ID or
  // below it by the GetObjectIDs rule is copied: true when a message was.
  // `target` must not be empty.
  bool ExtractMessages(Ptr<StatusInfo> target, const std::string& group, const std::string& objectId,
                       bool below) const;
  // Copies of the group's messages: true when the group exists.
  bool ExtractMessages(Ptr<StatusInfo> target, const std::string& group) const;

  // Do nothing here; a derived class may supply a re-entrant lock.
  virtual void Lock() const {}
  virtual void Unlock() const {}

 protected:
  ~StatusInfo() override;

  // "SourceTimestamp"; the reading time when absent.
  void DoReadAttributes(XmlReaderContext& context) override;
  // Groups, objects and messages; adds to what the document holds, a message
  // replacing one of the same keys.
  void DoReadContent(XmlReaderContext& context) override;
  void DoWriteAttributes(XmlWriterContext& context) const override;
  // A group that is not an XML name without a colon throws "can't write
  // start element".
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  // Every message in key order, for the operations that walk another (or
  // this) document while changing this one.
  std::vector<Ptr<StatusMessage>> CollectMessages() const;
  // The message under the four keys with the levels it leaves empty.
  void RemoveMessage(const std::string& group, const std::string& objectId, const std::string& objectId2,
                     const std::string& name);
  // Copies every message of the object into the target; true when it held one.
  bool ExtractObject(StatusInfo& target, const Objects::value_type& object) const;

  int64_t m_timestamp;
  MessageGroups m_groups;
};

// The process-wide status stream schema and the switch that asks plan
// documents for extended information in their status. Built when the
// application frame starts (static-object level -399) and dropped at its
// shutdown; only read in between, so nothing here locks.
class QZ_XML_PARSER_EXPORT StatusInfoMetadata {
 public:
  // Builds the descriptor "StatusStreamTuple": "SourceTimestamp" (time),
  // "ObjectID", "ObjectID2", "MessageGroup", "MessageName", "Value" (strings).
  StatusInfoMetadata();
  // Copies share the descriptor.
  StatusInfoMetadata(const StatusInfoMetadata& other) = default;
  StatusInfoMetadata& operator=(const StatusInfoMetadata& other) = default;
  ~StatusInfoMetadata() = default;

  // The instance; neither locks nor creates it, so it is used only between
  // the frame's start-up and shutdown.
  static StatusInfoMetadata& Get();

  PtrView<CpxTupleDescriptor> GetStatusStreamTD() const { return PtrView<CpxTupleDescriptor>(m_descriptor); }
  // Off unless someone turns it on; set it before plan objects are asked
  // for their status (it is a plain flag).
  bool IsExtendedZqxInfoEnabled() const { return m_extended; }
  void SetReportExtendedZqxInfo(bool enabled) { m_extended = enabled; }

 private:
  void CreateStatusStreamTD();

  Ptr<CpxTupleDescriptor> m_descriptor;
  bool m_extended = false;
};

// Told of every message a status stream delivers, on the status-stream
// subscriber's thread; `serverUri` names the server whose stream it was.
class QZ_XML_PARSER_EXPORT QZStatusStreamListener : public PtrTarget_MT {
 public:
  QZStatusStreamListener() = default;
  QZStatusStreamListener(const QZStatusStreamListener& other) = default;
  QZStatusStreamListener& operator=(const QZStatusStreamListener& other) = default;
  virtual ~QZStatusStreamListener() = default;

  virtual void OnStatusMessage(PtrView<StatusMessage> message, const std::string& serverUri) = 0;
};

}  // namespace qz

#endif
