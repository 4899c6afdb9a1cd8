// The Range header of the offline media server: any header and file length
// gives either nothing or a satisfiable range inside the file, and the
// range written back in its plain form parses to itself.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "downloads/offline_media_server.h"
#include "fuzz_check.h"

using orvel::OfflineMediaServer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  // Mostly small files, where ranges meet the ends; sometimes any length.
  const int64_t length = input.ConsumeBool() ? input.ConsumeIntegralInRange<int64_t>(-2, 4096)
                                             : input.ConsumeIntegral<int64_t>();
  const bool present = input.ConsumeIntegralInRange<uint8_t>(0, 15) != 0;
  const std::string header = input.ConsumeRemainingBytesAsString();

  const auto range = OfflineMediaServer::parseRange(
      present ? std::optional<std::string_view>(header) : std::nullopt, length);
  if (!range) return 0;
  FUZZ_CHECK(present);
  FUZZ_CHECK(length > 0);
  FUZZ_CHECK(range->start >= 0);
  FUZZ_CHECK(range->start <= range->end);
  FUZZ_CHECK(range->end < length);
  FUZZ_CHECK(header.rfind("bytes=", 0) == 0);
  FUZZ_CHECK(header.find(',') == std::string::npos);

  const std::string plain = "bytes=" + std::to_string(range->start) + "-" + std::to_string(range->end);
  FUZZ_CHECK(OfflineMediaServer::parseRange(std::string_view(plain), length) == range);
  return 0;
}
