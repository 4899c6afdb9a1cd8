// Shared by the fuzz targets: a broken invariant aborts, so libFuzzer keeps
// the input as a crash.
#pragma once

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                          \
  do {                                                                                 \
    if (!(condition)) {                                                                \
      std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                    \
    }                                                                                  \
  } while (false)

namespace orvel::fuzz {

// The parsers report failures through qDebug; at fuzzing speed that is noise.
inline void silenceQtMessages() {
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
}

}  // namespace orvel::fuzz
