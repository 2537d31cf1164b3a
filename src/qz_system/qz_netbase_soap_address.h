#ifndef QZ_SYSTEM_QZ_NETBASE_SOAP_ADDRESS_H
#define QZ_SYSTEM_QZ_NETBASE_SOAP_ADDRESS_H

// The SOAP kinds of network addresses and parameters: each wraps its HTTP
// value (SOAP travels over HTTP); the connect parameters also carry the call.
// Values: filled by their owner, then only read. Copies share what they wrap.

#include <string>

#include "qz_system/qz_nbio.h"
#include "qz_system/qz_netbase_http.h"
#include "qz_system/qz_netbase_soap.h"
#include "qz_system/qz_system_export.h"

namespace qz {

// A SOAP endpoint.
class QZ_SYSTEM_EXPORT SOAP_Address : public Address {
 public:
  // Throws what HTTP_Address throws for the URI.
  explicit SOAP_Address(const std::string& uri);
  SOAP_Address(const SOAP_Address& other);
  SOAP_Address& operator=(const SOAP_Address&) = delete;

  std::string GetPath() const { return m_http->GetPath(); }
  std::string GetHostname() const { return m_http->GetHostname(); }
  int GetUriPort() const { return m_http->GetUriPort(); }
  PtrView<HTTP_Address> GetHTTPAddress() const { return m_http; }
  std::string ToString() const override { return m_http->ToString(); }

 private:
  ~SOAP_Address() override = default;
  void* GetDerived() override { return this; }
  const void* GetDerived() const override { return this; }
  // Comparable only with a SOAP_Address; ordered as the HTTP addresses.
  LessThanType LessThan(const NetAny& other) const override;

  Ptr<HTTP_Address> m_http;
};

// An outgoing SOAP call: the HTTP request's parameters (defaults when empty)
// and the message.
class QZ_SYSTEM_EXPORT SOAP_ConnectParameters : public ConnectParameters {
 public:
  SOAP_ConnectParameters() : ConnectParameters(typeid(SOAP_ConnectParameters)) {}
  SOAP_ConnectParameters(const SOAP_ConnectParameters& other)
      : ConnectParameters(other), httpParameters(other.httpParameters), call(other.call) {}
  SOAP_ConnectParameters& operator=(const SOAP_ConnectParameters&) = delete;

  void* GetDerived() override { return this; }
  const void* GetDerived() const override { return this; }
  // Ordered by the HTTP parameters only; the call takes no part.
  LessThanType LessThan(const NetAny& other) const override;
  // The HTTP parameters' text, or "NULL".
  std::string ToString() const override;

  Ptr<HTTP_ConnectParameters> httpParameters;
  Ptr<SerializableToSOAP> call;
};

// A SOAP listener: the HTTP listen parameters (defaults when empty).
class QZ_SYSTEM_EXPORT SOAP_ListenParameters : public ListenParameters {
 public:
  SOAP_ListenParameters() : ListenParameters(typeid(SOAP_ListenParameters)) {}
  SOAP_ListenParameters(const SOAP_ListenParameters& other)
      : ListenParameters(other), httpParameters(other.httpParameters) {}
  SOAP_ListenParameters& operator=(const SOAP_ListenParameters&) = delete;

  void* GetDerived() override { return this; }
  const void* GetDerived() const override { return this; }
  LessThanType LessThan(const NetAny& other) const override;
  // "SOAP LISTEN: " and the HTTP listen parameters' text, or "NULL".
  std::string ToString() const override;

  Ptr<HTTP_ListenParameters> httpParameters;

 private:
  ~SOAP_ListenParameters() override = default;
};

}  // namespace qz

#endif
