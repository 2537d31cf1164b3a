#include "qz_system/cpx_tuple_serializers.h"

#include <cstdint>
#include <limits>

#include "qz_system/cpx_tuple.h"
#include "qz_system/cpx_tuple_descriptor.h"
#include "qz_system/cpx_tuple_forms.h"
#include "qz_system/qz_factory.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_msg_envelope.h"
#include "qz_system/qz_net_buffer.h"
#include "qz_system/qz_xml_setup.h"
#include "qz_system/qz_xml_writer.h"

namespace qz {

// ---- Native

void MessageStreamSerializer_Native::Open(const std::map<std::string, std::string>& /*options*/) {}

bool MessageStreamSerializer_Native::IsWrittenDescriptor(PtrView<const ControlMessage> descriptor) {
  if (!descriptor) return false;
  if (descriptor.Get() == m_descriptor.Get() || descriptor.Get() == m_equivalent.Get()) return true;
  if (!m_descriptor->EquivalentTo(PtrView<const Message>(descriptor.Get()))) return false;
  m_equivalent = Ptr<const ControlMessage>(descriptor);
  return true;
}

void MessageStreamSerializer_Native::CheckDescriptor(const Message& message) {
  const unsigned int magic = message.GetMagicNumber();
  PtrView<const ControlMessage> descriptor =
      magic == CpxTupleDescriptor::MAGIC_NUMBER
          ? PtrView<const ControlMessage>(dynamic_cast<const ControlMessage*>(&message))
          : message.GetControlMessage();
  bool same = IsWrittenDescriptor(descriptor);
  if (same && magic == ControlMessage_CompositeBundle::MAGIC_NUMBER) {
    // Its tuples are read back with the stream's descriptor too.
    const auto& bundle = static_cast<const ControlMessage_CompositeBundle&>(message);
    for (unsigned int i = 0; same && i < bundle.GetNumMessages(); ++i) {
      PtrView<Message> member = bundle.GetMessageAtPos(i);
      if (member && member->GetMagicNumber() == CpxTuple::MAGIC_NUMBER) {
        same = IsWrittenDescriptor(member->GetControlMessage());
      }
    }
  }
  if (!same) {
    m_cache.clear();
    QZ_LOG_THROW(this,
                 "The native stream carries one tuple descriptor; a message of another descriptor can not be "
                 "written to it (magic number {magic_number})",
                 Error) {
      log["magic_number"] = magic;
    }
  }
}

unsigned int MessageStreamSerializer_Native::SerializeMessages(Ptr<Message>*& first, Ptr<Message>* last,
                                                               unsigned int budget, Ptr<NetBuffer> buffer) {
  if (!m_cache.empty()) m_cache.clear();

  // Sizing pass: each body size once, the whole batch reserved at once.
  uint64_t total = 0;
  for (Ptr<Message>* it = first; it != last; ++it) {
    const unsigned int size = (*it)->GetRequiredBufferSize();
    m_cache.push_back({it->Get(), size});
    total += uint64_t(size) + kEnvelopeOverhead;
    if (m_cache.size() > 1 && budget != 0 && total > budget) break;
  }
  const uint64_t wanted = uint64_t(buffer->GetSize()) + total;
  // Beyond 32 bits the envelopes themselves report the overflow.
  if (wanted <= std::numeric_limits<unsigned int>::max()) buffer->Reserve(static_cast<unsigned int>(wanted));

  // Writing pass. `first` moves past each message once it is in the buffer.
  for (const MessageWithCachedSize& entry : m_cache) {
    const Message& message = *entry.m_message;
    const unsigned int magic = message.GetMagicNumber();
    const bool carriesTuples = magic == CpxTuple::MAGIC_NUMBER || magic == ControlMessage_CompositeBundle::MAGIC_NUMBER;
    if (magic == CpxTupleDescriptor::MAGIC_NUMBER || carriesTuples) {
      if (m_descriptor) {
        // The reader takes one descriptor per stream and reads every later
        // tuple with it: anything else would read back as other values.
        CheckDescriptor(message);
        if (magic == CpxTupleDescriptor::MAGIC_NUMBER) {
          // The stream already carries it; a second envelope would end the stream.
          ++first;
          continue;
        }
      } else if (carriesTuples) {
        PtrView<const ControlMessage> descriptor = message.GetControlMessage();
        if (!descriptor) {
          m_cache.clear();
          QZ_LOG_THROW(this, "Missing control message", Error) {}
        }
        descriptor->MakeEnvelope(PtrView<NetBuffer>(buffer), 0);
        m_descriptor = Ptr<const ControlMessage>(descriptor);
        CheckDescriptor(message);  // the members of a composite bundle
      }
    }
    message.MakeEnvelope(PtrView<NetBuffer>(buffer), entry.m_size);
    if (magic == CpxTupleDescriptor::MAGIC_NUMBER) {
      m_descriptor = Ptr<const ControlMessage>(dynamic_cast<const ControlMessage*>(&message));
    }
    ++first;
  }
  const unsigned int count = static_cast<unsigned int>(m_cache.size());
  m_cache.clear();
  return count;
}

// ---- CSV

void MessageStreamSerializer_CSV::Open(const std::map<std::string, std::string>& options) {
  if (!ReadParam(options, "TitleRow", m_params.TitleRow)) ReadParam(options, "HaveTitleRow", m_params.TitleRow);
  if (!ReadParam(options, "TimestampColumn", m_params.TimestampColumn)) {
    ReadParam(options, "HaveTimestampColumn", m_params.TimestampColumn);
  }
  ReadParam(options, "TimestampColumnFormat", m_params.TimestampColumnFormat);
}

void MessageStreamSerializer_CSV::SerializeTuple(CsvWriterContext& context, const CpxTuple& tuple,
                                                 const std::string& text, size_t& done) {
  if (m_header_pending) {
    if (m_params.TitleRow) {
      PtrView<const ControlMessage> control = tuple.GetControlMessage();
      const auto* descriptor = dynamic_cast<const CpxTupleDescriptor*>(control.Get());
      if (descriptor == nullptr) {
        QZ_LOG_THROW(this, "Can't make header row", Error) {}
      }
      WriteCsvTitleRow(context, *descriptor, std::string());
    }
    m_header_pending = false;
    // The title row belongs to the stream from now on, whatever follows.
    done = text.size();
  }
  context.StartRow();
  tuple.WriteCsvContent(context);
  context.EndRow(std::string());
}

unsigned int MessageStreamSerializer_CSV::SerializeMessages(Ptr<Message>*& first, Ptr<Message>* last,
                                                            unsigned int budget, Ptr<NetBuffer> buffer) {
  std::string text;
  // The text of what was taken: all that reaches the buffer when a later
  // message fails.
  size_t done = 0;
  unsigned int count = 0;
  try {
    CsvWriterContext context(text, m_params);
    for (; first != last; ++first) {
      Message* message = first->Get();
      if (const auto* tuple = dynamic_cast<const CpxTuple*>(message)) {
        SerializeTuple(context, *tuple, text, done);
      } else if (const auto* bundle = dynamic_cast<const ControlMessage_CompositeBundle*>(message)) {
        const unsigned int members = bundle->GetNumMessages();
        for (unsigned int i = 0; i < members; ++i) {
          if (const auto* member = dynamic_cast<const CpxTuple*>(bundle->GetMessageAtPos(i).Get())) {
            SerializeTuple(context, *member, text, done);
          }
        }
      }
      done = text.size();
      ++count;
      if (budget != 0 && text.size() > budget) {
        ++first;
        break;
      }
    }
  } catch (...) {
    buffer->Append(text.data(), static_cast<unsigned int>(done));
    throw;
  }
  buffer->Append(text.data(), static_cast<unsigned int>(text.size()));
  return count;
}

// ---- XML

namespace {

// A tuple as its CSV row (timestamp first), for reports: the CSV form
// carries every value, also those XML cannot.
std::string CsvRowOf(const CpxTuple& tuple) {
  std::string text;
  try {
    CsvWriterContext context(text, CsvWriterParameters());
    context.StartRow();
    tuple.WriteCsvContent(context);
    context.EndRow(std::string());
  } catch (const ExceptionType&) {
    // The report names what it has.
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// One document per message. A composite bundle has no XML form for its
// members, so it goes out as the bracketed run that stands for it.
void WriteXmlDocuments(const Message& message, const Ptr<NetBuffer>& buffer) {
  if (const auto* bundle = dynamic_cast<const ControlMessage_CompositeBundle*>(&message)) {
    const int64_t timestamp = bundle->GetTimestamp();
    WriteXmlDocuments(ControlMessage_StartBundle(timestamp), buffer);
    const unsigned int members = bundle->GetNumMessages();
    for (unsigned int i = 0; i < members; ++i) WriteXmlDocuments(*bundle->GetMessageAtPos(i), buffer);
    WriteXmlDocuments(ControlMessage_EndBundle(timestamp), buffer);
    return;
  }
  XmlWriterContext context(PtrView<NetBuffer>(buffer.Get()), std::string());
  context.SetOption(kTupleFormatExtendedOption, "true");
  context.SetIndent(2);
  message.XmlWrite(context);
  context.Close();
}

}  // namespace

void MessageStreamSerializer_XML::Open(const std::map<std::string, std::string>& /*options*/) {}

unsigned int MessageStreamSerializer_XML::SerializeMessages(Ptr<Message>*& first, Ptr<Message>* last,
                                                            unsigned int budget, Ptr<NetBuffer> buffer) {
  // Writer contexts install their own handler on the thread.
  XmlStructuredErrorScope errors;
  const uint64_t start = buffer->GetSize();
  unsigned int count = 0;
  for (; first != last; ++first) {
    const unsigned int mark = buffer->GetSize();
    try {
      WriteXmlDocuments(**first, buffer);
    } catch (ExceptionType& e) {
      // No half-written document may reach the stream.
      buffer->Resize(mark);
      if (const auto* tuple = dynamic_cast<const CpxTuple*>(first->Get())) {
        QZ_LOG_THROW_MORE(this, "The tuple {Tuple} can not be written to the XML stream", Error, e, true) {
          log["Tuple"] = CsvRowOf(*tuple);
          log["Timestamp"] = static_cast<long long>(tuple->GetTimestamp());
        }
      }
      throw;
    } catch (...) {
      buffer->Resize(mark);
      throw;
    }
    ++count;
    if (budget != 0 && buffer->GetSize() - start > budget) {
      ++first;
      break;
    }
  }
  return count;
}

}  // namespace qz

QZ_FACTORY_AUTO_REGISTER((::qz::Factory_0<::qz::MessageStreamSerializer, std::string>),
                         ::qz::MessageStreamSerializer_Native, std::string("NATIVE"))
QZ_FACTORY_AUTO_REGISTER((::qz::Factory_0<::qz::MessageStreamSerializer, std::string>),
                         ::qz::MessageStreamSerializer_CSV, std::string("CSV"))
QZ_FACTORY_AUTO_REGISTER((::qz::Factory_0<::qz::MessageStreamSerializer, std::string>),
                         ::qz::MessageStreamSerializer_XML, std::string("XML"))
