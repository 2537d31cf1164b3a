#include "qz_system/qz_logging.h"

namespace qz {

void LogAction_Log::Next() {
  m_first = false;
  LogManager::Get().WriteLogMessage(m_message);
}

void LogAction_LogAndThrow::Next() {
  m_first = false;
  LogManager::Get().WriteLogMessage(m_message);
  LogManager::Get().Flush(true);
  m_exception.AddMessage(m_message);
  throw ExceptionType(m_exception);
}

void LogAction_LogAndThrowMore::Next() {
  m_first = false;
  LogManager::Get().WriteLogMessage(m_message);
  LogManager::Get().Flush(true);
  m_exception.AddMessage(m_message);
  if (m_throw) throw ExceptionType(m_exception);
}

void LogAction_LogAndAddToMsgList::Next() {
  m_first = false;
  LogManager::Get().WriteLogMessage(m_message);
  if (!m_list) m_list = new LogMessageList();
  m_list->push_back(m_message);
}

LogTraceVar::~LogTraceVar() {
  m_message.SetSite(m_exit_site);
  LogManager::Get().WriteLogMessage(m_message);
}

void LogAction_Trace::Next() {
  LogManager::Get().WriteLogMessage(m_var.GetMessage());
  m_first = false;
}

void LogTraceVarHolder::Reset(LogTraceVar* var) {
  if (var == m_var) return;
  delete m_var;
  m_var = var;
}

}  // namespace qz
