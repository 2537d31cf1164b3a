#ifndef QZ_TESTS_STATIC_OBJECT_RECORDER_H
#define QZ_TESTS_STATIC_OBJECT_RECORDER_H

#include <vector>

// The order in which test singletons were created (+Id) and destroyed (-Id).
inline std::vector<int>& Events() {
  static std::vector<int> events;
  return events;
}

template <int Id>
struct Recorder {
  Recorder() { Events().push_back(Id); }
  ~Recorder() { Events().push_back(-Id); }
};

#endif
