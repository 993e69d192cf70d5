/*
 * Carries two values of independent types out of one call, with public members and
 * member-by-member equality.
 */
#ifndef QUENWICK_SYSINFO_QW_TUPLE_H
#define QUENWICK_SYSINFO_QW_TUPLE_H

namespace Quenwick::Tracker::SystemInfo {

// A record of two items.
template <typename T1, typename T2>
class QWTuple {
 public:
  QWTuple() = default;
  QWTuple(T1 item1, T2 item2) : Item1(item1), Item2(item2) {}

  // The braces zero numbers in a default-built pair.
  T1 Item1{};
  T2 Item2{};

  bool operator==(const QWTuple&) const = default;
};

}  // namespace Quenwick::Tracker::SystemInfo

#endif  // QUENWICK_SYSINFO_QW_TUPLE_H
