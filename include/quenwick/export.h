#ifndef QUENWICK_EXPORT_H
#define QUENWICK_EXPORT_H

/**
 * @file
 * The mark of the public interface.
 */

/**
 * Marks the public interface: everything else in the library stays hidden.
 * QW_BUILDING_LIBRARY is defined while the library itself is compiled; a
 * program that links the library's objects statically defines QW_STATIC.
 */
#if defined(QW_STATIC)
#  define QW_API
#elif defined(_WIN32)
#  if defined(QW_BUILDING_LIBRARY)
#    define QW_API __declspec(dllexport)
#  else
#    define QW_API __declspec(dllimport)
#  endif
#else
#  define QW_API __attribute__((visibility("default")))
#endif

#endif /* QUENWICK_EXPORT_H */
