/*
 * Encodes typed arrays as big-endian bytes and writes them as length-framed records. Each array
 * writer builds its whole byte string first, then WriteHeader announces name, count and type, and
 * WriteData cuts the bytes into records; both go through WriteRecord, which does the actual write
 * and checks it. Create comes before any writing, because it opens the stream and keeps the path
 * that the error reports use.
 */
#include "reports/uKeywordFile.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <limits>

#include "core/Errors.h"
#include "core/OutputFiles.h"

namespace palvane {

namespace {

// Numbers and strings per data record, as the readers expect them.
constexpr std::size_t kNumbersPerRecord = 1000;
constexpr std::size_t kStringsPerRecord = 105;
// A logical true is all bits set.
constexpr std::uint32_t kTrue = 0xFFFFFFFFu;

// Takes the highest byte first by shifting, so the result does not depend on the machine's own
// byte order: 1000 (0x3E8) becomes 00 00 03 E8.
void AppendBigEndian(std::string& bytes, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    bytes.push_back(static_cast<char>((value >> shift) & 0xFFu));
}

void AppendBigEndian(std::string& bytes, std::uint64_t value) {
  for (int shift = 56; shift >= 0; shift -= 8)
    bytes.push_back(static_cast<char>((value >> shift) & 0xFFu));
}

// The header holds the count as a signed 32-bit number. A larger count throws here, before any
// byte of the array's header is written.
std::int32_t CountField(std::size_t count, const std::string& name) {
  if (count > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    throw TRunError("the array " + name + " has too many elements for a result file");
  return static_cast<std::int32_t>(count);
}

}  // namespace

int UnitSystemCode(const TCase& c) { return c.UnitSystem == "FIELD" ? 2 : 1; }

std::string KeywordText(const std::string& text) {
  std::string padded = text.substr(0, 8);
  padded.resize(8, ' ');
  return padded;
}

void TKeywordFile::Create(const std::string& path) {
  path_ = path;
  CreateOutputFile(file_, path);
}

void TKeywordFile::Close() { CloseOutputFile(file_, path_); }

void TKeywordFile::Flush() { FlushOutputFile(file_, path_); }

void TKeywordFile::WriteRecord(const std::string& bytes) {
  std::string framed;
  framed.reserve(bytes.size() + 8);
  // The length counts the payload alone, not the two 4-byte marks around it: a 16-byte header
  // record takes 24 bytes in the file.
  const auto length = static_cast<std::uint32_t>(bytes.size());
  AppendBigEndian(framed, length);
  framed += bytes;
  AppendBigEndian(framed, length);
  // Cleared so that the reason passed to FailWrite cannot be left over from an earlier, unrelated
  // failure.
  errno = 0;
  file_.write(framed.data(), static_cast<std::streamsize>(framed.size()));
  if (!file_) FailWrite(path_, errno);
}

void TKeywordFile::WriteHeader(const std::string& name, std::size_t count, const char* type) {
  std::string header = KeywordText(name);
  AppendBigEndian(header, static_cast<std::uint32_t>(CountField(count, name)));
  header += type;
  WriteRecord(header);
}

void TKeywordFile::WriteData(const std::string& bytes, std::size_t count, std::size_t width,
                             std::size_t perRecord) {
  // 2500 numbers of 4 bytes give records of 4000, 4000 and 2000 bytes. With a count of 0 the loop
  // does not run, so a marker or an empty array is its header alone.
  for (std::size_t first = 0; first < count; first += perRecord) {
    const std::size_t n = std::min(perRecord, count - first);
    WriteRecord(bytes.substr(first * width, n * width));
  }
}

void TKeywordFile::WriteInts(const std::string& name, const std::vector<int>& values) {
  std::string bytes;
  for (int v : values) AppendBigEndian(bytes, static_cast<std::uint32_t>(v));
  WriteHeader(name, values.size(), "INTE");
  WriteData(bytes, values.size(), 4, kNumbersPerRecord);
}

void TKeywordFile::WriteReals(const std::string& name, const std::vector<float>& values) {
  std::string bytes;
  // bit_cast keeps the float's bit pattern; a static_cast would turn 0.25 into the integer 0.
  for (float v : values) AppendBigEndian(bytes, std::bit_cast<std::uint32_t>(v));
  WriteHeader(name, values.size(), "REAL");
  WriteData(bytes, values.size(), 4, kNumbersPerRecord);
}

void TKeywordFile::WriteDoubles(const std::string& name, const std::vector<double>& values) {
  std::string bytes;
  for (double v : values) AppendBigEndian(bytes, std::bit_cast<std::uint64_t>(v));
  WriteHeader(name, values.size(), "DOUB");
  WriteData(bytes, values.size(), 8, kNumbersPerRecord);
}

void TKeywordFile::WriteLogicals(const std::string& name, const std::vector<bool>& values) {
  std::string bytes;
  for (bool v : values) AppendBigEndian(bytes, v ? kTrue : std::uint32_t{0});
  WriteHeader(name, values.size(), "LOGI");
  WriteData(bytes, values.size(), 4, kNumbersPerRecord);
}

void TKeywordFile::WriteMarker(const std::string& name) { WriteHeader(name, 0, "MESS"); }

void TKeywordFile::WriteStrings(const std::string& name, const std::vector<std::string>& values,
                                std::size_t width) {
  // A width below 8 is raised to 8 and one above kLongestString lowered to it, so longer strings
  // are cut at 99 characters.
  width = std::clamp<std::size_t>(width, 8, kLongestString);
  std::string bytes;
  for (const std::string& v : values) {
    std::string padded = v.substr(0, width);
    padded.resize(width, ' ');
    bytes += padded;
  }
  const std::string type = width == 8 ? "CHAR" : "C0" + std::to_string(width);
  WriteHeader(name, values.size(), type.c_str());
  WriteData(bytes, values.size(), width, kStringsPerRecord);
}

}  // namespace palvane
