/*
 * Counts files and bytes for one transfer command and words its progress and summary. For each
 * file the caller calls StartFile, then Moved for every chunk, then FileDone or FileFailed. Times
 * come from the clock passed in.
 */
#include "engine/transfer/TransferMeter.h"

#include <cstdio>

#include "engine/texts/Formatting.h"
#include "platform/TextCodec.h"

namespace {

// How often the text is redrawn; the bar itself moves with every chunk.
constexpr std::chrono::milliseconds TextInterval(100);

std::u16string Number(std::uint64_t value) { return platform::Utf8ToUtf16(std::to_string(value)); }

}  // namespace

std::u16string FormatDuration(std::chrono::seconds span) {
  // A negative span counts as zero; 65 seconds give "01:05" and 3725 give "01:02:05".
  const long long total = std::max<long long>(span.count(), 0);
  char text[32];
  if (total >= 3600)
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", total / 3600, total / 60 % 60,
                  total % 60);
  else
    std::snprintf(text, sizeof text, "%02lld:%02lld", total / 60, total % 60);
  return platform::Utf8ToUtf16(text);
}

TTransferMeter::TTransferMeter(std::u16string Verb, std::size_t FileCount, TSteadyClock Clock)
    : FVerb(std::move(Verb)), FFileCount(FileCount), FClock(std::move(Clock)), FStarted(FClock()) {}

void TTransferMeter::StartFile(std::u16string Name, std::int64_t Size) {
  FName = std::move(Name);
  ++FIndex;
  FSize = std::max<std::int64_t>(Size, 0);
  FMoved = 0;
  FFileStarted = FClock();
  // Counting from the start of the file delays its first text by one TextInterval.
  FLastShown = FFileStarted;
  FFileElapsed = {};
}

bool TTransferMeter::Moved(std::uint32_t Bytes) {
  FMoved += Bytes;
  const auto now = FClock();
  // Kept even when no text is due, since ProgressText works from this value and doesn't read the
  // clock.
  FFileElapsed = now - FFileStarted;
  if (now - FLastShown < TextInterval) return false;
  FLastShown = now;
  return true;
}

void TTransferMeter::FileDone() {
  ++FDone;
  // Only finished files add their bytes, so the summary leaves out what a failed or cancelled file
  // had moved.
  FBytesDone += FMoved;
}

std::u16string TTransferMeter::ProgressText() const {
  std::u16string text =
      u"正在" + FVerb + u" " + FName + u"（" + Number(FIndex) + u"/" + Number(FFileCount) + u"）";
  // The cap keeps a file that grew while being copied at 100% and its time left at zero.
  const std::int64_t moved = std::min(FMoved, FSize);
  text += u" " + Number(FSize > 0 ? static_cast<std::uint64_t>(moved * 100 / FSize) : 0) + u"%";
  const double seconds = std::chrono::duration<double>(FFileElapsed).count();
  if (seconds > 0 && FMoved > 0) {
    const double perSecond = static_cast<double>(FMoved) / seconds;
    text += u"  " + FormatSize(static_cast<std::uint64_t>(perSecond)) + u"/s";
    // Adding 0.5 rounds to the nearest second. With 250 of 1000 bytes moved in 2 seconds, the
    // speed is 125 bytes a second and the 750 left take 6 seconds, shown as "00:06".
    const auto left = static_cast<long long>(static_cast<double>(FSize - moved) / perSecond + 0.5);
    text += u"  剩余 " + FormatDuration(std::chrono::seconds(left));
  }
  return text;
}

std::u16string TTransferMeter::Summary() const {
  const auto took = std::chrono::duration_cast<std::chrono::seconds>(FClock() - FStarted);
  return FVerb + (FCancelled ? u"已取消：完成 " : u"完成：") + Number(FDone) + u" 个文件，" +
         FormatSize(static_cast<std::uint64_t>(FBytesDone)) + u"，用时 " + FormatDuration(took) +
         u"，失败 " + Number(FFailures) + u" 个";
}
