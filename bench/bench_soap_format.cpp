// SOAP envelopes: writing a 3-parameter call and reading it back (envelope
// reader, registry look-up, typed parameters), and the same for a call
// carrying a 20 KB status document as a string parameter, in messages per
// second, beside a bare xmlTextReader loop over the same bytes (the limit
// of any reader built on libxml2's reader).
//
// Goal: reading within 3x of the bare loop; writing at least as fast as
// reading.

#include <libxml/xmlreader.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>

#include "qz_system/qz_log_manager.h"
#include "qz_system/qz_netbase_soap.h"
#include "qz_system/qz_netbase_soap_format.h"
#include "qz_system/qz_static_object.h"

namespace {

using Clock = std::chrono::steady_clock;

const qz::XmlQName kMethod("Echo", qz::SOAPStrings::ServiceNamespace("Manager"), "");

// Calls per second of `body`, run for about half a second.
double Rate(const std::function<void()>& body) {
  for (int i = 0; i < 50; ++i) body();
  long count = 0;
  const auto start = Clock::now();
  double seconds = 0;
  do {
    for (int i = 0; i < 100; ++i) body();
    count += 100;
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
  } while (seconds < 0.5);
  return count / seconds;
}

std::string StatusDocument() {
  std::string doc = "<Status xmlns=\"urn:bench\">";
  for (int i = 0; doc.size() < 20 * 1024; ++i) {
    doc += "<Query name=\"q" + std::to_string(i) + "\" state=\"running\" events=\"" + std::to_string(i * 7919) +
           "\">project/stream &amp; window " + std::to_string(i) + "</Query>";
  }
  return doc + "</Status>";
}

std::string Write(const std::string* document) {
  qz::SerializableToSOAP_Method call(kMethod, nullptr);
  call.AddParameter("count", 5u);
  call.AddParameter("force", true);
  call.AddParameter("text", document != nullptr ? *document : std::string("hello <world>"));
  std::ostringstream body;
  call.ToSoap(body, 0);
  std::string text;
  qz::XmlWriterContext context(text, std::string());
  qz::soap::WriteEnvelopeStart(context);
  context.WriteRaw(body.str());
  qz::soap::WriteEnvelopeEnd(context);
  context.Flush();
  return text;
}

class Reader : public qzi::BodyParsingBaseXmlIO {
 public:
  qz::Ptr<qz::SOAPObject> object;

 protected:
  bool OnBody(qz::XmlReaderContext& context) override {
    const qz::SOAPObjectFactoryKey key("/Manager", context.GetQName());
    object = qz::SOAPObjectFactory::Get()->Create(key);
    if (!object) return false;
    object->FromXml(context, key);
    return true;
  }
  void OnFault(const std::string&, const std::string&, const std::string&) override {}
  bool OnFaultDetail(qz::XmlReaderContext&) override { return true; }
};

void BareLoop(const std::string& text) {
  xmlTextReaderPtr reader = xmlReaderForMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, 0);
  while (xmlTextReaderRead(reader) == 1) {
  }
  xmlFreeTextReader(reader);
}

void Report(const char* name, const std::string* document) {
  const std::string envelope = Write(document);
  Reader reader;
  const double write = Rate([&] { Write(document); });
  const double read = Rate([&] {
    reader.SetBody(envelope);
    if (!reader.ParseEnvelope()) std::abort();
  });
  const double bare = Rate([&] { BareLoop(envelope); });
  std::printf("%-22s %6zu bytes  write %9.0f/s  read %9.0f/s  bare reader %9.0f/s  read/bare %.2fx  %s\n", name,
              envelope.size(), write, read, bare, bare / read,
              bare / read <= 3.0 && write >= read ? "goal met" : "GOAL MISSED");
}

}  // namespace

int main() {
  qz::StaticObjectManager::Initialize();
  qz::LogManager::Get().Initialize();
  qz::SOAPObjectFactory::Get()->Register(qz::SOAPObjectFactoryKey("/Manager", kMethod),
                                         qz::SOAPObjectFactory::MakeConstructor<qz::SOAPResponse_Generic>());
  const std::string status = StatusDocument();
  Report("3 parameters", nullptr);
  Report("20 KB status document", &status);
  return 0;
}
