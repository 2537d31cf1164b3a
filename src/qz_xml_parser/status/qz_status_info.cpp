#include "qz_xml_parser/status/qz_status_info.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "qz_system/cpx_tuple_descriptor_fields.h"
#include "qz_system/qz_clock.h"
#include "qz_system/qz_lock.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_uri_parser.h"
#include "qz_xml_parser/common/qz_xml_text.h"

namespace qz {

namespace {

using Guard = qz::Lock<const StatusInfo>;

const XmlQName& NameAttribute() {
  static const XmlQName name("Name", "", "");
  return name;
}

const XmlQName& Name2Attribute() {
  static const XmlQName name("Name2", "", "");
  return name;
}

const XmlQName& SourceTimestampAttribute() {
  static const XmlQName name("SourceTimestamp", "", "");
  return name;
}

// One level of a lookup: by key, or by position in key order.
template <class Map>
const typename Map::mapped_type* Step(const Map& map, const std::string& key) {
  auto found = map.find(key);
  return found == map.end() ? nullptr : &found->second;
}

template <class Map>
const typename Map::mapped_type* Step(const Map& map, unsigned int position) {
  auto found = map.nth(position);
  return found == map.end() ? nullptr : &found->second;
}

template <class GroupKey, class ObjectKey, class NameKey>
PtrView<StatusMessage> Find(const StatusInfo::MessageGroups& groups, const GroupKey& group, const ObjectKey& objectId,
                            const ObjectKey& objectId2, const NameKey& name) {
  const StatusInfo::Objects* objects = Step(groups, group);
  if (objects == nullptr) return PtrView<StatusMessage>();
  const StatusInfo::SecondaryEntries* entries = Step(*objects, objectId);
  if (entries == nullptr) return PtrView<StatusMessage>();
  const StatusInfo::Messages* messages = Step(*entries, objectId2);
  if (messages == nullptr) return PtrView<StatusMessage>();
  const Ptr<StatusMessage>* message = Step(*messages, name);
  return message == nullptr ? PtrView<StatusMessage>() : PtrView<StatusMessage>(*message);
}

// The object IDs that equal a URI or lie below it: the URI's parser makes
// only those relative. A URI or an object ID that does not parse matches by
// equality alone.
class UriScope {
 public:
  explicit UriScope(const std::string& uri) : m_uri(uri) {
    try {
      m_parsed = UriParser(uri, true);
      m_valid = true;
    } catch (const ExceptionType&) {
    }
  }

  bool Holds(const std::string& objectId) const {
    if (objectId == m_uri) return true;
    if (!m_valid) return false;
    try {
      return m_parsed.GetRelativeUri(objectId, true) != UriParser(objectId, true);
    } catch (const ExceptionType&) {
      return false;
    }
  }

 private:
  const std::string& m_uri;
  UriParser m_parsed;
  bool m_valid = false;
};

// time - age, held at the limits of the type instead of wrapping.
int64_t Before(int64_t time, int64_t age) {
  int64_t result = 0;
  if (__builtin_sub_overflow(time, age, &result)) {
    return age > 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  return result;
}

// A group is written as an element's local name: it must be an XML name
// without a colon, or the reader would not find it again.
bool IsGroupWritable(const std::string& group) {
  return !group.empty() && group.find(':') == std::string::npos && group.find('\0') == std::string::npos &&
         XsdNameTraits::IsNameValid(group);
}

// The string layout of a tuple field: a u32 length (text + 5) counting itself,
// the text up to its first NUL, one NUL.
void StoreStringField(CpxTuple& tuple, const char* fieldName, const std::string& text) {
  const unsigned int position = tuple.GetTupleFieldObjectPos(fieldName);
  const size_t length = std::strlen(text.c_str());
  if (length > std::numeric_limits<uint32_t>::max() - 5u) {
    QZ_LOG_THROW(&tuple, "status text too long for a tuple field", Error) {
      log["name"] = fieldName;
      log["length"] = ToString(static_cast<unsigned long long>(length));
    }
  }
  const uint32_t size = static_cast<uint32_t>(length + 5);
  unsigned char* value = tuple.AllocateFieldValue(position, size);
  StoreUnaligned<uint32_t>(value, size);
  std::memcpy(value + 4, text.data(), length);
  value[4 + length] = 0;
}

}  // namespace

// ---- StatusMessage

StatusMessage::StatusMessage(const std::string& name, const Alias<StatusInfo>& parent)
    : XmlNamedObject(name, parent), m_timestamp(QZ_Now()) {}

StatusMessage::StatusMessage(const std::string& group, const std::string& objectId, const std::string& objectId2,
                             const std::string& name, const ValueType& value, int64_t timestamp,
                             const Alias<StatusInfo>& parent)
    : XmlNamedObject(name, parent),
      m_timestamp(timestamp),
      m_group(group),
      m_object_id(objectId),
      m_object_id2(objectId2),
      m_value(value) {}

StatusMessage::StatusMessage(const StatusMessage& other) = default;
StatusMessage& StatusMessage::operator=(const StatusMessage& other) = default;
StatusMessage::~StatusMessage() = default;

XmlQName StatusMessage::GetElementName() { return XmlQName("Value", GetCpxNamespaceUri(), ""); }

void StatusMessage::DoReadAttributes(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  XmlNamedObject::DoReadAttributes(context);
  m_timestamp = context.ReadInt64Attribute(SourceTimestampAttribute(), m_timestamp);
}

void StatusMessage::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  m_value.SetValue(context.ReadElementContent());
}

void StatusMessage::DoWriteAttributes(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  // The reader refuses a name that is not an XML Name; the empty one fails
  // below as a missing required attribute.
  EnsureNameValid(GetName());
  XmlNamedObject::DoWriteAttributes(context);
  if (!HasParent() || GetParent()->GetTimestamp() != m_timestamp) {
    context.WriteInt64Attribute(SourceTimestampAttribute(), m_timestamp);
  }
}

void StatusMessage::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  XmlNamedObject::DoWriteContent(context);
  WriteElementText(context, m_value.GetString());
}

Ptr<CpxTuple> StatusMessage::CreateTuple() const {
  const int64_t now = QZ_Now();
  Ptr<CpxTuple> tuple(CpxTuple_Writable::Create(StatusInfoMetadata::Get().GetStatusStreamTD(), now, 0));
  WriteTuple(tuple, std::string());
  return tuple;
}

void StatusMessage::WriteTuple(Ptr<CpxTuple> tuple, const std::string& /*text*/) const {
  tuple->SetTimestamp(QZ_Now());
  const int64_t timestamp = m_timestamp;
  tuple->SetFieldValue(tuple->GetTupleFieldObjectPos("SourceTimestamp"), sizeof(timestamp),
                       reinterpret_cast<const unsigned char*>(&timestamp));
  StoreStringField(*tuple, "ObjectID", m_object_id);
  StoreStringField(*tuple, "ObjectID2", m_object_id2);
  StoreStringField(*tuple, "MessageGroup", m_group);
  StoreStringField(*tuple, "MessageName", GetName());
  StoreStringField(*tuple, "Value", m_value.GetString());
}

// ---- StatusInfo: construction, names, simple reads

StatusInfo::StatusInfo(int64_t timestamp) : m_timestamp(timestamp) {}
StatusInfo::StatusInfo() : m_timestamp(QZ_Now()) {}
StatusInfo::StatusInfo(const StatusInfo& other) = default;
StatusInfo& StatusInfo::operator=(const StatusInfo& other) = default;
StatusInfo::~StatusInfo() = default;

XmlQName StatusInfo::GetElementName() { return XmlQName("Status", GetCpxNamespaceUri(), ""); }
XmlQName StatusInfo::GetObjectElementName() { return XmlQName("Object", GetCpxNamespaceUri(), ""); }
XmlQName StatusInfo::GetValueElementName() { return XmlQName("Value", GetCpxNamespaceUri(), ""); }

int64_t StatusInfo::GetTimestamp() const {
  Guard guard(*this);
  return m_timestamp;
}

void StatusInfo::SetTimestamp(int64_t timestamp) {
  Guard guard(*this);
  m_timestamp = timestamp;
}

bool StatusInfo::IsEmpty() const {
  Guard guard(*this);
  return m_groups.empty();
}

bool StatusInfo::HasGroup(const std::string& group) const {
  Guard guard(*this);
  return m_groups.contains(group);
}

bool StatusInfo::HasObjectID(const std::string& group, const std::string& objectId) const {
  Guard guard(*this);
  const Objects* objects = Step(m_groups, group);
  return objects != nullptr && objects->contains(objectId);
}

bool StatusInfo::HasObjectID2(const std::string& group, const std::string& objectId,
                              const std::string& objectId2) const {
  Guard guard(*this);
  const Objects* objects = Step(m_groups, group);
  const SecondaryEntries* entries = objects != nullptr ? Step(*objects, objectId) : nullptr;
  return entries != nullptr && entries->contains(objectId2);
}

// ---- Lookups

PtrView<StatusMessage> StatusInfo::FindMessage(const std::string& group, const std::string& objectId,
                                               const std::string& objectId2, const std::string& name) const {
  Guard guard(*this);
  return Find(m_groups, group, objectId, objectId2, name);
}

PtrView<StatusMessage> StatusInfo::FindMessage(const std::string& group, const std::string& objectId,
                                               const std::string& objectId2, unsigned int name) const {
  Guard guard(*this);
  return Find(m_groups, group, objectId, objectId2, name);
}

PtrView<StatusMessage> StatusInfo::FindMessage(const std::string& group, unsigned int objectId,
                                               unsigned int objectId2, const std::string& name) const {
  Guard guard(*this);
  return Find(m_groups, group, objectId, objectId2, name);
}

PtrView<StatusMessage> StatusInfo::FindMessage(const std::string& group, unsigned int objectId,
                                               unsigned int objectId2, unsigned int name) const {
  Guard guard(*this);
  return Find(m_groups, group, objectId, objectId2, name);
}

PtrView<StatusMessage> StatusInfo::FindMessage(unsigned int group, const std::string& objectId,
                                               const std::string& objectId2, const std::string& name) const {
  Guard guard(*this);
  return Find(m_groups, group, objectId, objectId2, name);
}

PtrView<StatusMessage> StatusInfo::FindMessage(unsigned int group, const std::string& objectId,
                                               const std::string& objectId2, unsigned int name) const {
  Guard guard(*this);
  return Find(m_groups, group, objectId, objectId2, name);
}

PtrView<StatusMessage> StatusInfo::FindMessage(unsigned int group, unsigned int objectId, unsigned int objectId2,
                                               const std::string& name) const {
  Guard guard(*this);
  return Find(m_groups, group, objectId, objectId2, name);
}

PtrView<StatusMessage> StatusInfo::FindMessage(unsigned int group, unsigned int objectId, unsigned int objectId2,
                                               unsigned int name) const {
  Guard guard(*this);
  return Find(m_groups, group, objectId, objectId2, name);
}

bool StatusInfo::FindValue(const std::string& group, const std::string& objectId, const std::string& objectId2,
                           const std::string& name, std::string& value, int64_t& timestamp) const {
  Guard guard(*this);
  PtrView<StatusMessage> message = Find(m_groups, group, objectId, objectId2, name);
  if (!message) return false;
  value = message->GetValue().GetString();
  timestamp = message->GetTimestamp();
  return true;
}

std::string StatusInfo::GetValue(const std::string& group, const std::string& objectId,
                                 const std::string& objectId2, const std::string& name,
                                 const std::string& defaultValue) const {
  int64_t timestamp = 0;
  return GetValue(group, objectId, objectId2, name, timestamp, defaultValue);
}

std::string StatusInfo::GetValue(const std::string& group, const std::string& objectId,
                                 const std::string& objectId2, const std::string& name, int64_t& timestamp,
                                 const std::string& defaultValue) const {
  Guard guard(*this);
  std::string value;
  return FindValue(group, objectId, objectId2, name, value, timestamp) ? value : defaultValue;
}

bool StatusInfo::FindValues(const std::string& group, const std::string& objectId, Values& values) const {
  Guard guard(*this);
  const Objects* objects = Step(m_groups, group);
  const SecondaryEntries* entries = objects != nullptr ? Step(*objects, objectId) : nullptr;
  const Messages* messages = entries != nullptr ? Step(*entries, std::string()) : nullptr;
  if (messages == nullptr || messages->empty()) return false;
  for (const auto& [name, message] : *messages) values[name] = message->GetValue();
  return true;
}

StatusInfo::Values StatusInfo::GetValues(const std::string& group, const std::string& objectId) const {
  Values values;
  FindValues(group, objectId, values);
  return values;
}

std::vector<std::string> StatusInfo::GetObjectIDs(const std::string& group, const std::string& uri) const {
  Guard guard(*this);
  std::vector<std::string> ids;
  const Objects* objects = Step(m_groups, group);
  if (objects == nullptr) return ids;
  if (uri.empty()) {
    for (const auto& object : *objects) ids.push_back(object.first);
    return ids;
  }
  const UriScope scope(uri);
  for (const auto& object : *objects) {
    if (scope.Holds(object.first)) ids.push_back(object.first);
  }
  return ids;
}

// ---- Updates

void StatusInfo::SetValue(const std::string& group, const std::string& objectId, const std::string& objectId2,
                          const std::string& name, const ValueType& value, int64_t timestamp, bool keepNewer) {
  Guard guard(*this);
  Messages& messages = m_groups[group][objectId][objectId2];
  if (keepNewer) {
    auto stored = messages.find(name);
    if (stored != messages.end() && stored->second && stored->second->GetTimestamp() > timestamp) return;
  }
  Ptr<StatusMessage> message(
      new StatusMessage(group, objectId, objectId2, name, value, timestamp, Alias<StatusInfo>(this)));
  messages[name] = std::move(message);
}

void StatusInfo::SetValue(Ptr<const StatusMessage> message, bool keepNewer) {
  if (!message) return;
  Guard guard(*this);
  SetValue(message->GetMessageGroup(), message->GetObjectID(), message->GetObjectID2(), message->GetMessageName(),
           message->GetValue(), message->GetTimestamp(), keepNewer);
}

void StatusInfo::SetValues(const std::string& group, const std::string& objectId, const Values& values,
                           int64_t timestamp, bool keepNewer) {
  for (const auto& [name, value] : values) SetValue(group, objectId, std::string(), name, value, timestamp, keepNewer);
}

void StatusInfo::SetValues(PtrView<const StatusInfo> other, bool keepNewer) {
  Guard guard(*this);
  for (const Ptr<StatusMessage>& message : other->CollectMessages()) SetValue(message, keepNewer);
}

void StatusInfo::Replace(PtrView<const StatusInfo> other, bool keepNewer, bool removeStale, int64_t maxAge) {
  Guard guard(*this);
  for (const Ptr<StatusMessage>& message : other->CollectMessages()) SetValue(message, keepNewer);
  if (!removeStale) return;
  for (auto group = m_groups.begin(); group != m_groups.end();) {
    Objects& objects = group->second;
    for (auto object = objects.begin(); object != objects.end();) {
      if (other->HasObjectID(group->first, object->first)) {
        ++object;
        continue;
      }
      // Entries go until the first one holding a fresh message; from there on
      // the object's entries stay.
      bool allStale = true;
      SecondaryEntries& entries = object->second;
      for (auto entry = entries.begin(); entry != entries.end();) {
        if (allStale) {
          for (const auto& named : entry->second) {
            if (named.second->GetTimestamp() >= Before(other->GetTimestamp(), maxAge)) {
              allStale = false;
              break;
            }
          }
        }
        entry = allStale ? entries.erase(entry) : entry + 1;
      }
      object = allStale ? objects.erase(object) : object + 1;
    }
    group = objects.empty() ? m_groups.erase(group) : group + 1;
  }
}

void StatusInfo::RemoveMessage(const std::string& group, const std::string& objectId, const std::string& objectId2,
                               const std::string& name) {
  auto groupAt = m_groups.find(group);
  if (groupAt == m_groups.end()) return;
  auto objectAt = groupAt->second.find(objectId);
  if (objectAt == groupAt->second.end()) return;
  auto entryAt = objectAt->second.find(objectId2);
  if (entryAt == objectAt->second.end() || entryAt->second.erase(name) == 0) return;
  if (!entryAt->second.empty()) return;
  objectAt->second.erase(entryAt);
  if (!objectAt->second.empty()) return;
  groupAt->second.erase(objectAt);
  if (groupAt->second.empty()) m_groups.erase(groupAt);
}

void StatusInfo::RemoveValue(const std::string& group, const std::string& objectId, const std::string& name) {
  Guard guard(*this);
  RemoveMessage(group, objectId, std::string(), name);
}

void StatusInfo::RemoveValue(Ptr<const StatusMessage> message) {
  if (!message) return;
  Guard guard(*this);
  RemoveMessage(message->GetMessageGroup(), message->GetObjectID(), message->GetObjectID2(),
                message->GetMessageName());
}

void StatusInfo::RemoveValues(const std::string& group, const std::string& objectId,
                              const std::vector<std::string>& names) {
  Guard guard(*this);
  for (const std::string& name : names) RemoveValue(group, objectId, name);
}

void StatusInfo::RemoveValues(const std::string& group, const std::string& objectId) {
  Guard guard(*this);
  auto groupAt = m_groups.find(group);
  if (groupAt == m_groups.end()) return;
  groupAt->second.erase(objectId);
  if (groupAt->second.empty()) m_groups.erase(groupAt);
}

void StatusInfo::RemoveValues(const std::string& group) {
  Guard guard(*this);
  m_groups.erase(group);
}

void StatusInfo::RemoveValues(PtrView<const StatusInfo> other) {
  Guard guard(*this);
  for (const Ptr<StatusMessage>& message : other->CollectMessages()) RemoveValue(message);
}

void StatusInfo::RemoveValues(int64_t time) {
  Guard guard(*this);
  for (auto group = m_groups.begin(); group != m_groups.end();) {
    Objects& objects = group->second;
    for (auto object = objects.begin(); object != objects.end();) {
      SecondaryEntries& entries = object->second;
      for (auto entry = entries.begin(); entry != entries.end();) {
        Messages& messages = entry->second;
        for (auto message = messages.begin(); message != messages.end();) {
          message = message->second->GetTimestamp() < time ? messages.erase(message) : message + 1;
        }
        entry = messages.empty() ? entries.erase(entry) : entry + 1;
      }
      object = entries.empty() ? objects.erase(object) : object + 1;
    }
    group = objects.empty() ? m_groups.erase(group) : group + 1;
  }
}

void StatusInfo::RemoveAllValues() {
  Guard guard(*this);
  m_groups.clear();
}

bool StatusInfo::ExtractObject(StatusInfo& target, const Objects::value_type& object) const {
  bool copied = false;
  for (const auto& entry : object.second) {
    for (const auto& named : entry.second) {
      target.SetValue(named.second, false);
      copied = true;
    }
  }
  return copied;
}

bool StatusInfo::ExtractMessages(Ptr<StatusInfo> target, const std::string& group, const std::string& objectId,
                                 bool below) const {
  Guard guard(*this);
  auto groupAt = m_groups.find(group);
  if (groupAt == m_groups.end()) return false;
  const Objects& objects = groupAt->second;
  if (!below) {
    auto objectAt = objects.find(objectId);
    if (objectAt == objects.end()) return false;
    ExtractObject(*target, *objectAt);
    return true;
  }
  const UriScope scope(objectId);
  bool copied = false;
  for (const auto& object : objects) {
    if (scope.Holds(object.first)) copied = ExtractObject(*target, object) || copied;
  }
  return copied;
}

bool StatusInfo::ExtractMessages(Ptr<StatusInfo> target, const std::string& group) const {
  Guard guard(*this);
  auto groupAt = m_groups.find(group);
  if (groupAt == m_groups.end()) return false;
  for (const auto& object : groupAt->second) ExtractObject(*target, object);
  return true;
}

std::vector<Ptr<StatusMessage>> StatusInfo::CollectMessages() const {
  std::vector<Ptr<StatusMessage>> messages;
  for (const auto& group : m_groups) {
    for (const auto& object : group.second) {
      for (const auto& entry : object.second) {
        for (const auto& named : entry.second) messages.push_back(named.second);
      }
    }
  }
  return messages;
}

// ---- XML

void StatusInfo::DoReadAttributes(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  Guard guard(*this);
  XmlSimpleObject::DoReadAttributes(context);
  m_timestamp = context.HasAttribute(SourceTimestampAttribute())
                    ? context.ReadInt64Attribute(SourceTimestampAttribute(), 0)
                    : QZ_Now();
}

void StatusInfo::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  Guard guard(*this);
  const bool emptyStatus = context.IsEndElement();
  XmlSimpleObject::DoReadContent(context);
  if (emptyStatus) return;
  while (context.IsStartElement()) {
    // A group element: its local name is the group, whatever its namespace.
    const XmlQName groupElement = context.GetQName();
    const std::string& group = groupElement.GetLocalName();
    Objects& objects = m_groups[group];
    if (!context.IsEndElement()) {
      context.FindNextElement();
      while (context.IsStartElement(GetObjectElementName())) {
        const std::string objectId = context.ReadRequiredAttribute(NameAttribute());
        const std::string objectId2 = context.ReadAttribute(Name2Attribute(), std::string());
        Messages& messages = objects[objectId][objectId2];
        if (!context.IsEndElement()) {
          context.FindNextElement();
          while (context.IsStartElement()) {
            Ptr<StatusMessage> message(new StatusMessage(group, objectId, objectId2, std::string(), ValueType(),
                                                         m_timestamp, Alias<StatusInfo>(this)));
            message->XmlRead(context);
            messages[message->GetName()] = std::move(message);
          }
          context.EnsureEndElement(GetObjectElementName());
        }
        context.FindNextElement();
      }
      context.EnsureEndElement(groupElement);
    }
    context.FindNextElement();
  }
}

void StatusInfo::DoWriteAttributes(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  Guard guard(*this);
  XmlSimpleObject::DoWriteAttributes(context);
  context.WriteInt64Attribute(SourceTimestampAttribute(), m_timestamp);
}

void StatusInfo::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  Guard guard(*this);
  XmlSimpleObject::DoWriteContent(context);
  for (const auto& [group, objects] : m_groups) {
    if (!IsGroupWritable(group)) {
      QZ_LOG_THROW(this, "can't write start element", Error) {
        log["local_name"] = group;
        log["ns_uri"] = "";
        log["full_name"] = group;
      }
    }
    const XmlQName groupElement(group, std::string(), std::string());
    context.WriteStartElement(groupElement);
    for (const auto& [objectId, entries] : objects) {
      for (const auto& [objectId2, messages] : entries) {
        context.WriteStartElement(GetObjectElementName());
        context.WriteRequiredAttribute(NameAttribute(), objectId);
        if (!objectId2.empty()) context.WriteAttribute(Name2Attribute(), objectId2);
        for (const auto& named : messages) named.second->XmlWrite(context);
        context.WriteEndElement(std::string());
      }
    }
    context.WriteEndElement(std::string());
  }
}

// ---- StatusInfoMetadata

namespace {
StaticObject<StatusInfoMetadata> g_status_info_metadata(-399);
}  // namespace

StatusInfoMetadata::StatusInfoMetadata() { CreateStatusStreamTD(); }

StatusInfoMetadata& StatusInfoMetadata::Get() { return *g_status_info_metadata.Get(); }

void StatusInfoMetadata::CreateStatusStreamTD() {
  m_descriptor = new CpxTupleDescriptor("StatusStreamTuple", Alias<AliasTarget>());
  const Alias<CpxTupleDescriptor> parent(m_descriptor.Get());
  Ptr<CpxTupleField> field(new CpxTupleField_Time("SourceTimestamp", parent, CpxTupleFieldTypes::TimeFieldType()));
  m_descriptor->AddTupleField(field);
  for (const char* name : {"ObjectID", "ObjectID2", "MessageGroup", "MessageName", "Value"}) {
    field = new CpxTupleField_String(name, parent, CpxTupleFieldTypes::StringFieldType());
    m_descriptor->AddTupleField(field);
  }
}

}  // namespace qz
