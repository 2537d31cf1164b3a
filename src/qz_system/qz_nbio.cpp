#include "qz_system/qz_nbio.h"

#include <cxxabi.h>
#include <prsystem.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "qz_system/qz_factory.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_preferences.h"

QZ_FACTORY_AUTO_REGISTER((qz::Factory_0<qz::NetBase, std::string>), qzi::NetBase_Selector, "BASIC")

namespace qzi {

namespace {
// Constant-initialised: usable from any static initialiser.
constinit const NetFailureStatus_Basic g_no_status("No status available");
constinit const NetFailureStatus_Basic g_operation_complete("Operation completed");
constinit const NetFailureStatus_Basic g_connection_refused("Connection refused");
constinit const NetFailureStatus_Basic g_bind_failure("Bind failure");
constinit const NetFailureStatus_Basic g_listen_failure("Listen failure");
constinit const NetFailureStatus_Basic g_socket_option_failure("Could not set socket option");
constinit const NetFailureStatus_Basic g_status_timeout("Status timeout");
constinit const NetFailureStatus_Basic g_invalid_address("Invalid Address");
constinit const NetFailureStatus_Basic g_invalid_parameters("Invalid Parameters");
constinit const NetFailureStatus_Basic g_address_busy("Invalid Busy");
constinit const NetFailureStatus_Basic g_socket_creation_error("Could not create socket");
constinit const NetFailureStatus_Basic g_end_of_stream("End of stream reached");
constinit const NetFailureStatus_Basic g_connection_broken("Connection broken");
constinit const NetFailureStatus_Basic g_write_error("Write error");
constinit const NetFailureStatus_Basic g_read_error("Read error");
constinit const NetFailureStatus_Basic g_dns_lookup_failure("Host Lookup Failure");
constinit const NetFailureStatus_Basic g_invalid_response("Protocol Error");
constinit const NetFailureStatus_Basic g_internal_error("Internal Error");
}  // namespace

bool NetFailureStatus_Basic::operator<(const qz::NetFailureStatus& other) const {
  if (this == &other) return false;
  return std::strcmp(m_text, other.GetText()) < 0;
}

const qz::NetFailureStatus& NetStatus::NoStatus = g_no_status;
const qz::NetFailureStatus& NetStatus::OperationCompleted = g_operation_complete;
const qz::NetFailureStatus& NetStatus::ConnectionRefused = g_connection_refused;
const qz::NetFailureStatus& NetStatus::BindFailure = g_bind_failure;
const qz::NetFailureStatus& NetStatus::ListenFailure = g_listen_failure;
const qz::NetFailureStatus& NetStatus::SocketOptionFailure = g_socket_option_failure;
const qz::NetFailureStatus& NetStatus::StatusTimeout = g_status_timeout;
const qz::NetFailureStatus& NetStatus::InvalidAddress = g_invalid_address;
const qz::NetFailureStatus& NetStatus::InvalidParameters = g_invalid_parameters;
const qz::NetFailureStatus& NetStatus::InvalidBusy = g_address_busy;
const qz::NetFailureStatus& NetStatus::SocketCreateFailure = g_socket_creation_error;
const qz::NetFailureStatus& NetStatus::EndOfStream = g_end_of_stream;
const qz::NetFailureStatus& NetStatus::ConnectionBroken = g_connection_broken;
const qz::NetFailureStatus& NetStatus::WriteError = g_write_error;
const qz::NetFailureStatus& NetStatus::ReadError = g_read_error;
const qz::NetFailureStatus& NetStatus::HostLookupFailure = g_dns_lookup_failure;
const qz::NetFailureStatus& NetStatus::ProtocolError = g_invalid_response;

}  // namespace qzi

namespace qz {

namespace {
const char* const kNetworkingSection = "Velmor/Networking";
}  // namespace

const NetFailureStatus& NetFailureStatus::s_StatusNoStatus = qzi::g_no_status;
const NetFailureStatus& NetFailureStatus::s_OperationComplete = qzi::g_operation_complete;
const NetFailureStatus& NetFailureStatus::s_StatusConnectionRefused = qzi::g_connection_refused;
const NetFailureStatus& NetFailureStatus::s_BindFailure = qzi::g_bind_failure;
const NetFailureStatus& NetFailureStatus::s_ListenFailure = qzi::g_listen_failure;
const NetFailureStatus& NetFailureStatus::s_SocketOptionFailure = qzi::g_socket_option_failure;
const NetFailureStatus& NetFailureStatus::s_StatusTimeout = qzi::g_status_timeout;
const NetFailureStatus& NetFailureStatus::s_InvalidAddress = qzi::g_invalid_address;
const NetFailureStatus& NetFailureStatus::s_InvalidParameters = qzi::g_invalid_parameters;
const NetFailureStatus& NetFailureStatus::s_AddressBusy = qzi::g_address_busy;
const NetFailureStatus& NetFailureStatus::s_SocketCreationError = qzi::g_socket_creation_error;
const NetFailureStatus& NetFailureStatus::s_EndOfStream = qzi::g_end_of_stream;
const NetFailureStatus& NetFailureStatus::s_ConnectionBroken = qzi::g_connection_broken;
const NetFailureStatus& NetFailureStatus::s_WriteError = qzi::g_write_error;
const NetFailureStatus& NetFailureStatus::s_ReadError = qzi::g_read_error;
const NetFailureStatus& NetFailureStatus::s_DNSLookupFailure = qzi::g_dns_lookup_failure;
const NetFailureStatus& NetFailureStatus::s_InvalidResponse = qzi::g_invalid_response;
const NetFailureStatus& NetFailureStatus::s_InternalError = qzi::g_internal_error;

// Property values the transports and their users exchange.
template class NetAnyWrapper<unsigned int>;
template class NetAnyWrapper<long long>;

// The twins of the four listener kinds.
template class ListenerTwin<ConnectListener>;
template class NotifierTwin<ConnectListener>;
template class ListenerTwin<ConnectStatusListener>;
template class NotifierTwin<ConnectStatusListener>;
template class ListenerTwin<TimerListener>;
template class NotifierTwin<TimerListener>;
template class ListenerTwin<NetBufferNotifierListener>;
template class NotifierTwin<NetBufferNotifierListener>;

PtrView<NetAny> Connection::GetProperty(const std::string&) const { return PtrView<NetAny>(); }

Ptr<ValueIterator> Connection::GetIterator() const { return Ptr<ValueIterator>(); }

Ptr<NetBase> NetBase::Get(const std::string& name) {
  auto* factory = Factory<NetBase, std::string>::Get();
  return factory == nullptr ? Ptr<NetBase>() : Ptr<NetBase>(factory->Create(name));
}

Ptr<NetBase> NetBase::Get(const NetFactoryKey& key) {
  auto* factory = Factory<NetBase, NetFactoryKey>::Get();
  return factory == nullptr ? Ptr<NetBase>() : Ptr<NetBase>(factory->Create(key));
}

std::string NetBase::GetHostName() {
  char name[256];
  if (PR_GetSystemInfo(PR_SI_HOSTNAME, name, sizeof(name)) != PR_SUCCESS || name[0] == '\0') return "localhost";
  return name;
}

// Constant-initialised, so a reader before LoadPrefs (or without it) sees the defaults.
unsigned int NetBase::m_default_connect_timeout_ms = 60000;
unsigned int NetBase::m_default_read_timeout_ms = 600000;
unsigned int NetBase::m_default_write_timeout_ms = 600000;
unsigned int NetBase::m_default_backlog = 1000;
unsigned int NetBase::m_max_send_buffer_size = 0;
unsigned int NetBase::m_request_head_timeout_ms = 30000;
unsigned int NetBase::m_max_connections_per_port = 1000;

NetBase::~NetBase() = default;

void NetBase::LoadPrefs() {
  Preference<unsigned int> connect(kNetworkingSection, "ConnectTimeoutMilliseconds", 60000);
  Preference<unsigned int> read(kNetworkingSection, "ReadTimeoutMilliseconds", 600000);
  Preference<unsigned int> write(kNetworkingSection, "WriteTimeoutMilliseconds", 600000);
  Preference<unsigned int> backlog(kNetworkingSection, "ServerBacklog", 1000);
  Preference<unsigned int> maxSend(kNetworkingSection, "MaxSendBufferSize", 0);
  Preference<unsigned int> headTimeout(kNetworkingSection, "RequestHeadTimeoutMilliseconds", 30000);
  Preference<unsigned int> maxConnections(kNetworkingSection, "MaxConnectionsPerPort", 1000);

  // A time-out of 0 would expire at once; the smallest meaningful one is 1 ms.
  auto atLeastOne = [](unsigned int value) { return value == 0 ? 1u : value; };
  m_default_connect_timeout_ms = atLeastOne(connect.Get());
  m_default_read_timeout_ms = atLeastOne(read.Get());
  m_default_write_timeout_ms = atLeastOne(write.Get());
  m_default_backlog = backlog.Get();
  m_max_send_buffer_size = maxSend.Get();
  m_request_head_timeout_ms = atLeastOne(headTimeout.Get());
  m_max_connections_per_port = maxConnections.Get();
}

}  // namespace qz

namespace qzi {

namespace {

// "qz::IPV4_Address" rather than the compiler's encoding of it.
std::string ReadableTypeName(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

}  // namespace

NetBase_Selector::NetBase_Selector() { SetController(); }

NetBase_Selector::~NetBase_Selector() {
  if (m_controller) m_controller->Shutdown();
  m_controller.Reset();
  m_routes.clear();
}

void NetBase_Selector::SetController() {
  QZ_TRACE_FUNCTION(this);
  if (m_controller) return;
  qz::Ptr<qz::NetBase> controller = qz::NetBase::Get(std::string("CONTROLLER"));
  if (!controller) {
    QZ_LOG_THROW(nullptr, "Failed controller search for NetBase factory", Error) { log["key name"] = "CONTROLLER"; }
  }
  bool takesControl = false;
  controller->AttachToSelector(this, m_routes, takesControl);
  m_controller = controller;
}

qz::Ptr<qz::NetBase> NetBase_Selector::LocateNetBase(const std::type_info& addressType,
                                                     const std::type_info& parametersType) {
  QZ_TRACE_FUNCTION(this);
  const qz::NetFactoryKey key(addressType, parametersType);
  auto found = m_routes.find(key);
  if (found != m_routes.end()) return found->second;
  qz::Ptr<qz::NetBase> transport = qz::NetBase::Get(key);
  if (!transport) {
    QZ_LOG_THROW(nullptr, "Fail search for NetBase factory", Error) {
      log["address_type"] = ReadableTypeName(addressType);
      log["parameter_type"] = ReadableTypeName(parametersType);
    }
  }
  bool takesControl = false;
  transport->AttachToSelector(this, m_routes, takesControl);
  if (takesControl) m_controller = transport;  // the old one stays reachable through its routes
  return transport;
}

void NetBase_Selector::Shutdown() { m_controller->Shutdown(); }
void NetBase_Selector::Restart() { m_controller->Restart(); }
void NetBase_Selector::WakeUp() { m_controller->WakeUp(); }
void NetBase_Selector::AttachToSelector(qz::NetBase*, RouteTable&, bool&) {}

void NetBase_Selector::Connect(qz::ListenerTwin<qz::ConnectListener>* listener, qz::Ptr<qz::Address> address,
                               qz::Ptr<qz::ConnectParameters> parameters) {
  if (!address) return m_controller->Connect(listener, address, parameters);
  const std::type_info& parametersType = parameters ? parameters->GetType() : typeid(void);
  LocateNetBase(address->GetType(), parametersType)->Connect(listener, address, parameters);
}

void NetBase_Selector::Listen(qz::ListenerTwin<qz::ConnectListener>* listener, qz::Ptr<qz::Address> address,
                              qz::Ptr<qz::ListenParameters> parameters) {
  if (!address) return m_controller->Listen(listener, address, parameters);
  const std::type_info& parametersType = parameters ? parameters->GetType() : typeid(void);
  LocateNetBase(address->GetType(), parametersType)->Listen(listener, address, parameters);
}

void NetBase_Selector::StartTimer(qz::ListenerTwin<qz::TimerListener>* listener, long long delay, long long period) {
  m_controller->StartTimer(listener, delay, period);
}

void NetBase_Selector::StartTimer(qz::ListenerTwin<qz::TimerListener>* listener, long long delay) {
  m_controller->StartTimer(listener, delay);
}

void NetBase_Selector::ConsumeEvents() { m_controller->ConsumeEvents(); }
bool NetBase_Selector::IsEventThread() { return m_controller->IsEventThread(); }

}  // namespace qzi
