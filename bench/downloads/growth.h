#pragma once

#include <QString>

namespace orvel::bench {

// orvel_downloads_bench growth <storage folder> <lessons> <address>: grows
// the store at <storage folder> to <lessons> stored lessons (files in the
// hashed layout and their index records), then measures on it the media
// server's time to first byte of a range (a new connection each, median of
// 400), a download event for a stored lesson (median of 400) and a download
// event that fetches <address> (median of 15, removed after each). Prints
// one line "LESSONS n INDEX_BYTES b FIRST_BYTE_US t STORED_EVENT_US t
// DOWNLOAD_EVENT_US t" and quits the application.
void startGrowth(const QString& storage, int count, const QString& source, int& exitCode);

}  // namespace orvel::bench
