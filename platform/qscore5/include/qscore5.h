/*
 * qscore5.h: the engine's core runtime library.
 *
 * QsProcessGetID returns the identifier of the calling process (its process ID), the number the
 * engine and the class library use to tell one process's clients from another's.
 */
#ifndef QSCORE5_H
#define QSCORE5_H

#include <stdint.h>

#if defined(_WIN32)
#if defined(QSCORE5_BUILDING_LIBRARY)
#define QSCORE5_API __declspec(dllexport)
#else
#define QSCORE5_API __declspec(dllimport)
#endif
#else
#define QSCORE5_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The calling process's identifier. Never fails. */
QSCORE5_API int32_t QsProcessGetID(void);

#ifdef __cplusplus
}
#endif

#endif /* QSCORE5_H */
