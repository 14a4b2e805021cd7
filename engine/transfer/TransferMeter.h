// What a transfer command tells while it runs and when it ends: the file,
// its number, percent, speed and time left, then a summary line.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

using TSteadyClock = std::function<std::chrono::steady_clock::time_point()>;

class TTransferMeter {
 public:
  // `Verb`: "上传" or "下载"; `FileCount`: the files the command was given.
  TTransferMeter(std::u16string Verb, std::size_t FileCount, TSteadyClock Clock);

  void StartFile(std::u16string Name, std::int64_t Size);
  // `Bytes` more of the current file moved; true when the text is due again.
  bool Moved(std::uint32_t Bytes);
  void FileDone();
  void FileFailed() { ++FFailures; }
  void Cancelled() { FCancelled = true; }
  std::size_t FileCount() const { return FFileCount; }

  // "正在上传 a.jpg（3/10） 45%  1.20 MB/s  剩余 00:12"
  std::u16string ProgressText() const;
  // "上传完成：3 个文件，12.50 MB，用时 00:04，失败 0 个"
  std::u16string Summary() const;

 private:
  const std::u16string FVerb;
  const std::size_t FFileCount;
  const TSteadyClock FClock;
  const std::chrono::steady_clock::time_point FStarted;
  std::u16string FName;
  std::size_t FIndex = 0;
  std::int64_t FSize = 0;
  std::int64_t FMoved = 0;
  std::chrono::steady_clock::time_point FFileStarted;
  std::chrono::steady_clock::time_point FLastShown;
  std::chrono::steady_clock::duration FFileElapsed{};
  std::size_t FDone = 0;
  std::size_t FFailures = 0;
  std::int64_t FBytesDone = 0;
  bool FCancelled = false;
};

// "00:04", "01:02:03".
std::u16string FormatDuration(std::chrono::seconds span);
