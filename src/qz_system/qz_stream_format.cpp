#include "qz_system/qz_stream_format.h"

#include "qz_system/qz_csvio.h"
#include "qz_system/qz_factory.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_net_buffer.h"

namespace qz {

// ---- Parser

void MessageStreamParser::Parse(PtrView<NetBuffer> buffer, MessageList& out) {
  NetBuffer::Proxy view = buffer->UnsafeCast();
  const unsigned int count = view.GetSize();
  ParseBytes(view.GetData(), count, out);
  buffer->Erase(0, count);
}

Ptr<MessageStreamParser> MessageStreamParser::Get(const std::string& format) {
  auto* factory = Factory<MessageStreamParser, std::string>::Get();
  return Ptr<MessageStreamParser>(factory ? factory->Create(format) : nullptr);
}

// ---- Serializer

bool MessageStreamSerializer::SerializeMessage(PtrView<Message> message, Ptr<NetBuffer> buffer) {
  MessageList list((Ptr<Message>(message)));
  Ptr<Message>* first = list.data();
  Ptr<Message>* last = first + list.size();
  return SerializeMessages(first, last, 1, buffer) == 1;
}

Ptr<MessageStreamSerializer> MessageStreamSerializer::Get(const std::string& format) {
  auto* factory = Factory<MessageStreamSerializer, std::string>::Get();
  return Ptr<MessageStreamSerializer>(factory ? factory->Create(format) : nullptr);
}

// ---- Option strings

void ParseStreamFormatOptions(const std::string& text, std::map<std::string, std::string>& options) {
  // Each option is a row and "=" splits key from value.
  CsvParser::Parameters params;
  params.LineDelimeterChars = ",";
  params.LineContinuationChars = "";
  params.FieldDelimeterChars = "=";
  params.QuoteChars = "\"'";
  params.EscapeChars = "\\";
  params.WhitespaceChars = " \t\r\n";
  params.TrimWhitespaces = true;

  CsvParser_Rows parser(params);
  parser.ParseChunk(text.data(), static_cast<unsigned int>(text.size()));
  parser.FlushParser();

  for (const CsvParser_Rows::Row& row : parser.GetRows()) {
    if (row.size() > 2) {
      QZ_LOG_THROW(nullptr, "Invalid option string: too many equal signs", Error) { log["string"] = text; }
    }
    if (row.empty() || row[0].empty()) {
      QZ_LOG_THROW(nullptr, "Invalid option string: key is empty", Error) { log["string"] = text; }
    }
    options[row[0]] = row.size() == 2 ? row[1] : std::string();
  }
}

}  // namespace qz
