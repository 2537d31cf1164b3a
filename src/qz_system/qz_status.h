#ifndef QZ_SYSTEM_QZ_STATUS_H
#define QZ_SYSTEM_QZ_STATUS_H

// A small result object: one value of T, DefaultValue until set
// (Status<bool, false> answers a yes/no question, Status<unsigned int, 0> a
// count of problems). A plain value; never throws.

namespace qz {

template <class T, T DefaultValue = T()>
class Status {
 public:
  Status() = default;
  Status(T value) : m_value(value) {}  // NOLINT: a status converts from its value

  T Get() const { return m_value; }
  operator T() const { return m_value; }  // NOLINT

 private:
  T m_value = DefaultValue;
};

}  // namespace qz

#endif
