#include "qz_system/qz_netbase_soap_address.h"

namespace qz {

namespace {

// The order of counted values: empty first; then the values' own order when
// they are comparable, else the order of their types.
template <class T>
NetAny::LessThanType CompareWrapped(const Ptr<T>& a, const Ptr<T>& b) {
  NetAny::LessThanType answer;
  answer.m_valid = true;
  if (!a || !b) {
    answer.m_less = !a && b;
  } else {
    answer.m_less = a->LessThanOperatorBody(*b);
  }
  return answer;
}

template <class T>
const T* Same(const NetAny& other) {
  return other.GetType() == typeid(T) ? static_cast<const T*>(other.GetDerived()) : nullptr;
}

}  // namespace

SOAP_Address::SOAP_Address(const std::string& uri) : Address(typeid(SOAP_Address)), m_http(new HTTP_Address(uri)) {}

SOAP_Address::SOAP_Address(const SOAP_Address& other) : Address(other), m_http(other.m_http) {}

NetAny::LessThanType SOAP_Address::LessThan(const NetAny& other) const {
  const SOAP_Address* that = Same<SOAP_Address>(other);
  if (that == nullptr) return {};
  return CompareWrapped(m_http, that->m_http);
}

NetAny::LessThanType SOAP_ConnectParameters::LessThan(const NetAny& other) const {
  const SOAP_ConnectParameters* that = Same<SOAP_ConnectParameters>(other);
  if (that == nullptr) return {};
  return CompareWrapped(httpParameters, that->httpParameters);
}

std::string SOAP_ConnectParameters::ToString() const { return httpParameters ? httpParameters->ToString() : "NULL"; }

NetAny::LessThanType SOAP_ListenParameters::LessThan(const NetAny& other) const {
  const SOAP_ListenParameters* that = Same<SOAP_ListenParameters>(other);
  if (that == nullptr) return {};
  return CompareWrapped(httpParameters, that->httpParameters);
}

std::string SOAP_ListenParameters::ToString() const {
  return std::string("SOAP LISTEN: ") + (httpParameters ? httpParameters->ToString() : std::string("NULL"));
}

}  // namespace qz
