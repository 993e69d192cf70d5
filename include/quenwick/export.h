#ifndef QUENWICK_EXPORT_H
#define QUENWICK_EXPORT_H

// Marks the public interface: everything else in libquenwick.so stays hidden.
#if defined(_WIN32)
#  if defined(QW_BUILDING_LIBRARY)
#    define QW_API __declspec(dllexport)
#  else
#    define QW_API __declspec(dllimport)
#  endif
#else
#  define QW_API __attribute__((visibility("default")))
#endif

#endif  // QUENWICK_EXPORT_H
